// Bad input end to end: job files of random bytes, lines at and beyond the
// longest line, refused and over-long names, and a command made of control
// bytes. Every run ends with its status or error line and its exit status,
// and leaves every job file as it was unless it recorded a run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>

#include "e2e/stream_text.h"
#include "support/harness.h"
#include "support/stream_form.h"

namespace {

using namespace qtest;

constexpr const char* kJune15 = "2026-06-15 12:00:00";  // day 166

// A line of console items as the stream carries it: an item that does not
// fit in what is left of the 80 columns (counted in bytes of the text)
// starts on a new line; CR, LF, VT and FF are each written as CR LF, NUL not
// at all; printable UTF-8 passes and every other byte of 128 and above or
// below 32 (tab aside) is its code-page-437 glyph; in a name every control
// byte is its glyph; the line ends with CR LF.
std::string streamLine(const std::vector<Piece>& pieces) {
  std::string out;
  std::size_t column = 1;
  for (const auto& [item, name] : pieces) {
    if (column != 1 && column - 1 + item.size() > 80) {
      out += "\r\n";
      column = 1;
    }
    for (std::size_t i = 0; i < item.size();) {
      const auto c = static_cast<unsigned char>(item[i]);
      const std::size_t utf8 = printableLength(std::string_view(item).substr(i));
      if (utf8 > 0) {
        out += item.substr(i, utf8);
        column += utf8;
        i += utf8;
        continue;
      }
      ++i;
      if (name && (c < 32 || c == 127)) {
        out += cp437Glyph(c);
        ++column;
        continue;
      }
      if (c == 0) continue;
      if (c == 10 || c == 11 || c == 12 || c == 13) {
        out += "\r\n";
        column = 1;
        continue;
      }
      if (c == 9) {
        out += '\t';
        column = (column - 1) / 8 * 8 + 9;
      } else {
        out += cp437Glyph(c);
        ++column;
      }
    }
  }
  return out + "\r\n";
}

std::string readingLine(const std::string& name) {
  return streamLine({kSquare + "Reading ", asName(name), "..."});
}
std::string runningLine(const std::string& command) {
  return streamLine({kSquare + "Running ", command, "..."});
}

// The first three lines of a job file by the line rules (fewer when the
// file ends first), and how its lines end. The first line's end decides:
// after a CR, CR or CR LF ends a line, except a CR right after an LF of the
// line; after an LF alone, an LF ends every line. NUL is dropped; Ctrl-Z
// ends the file.
struct FirstLines {
  std::vector<std::string> lines;
  bool lf = false;      // the lines end with LF alone
  bool loneLf = false;  // a line of a CR LF file holds an LF
};

FirstLines firstLines(const std::string& bytes) {
  FirstLines read;
  bool decided = false;
  std::size_t pos = 0;
  auto atEnd = [&] { return pos >= bytes.size() || bytes[pos] == 26; };
  while (read.lines.size() < 3 && !atEnd()) {
    std::string line;
    bool after_lf = false;
    while (!atEnd()) {
      const char c = bytes[pos++];
      if (c == 0) {
        after_lf = false;
        continue;
      }
      if (!decided && (c == 13 || c == 10)) {
        decided = true;
        read.lf = c == 10;
      }
      if (read.lf ? c == 10 : c == 13 && !after_lf) {
        if (!read.lf && !atEnd() && bytes[pos] == 10) ++pos;
        break;
      }
      line += c;
      after_lf = c == 10;
      if (after_lf) read.loneLf = true;
    }
    read.lines.push_back(line);
  }
  return read;
}

// The line under the error line of a file of fewer than three lines: with
// the detail that says why, where a CR ended the first line and an LF alone
// then ended none.
CauseOf tooFewLines(const std::string& file, bool loneLf) {
  const CauseOf why = causeOf(file, ErrorCode::InputPastEndOfFile, Cause::TooFewLines);
  return loneLf ? why.withDetail(kLoneLf) : why;
}

class BadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // The interpreter only records what it was given, whatever the command.
    recorder_ = dir.file("record-args");
    writeFile(recorder_, "#!/bin/sh\n: > '" + dir.file("args") +
                             "'\nfor a do printf '%s\\000' \"$a\" >> '" + dir.file("args") +
                             "'; done\n",
              0755);
  }

  RunResult run(const std::vector<std::string>& args) {
    std::remove(dir.file("args").c_str());
    RunOptions o;
    o.cwd = dir.path();
    o.faketime = kJune15;
    o.env = {"COMSPEC=" + recorder_};
    return runQuorvex(args, o);
  }

  // The arguments the interpreter got, or nothing when it was not started.
  std::optional<std::vector<std::string>> interpreterArgs() {
    struct stat st;
    if (stat(dir.file("args").c_str(), &st) != 0) return std::nullopt;
    std::vector<std::string> args;
    std::string all = readFile(dir.file("args"));
    for (std::size_t start = 0, nul; (nul = all.find('\0', start)) != std::string::npos;
         start = nul + 1)
      args.push_back(all.substr(start, nul - start));
    return args;
  }

  // A due job: its command would leave a mark, were it ever run.
  std::string dueJob() const { return jobText("1", "echo ran > mark", "0"); }

  TempDir dir;
  std::string recorder_;
};

TEST_F(BadInput, JobFilesOfRandomBytes) {
  std::mt19937 rng(20260615);
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  auto randomBytes = [&](std::size_t most) {
    std::string s(rng() % (most + 1), '\0');
    for (char& c : s) c = static_cast<char>(rng() % 256);
    return s;
  };
  const std::vector<std::string> numbers = {
      "",     "0",    "1",   "7",     " 7",    "7 days", "-3",     "1e3",        "1E400",
      "1D2",  "&H10", "&O17", "&",    "%",     "9%",     "3&",     "\t5",        ".",
      "1.5",  "+",    "--1", "never", "-1e400", "&HFFFFFFFF", "12345678901234567890",
      "99999999999999999999999999999999999999999"};
  const std::vector<std::string> intervals = {"1", "7", "30", "365", "0"};
  const std::vector<std::string> days = {"0", "100", "160", "166", "167", "365", "366", "400"};
  const std::vector<std::string> ends = {"\n", "\n\r", "\r\r\n", "", "\r\n\x1a", "\r", "\n", "\r\n\n"};
  auto number = [&](const std::vector<std::string>& plain) {
    return rng() % 2 ? pick(plain) : pick(numbers);
  };
  auto end = [&] { return rng() % 4 ? std::string("\r\n") : pick(ends); };
  int ran = 0, not_due = 0, short_file = 0, errors = 0, warnings = 0;

  for (int i = 0; i < 300; ++i) {
    std::string bytes;
    if (i % 3 == 0) {
      bytes = randomBytes(300);
    } else {
      // Three or four lines made of likely pieces, line ends and odd bytes.
      const std::string command = rng() % 3 ? randomBytes(140) : pick({"", "echo x", "true"});
      bytes = number(intervals) + end() + command + end() + number(days) + end();
      if (rng() % 4 == 0) bytes += randomBytes(20);
      if (rng() % 6 == 0) bytes.insert(rng() % (bytes.size() + 1), 1, '\0');
    }
    writeFile(dir.file("R.JOB"), bytes);
    const FirstLines read = firstLines(bytes);
    const auto& lines = read.lines;
    const auto r = run({"R.JOB"});
    const std::string what = "file " + std::to_string(i) + ": " + ::testing::PrintToString(bytes);

    ASSERT_EQ(r.out.substr(0, header().size() + readingLine("R.JOB").size()),
              header() + readingLine("R.JOB"))
        << what;
    std::string tail = r.out.substr(header().size() + readingLine("R.JOB").size());
    const std::string file = dir.file("R.JOB");
    const std::string run_line = lines.size() == 3 ? runningLine(lines[1]) : "";
    // The warnings under the reading line, up to the first line of the
    // outcome: checked exactly where both number lines are plain.
    std::string warned;
    if (tail.rfind(kStreamSquare + "R.JOB: the ", 0) == 0) {
      std::size_t cut = tail.size();
      for (const std::string& next : {run_line, notDue(), std::string("ERROR ")})
        if (!next.empty()) cut = std::min(cut, tail.find(next));
      warned = tail.substr(0, cut);
      tail.erase(0, cut);
      EXPECT_EQ(warned.substr(warned.size() - 3), ".\r\n") << what;
    }
    const auto plain = [](const std::vector<std::string>& from, const std::string& line) {
      return std::find(from.begin(), from.end(), line) != from.end();
    };
    if (lines.size() == 3 && plain(intervals, lines[0]) && plain(days, lines[2])) {
      EXPECT_EQ(warned, lines[2] == "400" ? kStreamSquare + "R.JOB: the last-day line \"400\" is read as 400: no day "
                                                            "of the year.\r\n"
                                          : "")
          << what;
    }
    const int status = warned.empty() ? 0 : 1;
    if (!warned.empty()) ++warnings;
    bool rewritten = false;
    if (lines.size() < 3) {
      ++short_file;
      EXPECT_OUTPUT(tail, generalError(62) + tooFewLines(file, read.loneLf)) << what;
      EXPECT_EQ(r.status, 1) << what;
    } else if (tail == notDue() + done()) {
      ++not_due;
      EXPECT_EQ(r.status, status) << what;
    } else if (tail.rfind(run_line, 0) == 0 && lines[1].size() > 124) {
      ++errors;
      EXPECT_OUTPUT(tail, run_line + generalError(5) +
                              causeOf(file, ErrorCode::IllegalFunctionCall, Cause::CommandTooLong)
                                  .withDetail(std::to_string(lines[1].size())))
          << what;
      EXPECT_EQ(r.status, 1) << what;
    } else if (tail.rfind(run_line, 0) == 0) {
      ++ran;
      rewritten = true;
      EXPECT_EQ(tail, run_line + completed("R.JOB") + done()) << what;
      EXPECT_EQ(r.status, status) << what;
      std::vector<std::string> args;
      if (!lines[1].empty()) args = {"-c", lines[1]};
      EXPECT_EQ(interpreterArgs(), args) << what;
      EXPECT_EQ(readFile(dir.file("R.JOB")),
                (read.lf ? lfJobText : jobText)(lines[0], lines[1], " 166")) << what;
    } else {
      // A number that does not fit, or a type mark it does not match, on
      // the interval's line or the last day's.
      ++errors;
      bool told = false;
      for (const ErrorCode code : {ErrorCode::Overflow, ErrorCode::TypeMismatch})
        for (const Cause line : {Cause::IntervalLine, Cause::LastDayLine})
          told = told || matches(tail, generalError(static_cast<int>(code)) + causeOf(file, code, line));
      EXPECT_TRUE(told) << what << "\n" << tail;
      EXPECT_EQ(r.status, 1) << what;
    }
    if (!rewritten) {
      EXPECT_EQ(readFile(dir.file("R.JOB")), bytes) << what;
      EXPECT_EQ(interpreterArgs(), std::nullopt) << what;
    }
    if (::testing::Test::HasFailure()) break;
  }
  std::printf("[ random   ] 300 files: %d ran, %d not due, %d short, %d number or length errors, %d warned of\n",
              ran, not_due, short_file, errors, warnings);
  // The seeded files reach every outcome.
  EXPECT_GT(ran, 0);
  EXPECT_GT(not_due, 0);
  EXPECT_GT(short_file, 0);
  EXPECT_GT(errors, 0);
  EXPECT_GT(warnings, 0);
}

TEST_F(BadInput, LinesAtAndBeyondTheLongestLine) {
  struct Case {
    int line;                 // 0, 1 or 2: which line is long
    std::size_t length;       // its characters, NULs not counted
    bool with_nuls;           // NULs spread through it as well
    bool readable;            // read in full (else error 5 at reading)
  } cases[] = {
      {2, 32766, false, true},  {2, 32766, true, true},    {2, 32767, false, false},
      {2, 100000, false, false}, {0, 32766, false, true},  {0, 32767, false, false},
      {1, 32766, false, true},  {1, 32767, false, false},
  };
  for (const auto& c : cases) {
    // A long interval or last day keeps its number in front: 1 and 0.
    std::string fields[3] = {"1", "echo long", "0"};
    fields[c.line] = c.line == 1 ? std::string(c.length, 'c')
                                 : fields[c.line] + std::string(c.length - 1, ' ');
    std::string stored = fields[c.line];
    if (c.with_nuls)
      for (std::size_t at = 0; at < stored.size(); at += 1000) stored.insert(at, 1, '\0');
    std::string file;
    for (int i = 0; i < 3; ++i) file += (i == c.line ? stored : fields[i]) + "\r\n";
    writeFile(dir.file("L.JOB"), file);

    const auto r = run({"L.JOB"});
    const std::string what = "line " + std::to_string(c.line + 1) + " of " +
                             std::to_string(c.length) + (c.with_nuls ? " with NULs" : "");
    Expected expected = header() + readingLine("L.JOB");
    if (!c.readable) {
      expected += generalError(5) + causeOf(dir.file("L.JOB"), ErrorCode::IllegalFunctionCall, Cause::LineTooLong);
    } else if (c.line == 1) {
      expected += runningLine(fields[1]) + generalError(5) +  // too long to run
                  causeOf(dir.file("L.JOB"), ErrorCode::IllegalFunctionCall, Cause::CommandTooLong)
                      .withDetail(std::to_string(c.length));
    } else {
      expected += runningLine("echo long") + completed("L.JOB") + done();
    }
    EXPECT_OUTPUT(r.out, expected) << what;
    const bool rewritten = c.readable && c.line != 1;
    EXPECT_EQ(r.status, rewritten ? 0 : 1) << what;
    EXPECT_EQ(readFile(dir.file("L.JOB")),
              rewritten ? jobText(fields[0], fields[1], " 166") : file)
        << what;
    EXPECT_EQ(interpreterArgs().has_value(), rewritten) << what;
  }
}

TEST_F(BadInput, RefusedNamesEndTheRunBeforeAnythingIsOpened) {
  // Each is named as the reading line shows it: it was never looked up.
  std::vector<std::pair<std::string, Cause>> names;
  names.push_back({"AB:C.JOB", Cause::NameRefusedCharacter});
  for (int c = 1; c < 32; ++c)
    if (c != 9 && c != 13)  // a tab separates names, a CR ends the command tail
      names.push_back({"A" + std::string(1, static_cast<char>(c)) + "B.JOB", Cause::NameControlCharacter});
  for (const char* wild : {"*.JOB", "A?.JOB", "SUB\\*.JOB", "SUB/A?B.JOB", "*"})
    names.push_back({wild, Cause::NameWildcard});
  makeDir(dir.file("SUB"));
  writeFile(dir.file("LATER.JOB"), dueJob());

  for (const auto& [name, why] : names) {
    // The file the name would stand for exists and is due.
    std::string on_disk = name;
    for (char& ch : on_disk)
      if (ch == '\\') ch = '/';
    writeFile(dir.file(on_disk), dueJob());
    const auto r = run({name, "LATER.JOB"});
    const std::string what = ::testing::PrintToString(name);
    EXPECT_OUTPUT(r.out, header() + readingLine(name) + generalError(64) + causeOf(name, ErrorCode::BadFileName, why) +
                             notReached("LATER.JOB"))
        << what;
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(readFile(dir.file(on_disk)), dueJob()) << what;
    std::remove(dir.file(on_disk).c_str());
  }
  EXPECT_EQ(interpreterArgs(), std::nullopt);
  EXPECT_EQ(readFile(dir.file("LATER.JOB")), dueJob());
}

TEST_F(BadInput, CharactersThatAreNotRefused) {
  // A wildcard in a directory's name, DEL, bytes above 127 and the
  // characters that DOS refused in a name are ordinary.
  makeDir(dir.file("*"));
  std::vector<std::string> names = {"*\\A.JOB", "A\x7F" "B.JOB", "\xE9T\xE9.JOB"};
  for (char dosRefused : std::string("\"+,;<=>[]|")) names.push_back(std::string("A") + dosRefused + "B.JOB");
  for (const std::string& name : names) {
    std::string on_disk = name;
    for (char& ch : on_disk)
      if (ch == '\\') ch = '/';
    writeFile(dir.file(on_disk), jobText("1", "echo ran", "0"));
    const auto r = run({name});
    const std::string what = ::testing::PrintToString(name);
    EXPECT_EQ(r.out, header() + readingLine(name) + runningLine("echo ran") + completed(name) +
                         done())
        << what;
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_EQ(readFile(dir.file(on_disk)), jobText("1", "echo ran", " 166")) << what;
  }

  // A CR ends the command tail: what comes after it is never looked at.
  writeFile(dir.file("LATER.JOB"), dueJob());
  const auto r = run({"A\rB.JOB", "LATER.JOB"});
  EXPECT_EQ(r.out, header() + readingLine("A") + notFound("A") + done());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(readFile(dir.file("LATER.JOB")), dueJob());
}

TEST_F(BadInput, OrdinaryLinuxNamesAreJobFiles) {
  // Leading dots, several dots, a dot late in a component and full names of
  // any length are Linux names like any other.
  const std::string deep = std::string(60, 'd') + "/" + std::string(60, 'e') + "/" +
                           std::string(60, 'f');
  for (const std::string& on_disk : std::vector<std::string>{
           "cleanup-tmp.job", "daily_clean.job", "backup.db.job", "maintenance.d/X.JOB",
        ".config/quorvex/daily.job", ".hidden", deep + "/long.job", std::string(239, 'x')}) {
    const auto parent = std::filesystem::path(dir.file(on_disk)).parent_path().string();
    if (!std::filesystem::exists(parent)) makeDir(parent);
    writeFile(dir.file(on_disk), jobText("1", "echo ran", "0"));
    std::string name = on_disk;
    for (char& ch : name) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    const auto r = run({on_disk});
    const std::string what = on_disk.substr(0, 40);
    EXPECT_EQ(r.out, header() + readingLine(name) + runningLine("echo ran") + completed(name) +
                         done())
        << what;
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_EQ(readFile(dir.file(on_disk)), jobText("1", "echo ran", " 166")) << what;
  }
}

TEST_F(BadInput, OverLongNamesAre64) {
  // A component longer than 239 bytes (a temporary file beside it would not
  // fit), and a name the kernel finds too long, existing or not.
  writeFile(dir.file(std::string(240, 'y')), dueJob());
  std::string too_long;
  while (too_long.size() <= 4096) too_long += std::string(200, 'z') + "/";
  too_long += "A.JOB";
  for (const std::string& name : std::vector<std::string>{std::string(240, 'Y'), "\\" + too_long, too_long}) {
    const auto r = run({name});
    std::string shown = name;
    for (char& ch : shown) ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    EXPECT_OUTPUT(r.out, header() + readingLine(shown) + generalError(64) +
                             causeOf(shown, ErrorCode::BadFileName, Cause::NameTooLong))
        << name.substr(0, 40);
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(readFile(dir.file(std::string(240, 'y'))), dueJob());
  EXPECT_EQ(interpreterArgs(), std::nullopt);
}

TEST_F(BadInput, NameThroughMoreThan40LinksIsRefused) {
  // L0 -> L1 -> ... -> L40 -> A.JOB: from L1 the name goes through 40
  // links, as many as the kernel follows in one path, and is read, run and
  // recorded where the links lead; from L0 through 41, and is refused.
  for (int i = 0; i <= 40; ++i)
    ASSERT_EQ(symlink(i == 40 ? "A.JOB" : ("L" + std::to_string(i + 1)).c_str(),
                      dir.file("L" + std::to_string(i)).c_str()),
              0);
  // Through a directory too: D0 -> D1 -> ... -> D40 -> SUB.
  makeDir(dir.file("SUB"));
  for (int i = 0; i <= 40; ++i)
    ASSERT_EQ(symlink(i == 40 ? "SUB" : ("D" + std::to_string(i + 1)).c_str(),
                      dir.file("D" + std::to_string(i)).c_str()),
              0);
  writeFile(dir.file("LATER.JOB"), jobText("1", "echo later", "166"));
  const std::string later = readingLine("LATER.JOB") + notDue() + done();
  struct Case {
    std::string name;
    std::string file;  // where the links lead
    Expected refusal;  // what follows the reading line; nothing: it resolves
  } cases[] = {
      {"L1", "A.JOB", ""},
      // The job file cannot be opened: the links are the runner's own, so
      // the name is refused as one through a directory is.
      {"L0", "A.JOB",
       generalError(64) + causeOf(dir.file("L0"), ErrorCode::BadFileName, Cause::NameLinkLoop) +
           notReached("LATER.JOB")},
      {"D1/B.JOB", "SUB/B.JOB", ""},
      // A directory on the way: the name is refused before it is found.
      {"D0/B.JOB", "SUB/B.JOB",
       generalError(64) + causeOf("D0/B.JOB", ErrorCode::BadFileName, Cause::NameLinkLoop) +
           notReached("LATER.JOB")},
  };
  for (const auto& c : cases) {
    writeFile(dir.file(c.file), dueJob());
    const auto r = run({c.name, "LATER.JOB"});
    if (c.refusal.empty()) {
      EXPECT_EQ(r.out, header() + readingLine(c.name) + runningLine("echo ran > mark") + completed(c.name) + later)
          << c.name;
      EXPECT_EQ(r.status, 0) << c.name;
      EXPECT_EQ(readFile(dir.file(c.file)), jobText("1", "echo ran > mark", " 166")) << c.name;
      EXPECT_TRUE(interpreterArgs().has_value()) << c.name;
    } else {
      EXPECT_OUTPUT(r.out, header() + readingLine(c.name) + c.refusal) << c.name;
      EXPECT_EQ(r.status, 1) << c.name;
      EXPECT_EQ(readFile(dir.file(c.file)), dueJob()) << c.name;
      EXPECT_EQ(interpreterArgs(), std::nullopt) << c.name;
    }
  }
  for (int i = 0; i <= 40; ++i) EXPECT_TRUE(std::filesystem::is_symlink(dir.file("L" + std::to_string(i)))) << i;
}

TEST_F(BadInput, CommandOfControlBytes) {
  // Every control byte but Ctrl-Z, which would end the file; the CR follows
  // an LF, so that it stays in the line; NULs vanish on reading.
  std::string command;
  for (int c = 1; c < 32; ++c) {
    if (c == 26 || c == 13) continue;
    command += static_cast<char>(c);
    if (c == 10) command += '\r';
  }
  command += '\x7F';
  std::string stored = command;
  stored.insert(0, 1, '\0');
  stored.insert(12, 1, '\0');
  writeFile(dir.file("C.JOB"), "1\r\n" + stored + "\r\n0\r\n");

  auto r = run({"C.JOB"});
  EXPECT_EQ(r.out, header() + readingLine("C.JOB") + runningLine(command) + completed("C.JOB") +
                       done());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(interpreterArgs(), (std::vector<std::string>{"-c", command}));
  const std::string rewritten = "1\r\n" + command + "\r\n 166\r\n";
  EXPECT_EQ(readFile(dir.file("C.JOB")), rewritten);

  // The rewritten file reads back as the same three lines.
  r = run({"C.JOB"});
  EXPECT_EQ(r.out, header() + readingLine("C.JOB") + notDue() + done());
  EXPECT_EQ(readFile(dir.file("C.JOB")), rewritten);

  // A Ctrl-Z in the command ends the file there: two lines only.
  const std::string cut = "1\r\necho a\x1A" "b\r\n0\r\n";
  writeFile(dir.file("C.JOB"), cut);
  r = run({"C.JOB"});
  EXPECT_OUTPUT(r.out, header() + readingLine("C.JOB") + generalError(62) + tooFewLines(dir.file("C.JOB"), false));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(readFile(dir.file("C.JOB")), cut);
  EXPECT_EQ(interpreterArgs(), std::nullopt);
}

}  // namespace
