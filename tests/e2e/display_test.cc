// The display console in a real terminal emulator: quorvex runs inside a
// detached tmux pane of 80 by 25 and the pane's cells are read back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/expected_output.h"
#include "support/harness.h"

namespace {

using qtest::causeOf;
using qtest::TempDir;
using quorvex::Cause;
using quorvex::ErrorCode;

struct ScreenCell {
  std::string glyph;  // UTF-8
  std::string fg;     // SGR foreground ("39" when default)
  std::string bg;     // SGR background ("49" when default)
  bool blink = false;
  bool reverse = false;
};

using ScreenRow = std::vector<ScreenCell>;

// Turns `capture-pane -p -e -N` output into rows of cells with colours.
std::vector<ScreenRow> parseCapture(const std::string& text) {
  std::vector<ScreenRow> rows(1);
  std::string fg = "39", bg = "49";
  bool blink = false, reverse = false;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      rows.emplace_back();
      ++i;
      continue;
    }
    if (c == 0x1b && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t end = text.find_first_of("ABCDEFGHJKSTfmhlr", i + 2);
      if (end == std::string::npos) break;
      if (text[end] == 'm') {
        std::vector<std::string> params;
        std::string p = text.substr(i + 2, end - i - 2);
        std::size_t start = 0;
        while (true) {
          std::size_t semi = p.find(';', start);
          params.push_back(p.substr(start, semi - start));
          if (semi == std::string::npos) break;
          start = semi + 1;
        }
        for (std::size_t k = 0; k < params.size(); ++k) {
          int v = params[k].empty() ? 0 : std::stoi(params[k]);
          if (v == 0) {
            fg = "39";
            bg = "49";
            blink = false;
            reverse = false;
          } else if (v == 7) {
            reverse = true;
          } else if (v == 27) {
            reverse = false;
          } else if (v == 5) {
            blink = true;
          } else if (v == 25) {
            blink = false;
          } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97) || v == 39) {
            fg = params[k];
          } else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107) || v == 49) {
            bg = params[k];
          } else if (v == 38 || v == 48) {
            k += 2;  // 256-colour form; not produced for the 16 colours
          }
        }
      }
      i = end + 1;
      continue;
    }
    std::size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    rows.back().push_back({text.substr(i, length), fg, bg, blink, reverse});
    i += length;
  }
  return rows;
}

std::string rowText(const ScreenRow& row) {
  std::string text;
  for (const auto& cell : row) text += cell.glyph;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The rows a line of plain ASCII text fills on a screen of 80 columns, as
// rowText reads them back: a line wider than the screen goes on in the next
// row.
std::vector<std::string> screenRows(const std::string& text) {
  std::vector<std::string> rows;
  for (std::size_t at = 0; at == 0 || at < text.size(); at += 80) {
    std::string row = text.substr(at, 80);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    rows.push_back(row);
  }
  return rows;
}

// The columns of a UTF-8 text, one a character, and the bytes of its first
// `columns` characters.
std::size_t columnsOf(const std::string& text) {
  std::size_t columns = 0;
  for (char c : text) columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return columns;
}
std::size_t bytesOfColumns(const std::string& text, std::size_t columns) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size(); ++at)
    if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && seen++ == columns) break;
  return at;
}

// The rows of a line in the utility's own words (a cause line, what a check
// read), its glyphs one column each: a line of 80 columns or fewer in one
// row; a wider one broken at the last blank that lets a row end by column
// 80, the rows after the first indented by five blanks; a word longer than a
// row is cut where the row ends.
std::vector<std::string> noteScreenRows(const std::string& text) {
  constexpr std::size_t kWidth = 80;
  const std::string more = "     ";
  std::vector<std::string> rows;
  std::string row;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find(' ', text.find_first_not_of(' ', at));
    std::string word = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (columnsOf(row) + columnsOf(word) > kWidth && row.find_first_not_of(' ') != std::string::npos) {
      rows.push_back(row);
      row = more;
      word.erase(0, word.find_first_not_of(' '));
    }
    while (columnsOf(row) + columnsOf(word) > kWidth) {
      const std::size_t room = bytesOfColumns(word, kWidth - columnsOf(row));
      rows.push_back(row + word.substr(0, room));
      row = more;
      word.erase(0, room);
    }
    row += word;
    at = end == std::string::npos ? text.size() : end;
  }
  rows.push_back(row);
  return rows;
}

// A tmux server of its own for one test.
class Tmux {
 public:
  Tmux() {
    static std::atomic<int> counter{0};
    socket_ = "qvx-display-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  }
  ~Tmux() { tmux({"kill-server"}); }

  qtest::RunResult tmux(std::vector<std::string> args) {
    std::vector<std::string> argv{"tmux", "-L", socket_, "-f", "/dev/null"};
    argv.insert(argv.end(), args.begin(), args.end());
    qtest::RunOptions options;
    options.env = {"TMUX="};
    options.timeout_seconds = 20;
    return qtest::runProgram(argv, options);
  }

  // Runs a shell command in a fresh pane (80x25 unless told).
  bool startCommand(const std::string& dir, const std::string& command, int columns = 80, int rows = 25) {
    auto r = tmux({"new-session", "-d", "-x", std::to_string(columns), "-y", std::to_string(rows), "-c", dir,
                   command});
    return r.status == 0;
  }
  // Runs `sh script` in a fresh pane; the pane stays after it ends.
  bool start(const std::string& dir, const std::string& script, int columns = 80, int rows = 25) {
    return startCommand(dir, "sh " + script + "; sleep 60", columns, rows);
  }

  // Types keys into the pane.
  void sendKeys(const std::string& keys) { tmux({"send-keys", "-t", "0", keys}); }

  std::string capture() { return tmux({"capture-pane", "-p", "-e", "-N", "-t", "0"}).out; }
  std::string plainCapture() { return tmux({"capture-pane", "-p", "-t", "0"}).out; }
  std::string query(const std::string& format) {
    std::string out = tmux({"display-message", "-p", "-t", "0", format}).out;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  // Waits until the plain screen holds `marker`.
  bool waitFor(const std::string& marker) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      if (plainCapture().find(marker) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  std::string socket_;
};

// Writes the script into dir, runs it in a pane of tmux and returns the
// cells once `marker` is on the screen.
std::vector<ScreenRow> runInPane(Tmux& tmux, const TempDir& dir, const std::string& script,
                                 const std::string& marker = "END>", const std::string& prepare = "") {
  if (!prepare.empty()) qtest::runProgram({"sh", "-c", "cd " + dir.path() + " && " + prepare});
  qtest::writeFile(dir.file("run.sh"), script);
  EXPECT_TRUE(tmux.start(dir.path(), "run.sh"));
  EXPECT_TRUE(tmux.waitFor(marker)) << tmux.plainCapture();
  return parseCapture(tmux.capture());
}

class Display : public testing::Test {
 protected:
  void SetUp() override {
    if (!qtest::haveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
  }

  std::vector<ScreenRow> run(const std::string& script, const std::string& marker = "END>",
                             const std::string& prepare = "") {
    return runInPane(tmux, dir, script, marker, prepare);
  }

  std::string quorvex() { return "env -u NO_COLOR " + qtest::quorvexPath(); }

  // A run of A.JOB (due) and B.JOB, a FIFO, started from an interactive
  // shell: it waits in its own steps for B.JOB, where job control can stop it.
  void startRunWaitingForItsFifo() {
    qtest::writeFile(dir.file("A.JOB"), qtest::jobText("1", "true", "0"));
    qtest::runProgram({"mkfifo", dir.file("B.JOB")});
    ASSERT_TRUE(tmux.startCommand(dir.path(), "env -u NO_COLOR PS1='P> ' bash --norc --noprofile -i"));
    ASSERT_TRUE(tmux.waitFor("P>"));
    tmux.sendKeys(qtest::quorvexPath() + " A.JOB B.JOB");
    tmux.sendKeys("Enter");
    ASSERT_TRUE(tmux.waitFor("Reading B.JOB...")) << tmux.plainCapture();
  }

  TempDir dir;
  Tmux tmux;
};

const std::string kTitleStart = " Quorvex 2.0  :  Maintenance Util";
const std::string kSquare = "\xE2\x96\xA0";  // U+25A0

TEST_F(Display, UsageScreen) {
  auto rows = run(quorvex() + "\nprintf 'END>'\n");
  ASSERT_GE(rows.size(), 25u);

  // The title bar: 80 cells of bright white on red.
  ASSERT_EQ(rows[0].size(), 80u) << rowText(rows[0]);
  EXPECT_EQ(rowText(rows[0]).substr(0, kTitleStart.size()), kTitleStart);
  for (const auto& cell : rows[0]) {
    EXPECT_EQ(cell.fg, "97");
    EXPECT_EQ(cell.bg, "41");
  }
  // The second header line in bright white on black.
  EXPECT_FALSE(rowText(rows[1]).empty());
  EXPECT_EQ(rows[1][1].fg, "97");
  EXPECT_EQ(rows[1][1].bg, "40");
  EXPECT_EQ(rowText(rows[2]), "");
  EXPECT_EQ(rowText(rows[3]), " USAGE : Quorvex <Cfg File To Be Used>");
  EXPECT_EQ(rowText(rows[4]), "");
  EXPECT_EQ(rowText(rows[5]), " Multiple Configurations Are Possible !");

  // What follows starts at the output position, in default colours, with
  // the cursor shown and the whole screen as scrolling region.
  EXPECT_EQ(rowText(rows[6]), "END>");
  EXPECT_EQ(rows[6][0].fg, "39");
  EXPECT_EQ(rows[6][0].bg, "49");
  EXPECT_EQ(tmux.query("#{cursor_x},#{cursor_y},#{cursor_flag}"), "4,6,1");
  EXPECT_EQ(tmux.query("#{scroll_region_upper},#{scroll_region_lower}"), "0,24");
}

TEST_F(Display, NoColourSendsNoColours) {
  auto rows = run("NO_COLOR=1 " + qtest::quorvexPath() + "\nprintf 'END>'\n");
  for (std::size_t r = 0; r < 7; ++r)
    for (const auto& cell : rows[r]) {
      EXPECT_EQ(cell.fg, "39") << r;
      EXPECT_EQ(cell.bg, "49") << r;
    }
  EXPECT_EQ(rowText(rows[0]).substr(0, kTitleStart.size()), kTitleStart);
  EXPECT_EQ(rowText(rows[3]), " USAGE : Quorvex <Cfg File To Be Used>");
}

TEST_F(Display, TerminalIsUsableAfterwards) {
  qtest::writeFile(dir.file("A.JOB"), qtest::jobText("1", "echo ran", "0"));
  auto rows = run("stty -g > before\n" + quorvex() +
                  " A.JOB\n"
                  "stty -g > after\n"
                  "cmp -s before after && echo same > modes\n"
                  "seq 1 30\n"
                  "printf 'END>'\n");
  EXPECT_EQ(qtest::readFile(dir.file("modes")), "same\n") << "terminal modes changed";
  // The shell's output scrolls the whole screen, the last row included.
  EXPECT_EQ(rowText(rows[23]), "30");
  EXPECT_EQ(rowText(rows[24]), "END>");
  EXPECT_EQ(tmux.query("#{cursor_x},#{cursor_y},#{cursor_flag}"), "4,24,1");
}

TEST_F(Display, BreakLeavesTheTerminalUsable) {
  // The second job file is a FIFO: opening it waits until the break comes.
  // The run is a script's background job, which comes with Ctrl-C ignored,
  // so a termination signal stands for the break.
  qtest::writeFile(dir.file("A.JOB"), qtest::jobText("1", "touch started", "0"));
  auto rows = run(quorvex() +
                  " A.JOB B.JOB &\n"
                  "pid=$!\n"
                  "while [ ! -e started ]; do sleep 0.05; done\n"
                  "for i in 1 2 3 4 5 6 7 8 9 10; do kill -TERM $pid 2>/dev/null; sleep 0.1; done\n"
                  "wait $pid; echo $? > status\n"
                  "printf 'END>'\n",
                  "END>", "mkfifo B.JOB\n");
  EXPECT_EQ(qtest::readFile(dir.file("status")), "143\n");
  EXPECT_EQ(tmux.query("#{cursor_flag},#{scroll_region_upper},#{scroll_region_lower}"), "1,0,24");
  // The break says so on the row under the reading line where it came.
  EXPECT_EQ(rowText(rows[7]), " " + kSquare + " Reading B.JOB...");
  EXPECT_EQ(rowText(rows[8]), " " + kSquare + " Stopped by signal 15 (TERM).");
  for (const auto& row : rows)
    for (const auto& cell : row)
      if (cell.glyph == "E") {
        EXPECT_EQ(cell.fg, "39");
        EXPECT_EQ(cell.bg, "49");
      }
}

TEST_F(Display, RowsAfterTheCommandsOfJobFiles) {
  // Each case runs its job files A.JOB, B.JOB, ... in one run, a command
  // each, in a pane of its own, and reads the rows it names.
  struct Case {
    std::string what;
    std::vector<std::string> commands;                      // of A.JOB, B.JOB, ...
    std::vector<std::pair<std::size_t, std::string>> rows;  // a row and its text
    std::vector<std::size_t> statusRows;                    // rows all in bright white
  };
  const std::string status = " " + kSquare + " ";
  const std::vector<Case> cases = {
      // printf leaves the cursor behind its text: the console goes on there.
      {"output without a line end",
       {"printf abc"},
       {{3, status + "Reading A.JOB..."},
        {4, status + "Running printf abc..."},
        {5, "abc" + status + "Maintenance Of A.JOB Completed."},
        {6, status + "Updating A.JOB..."},
        {7, ""},
        {8, "Ok! Done."},
        {9, "END>"}}},
      // A failed command's line starts a row of its own, also after output
      // without a line end; the system's own line stays where it always was.
      {"failed output without a line end",
       {"printf abc; exit 2", "printf def"},
       {{4, status + "Running printf abc; exit 2..."},
        {5, "abc"},
        {6, status + "The command of A.JOB ended with status 2."},
        {7, status + "Maintenance Of A.JOB Completed."},
        {10, status + "Running printf def..."},
        {11, "def" + status + "Maintenance Of B.JOB Completed."}}},
      // The command scrolls the whole screen and leaves text on the last
      // row; the console scrolls rows 1 to 24 once and the last row keeps
      // its text.
      {"output ending on the last row",
       {"seq 1 30; printf LAST"},
       {{24, "LAST"},
        {18, "30"},
        {19, status + "Maintenance Of A.JOB Completed."},
        {20, status + "Updating A.JOB..."},
        {21, ""},
        {22, "Ok! Done."},
        {23, "END>"}}},
      // U+2190 stands where the escape byte is, and the text after it is
      // not red; the tab is blanks up to column 17.
      {"an escape and a tab in the command lines",
       {": \x1b[31mX", ":\tY"},
       {{4, status + "Running : \xE2\x86\x90[31mX..."}, {8, status + "Running :    Y..."}},
       {4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    Tmux pane;
    std::string names;
    for (std::size_t i = 0; i < c.commands.size(); ++i) {
      const std::string name = std::string(1, static_cast<char>('A' + i)) + ".JOB";
      qtest::writeFile(d.file(name), qtest::jobText("1", c.commands[i], "0"));
      names += " " + name;
    }
    const auto rows = runInPane(pane, d, quorvex() + names + "\nprintf 'END>'\n");
    for (const auto& [row, text] : c.rows)
      EXPECT_EQ(row < rows.size() ? rowText(rows[row]) : "(no such row)", text) << "row " << row;
    for (std::size_t row : c.statusRows)
      for (const auto& cell : row < rows.size() ? rows[row] : ScreenRow{})
        EXPECT_EQ(cell.fg, "97") << "row " << row << ": " << cell.glyph;
  }
}

TEST_F(Display, OnlyLinesWiderThanTheScreenAreBroken) {
  // Missing job files in the root directory, named so that the check's line
  // under each not-found line is 80 characters, 81, and one word wider
  // than the screen: the 80 stand in one row, the 81 are broken at the last
  // blank, the word without a blank is cut after 80.
  const auto why = [](const std::string& name) {
    return causeOf(name, ErrorCode::FileNotFound, Cause::FileMissing).text();
  };
  const std::size_t room = 80 - why("/").size();  // for the name after its slash
  const std::string fits = "/" + std::string(room, 'Q');
  const std::string wider = "/" + std::string(room + 1, 'Q');
  const std::string word = "/" + std::string(90, 'Q');
  for (const auto& name : {fits, wider, word})
    if (access(name.c_str(), F_OK) == 0) GTEST_SKIP() << name << " exists";
  const auto rows = run(quorvex() + " --check " + fits + " " + wider + " " + word + "\nprintf 'END>'\n");
  std::vector<std::string> texts;
  for (const auto& row : rows) texts.push_back(rowText(row));
  ASSERT_EQ(why(fits).size(), 80u);
  const std::string broken = why(wider);
  const std::size_t blank = broken.rfind(' ');
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {fits, {why(fits)}},
      {wider, {broken.substr(0, blank), "     " + broken.substr(blank + 1)}},
      {word, {why(word).substr(0, 80), "     " + why(word).substr(80)}}};
  for (const auto& [name, want] : expected) {
    EXPECT_EQ(noteScreenRows(why(name)), want);
    const auto found = std::search(texts.begin(), texts.end(), want.begin(), want.end());
    ASSERT_NE(found, texts.end()) << want[0] << "\n" << tmux.plainCapture();
    // The next row is the next job file's, or the empty line before the end.
    const auto next = found + static_cast<std::ptrdiff_t>(want.size());
    ASSERT_NE(next, texts.end());
    EXPECT_TRUE(next->empty() || next->find("Reading") != std::string::npos) << *next;
  }
}

TEST_F(Display, WriteErrorLinesBlinkInRed) {
  // A directory named as a job file takes the write-error branch.
  auto rows = run(quorvex() + " SUBDIR\nprintf 'END>'\n", "END>", "mkdir SUBDIR");
  EXPECT_EQ(rowText(rows[3]), " " + kSquare + " Reading SUBDIR...");
  EXPECT_EQ(rowText(rows[5]), "ERROR: Can't Write QUORVEX.DAT.");
  EXPECT_EQ(rowText(rows[6]), "       Make Sure You'Re On A Harddisk Or Writable Floppy Drive.");
  for (std::size_t r : {5u, 6u}) {
    for (std::size_t c = 0; c < rowText(rows[r]).size(); ++c) {
      EXPECT_TRUE(rows[r][c].blink) << "row " << r << " column " << c;
      EXPECT_EQ(rows[r][c].fg, "31") << "row " << r << " column " << c;
    }
  }
  // The line that says why, in as many rows as its path makes it take.
  const auto why =
      noteScreenRows(causeOf(dir.file("SUBDIR"), ErrorCode::PathFileAccessError, Cause::IsDirectory).text());
  for (std::size_t r = 0; r < why.size(); ++r) EXPECT_EQ(rowText(rows[7 + r]), why[r]) << "row " << 7 + r;
  // The usage text follows in light grey, without blinking.
  const std::size_t usage = 8 + why.size();
  ASSERT_LT(usage, rows.size());
  EXPECT_EQ(rowText(rows[usage]), " USAGE : Quorvex <Cfg File To Be Used>");
  ASSERT_GT(rows[usage].size(), 1u);
  EXPECT_FALSE(rows[usage][1].blink);
  EXPECT_EQ(rows[usage][1].fg, "37");
  EXPECT_EQ(rows[3][1].fg, "97");  // status lines in bright white
}

TEST_F(Display, NameNeverStartsARowOfItsOwn) {
  // Another user makes, in a folder every user may add to, a directory
  // whose name holds line ends around a line that looks like the
  // utility's own (no-break spaces, code 255, for its blanks). The name is
  // refused, and its line ends show as their glyph (U+25D9) in the reading
  // row and in the cause line: no row starts with what the name holds.
  if (const auto why = qtest::whyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
  qtest::makeDir(dir.file("drop"), 01777);
  std::vector<std::string> mkdir = qtest::asNobody();
  mkdir.insert(mkdir.end(),
               {"sh", "-c",
                "d=$(printf 'x\\n\\377\\376\\377Maintenance\\377Of\\377BACKUP.JOB\\377Completed.\\n_');"
                " mkdir \"${d%_}\" && printf '0\\r\\ntrue\\r\\n0\\r\\n' > \"${d%_}/DAILY.JOB\""});
  ASSERT_EQ(qtest::runProgram(mkdir, {.cwd = dir.file("drop")}).status, 0);
  const auto rows = run(quorvex() + " drop/*/DAILY.JOB\nprintf 'END>'\n");
  const std::string nbsp = "\xC2\xA0", lineEnd = "\xE2\x97\x99";
  const std::string name = "DROP/X" + lineEnd + nbsp + kSquare + nbsp + "MAINTENANCE" + nbsp + "OF" + nbsp +
                           "BACKUP.JOB" + nbsp + "COMPLETED." + lineEnd + "/DAILY.JOB";
  const auto why = noteScreenRows(causeOf(name, ErrorCode::BadFileName, Cause::NameControlCharacter).text());
  ASSERT_GT(rows.size(), 5 + why.size());
  EXPECT_EQ(rowText(rows[3]), " " + kSquare + " Reading " + name + "...");
  EXPECT_EQ(rowText(rows[4]), "ERROR  64 : Unknown Error Occured, Contact Coder.");
  for (std::size_t r = 0; r < why.size(); ++r) EXPECT_EQ(rowText(rows[5 + r]), why[r]) << "row " << 5 + r;
  for (const auto& row : rows) EXPECT_NE(rowText(row).rfind(nbsp, 0), 0u) << rowText(row);
}

TEST_F(Display, FailedCommandAndNamesLeftOutHaveLinesOfTheirOwn) {
  // Twelve names: the last two are left out, which the first line after
  // the header says in the status colours; the command that fails is named
  // by a line in bright red, and the status colours are back after it.
  qtest::writeFile(dir.file("A.JOB"), qtest::jobText("1", "exit 3", "0"));
  qtest::writeFile(dir.file("run.sh"), quorvex() + " A.JOB B C D E F G H I J K L\nprintf 'END>'\n");
  ASSERT_TRUE(tmux.start(dir.path(), "run.sh", 80, 40));
  ASSERT_TRUE(tmux.waitFor("END>")) << tmux.plainCapture();
  const auto rows = parseCapture(tmux.capture());
  ASSERT_GT(rows.size(), 8u);
  const auto expectColour = [&](std::size_t row, const char* fg) {
    for (const auto& cell : rows[row]) EXPECT_EQ(cell.fg, fg) << "row " << row << ": " << cell.glyph;
  };
  EXPECT_EQ(rowText(rows[3]), " " + kSquare + " Only ten job files a run: K and 1 more left out.");
  expectColour(3, "97");
  EXPECT_EQ(rowText(rows[5]), " " + kSquare + " Running exit 3...");
  EXPECT_EQ(rowText(rows[6]), " " + kSquare + " The command of A.JOB ended with status 3.");
  expectColour(6, "91");
  for (const auto& cell : rows[6]) EXPECT_FALSE(cell.blink);
  EXPECT_EQ(rowText(rows[7]), " " + kSquare + " Maintenance Of A.JOB Completed.");
  expectColour(7, "97");
}

TEST_F(Display, WarningAndNotReachedLinesInTheStatusColours) {
  // A warning under its reading line, wider than the screen and broken at
  // a blank; the run ended by an error line, then the job files it did not
  // read; all in bright white on black.
  qtest::writeFile(dir.file("W.JOB"), qtest::jobText("every week on monday", "true", "0"));
  qtest::writeFile(dir.file("TWO.JOB"), "1\r\ntrue\r\n");
  auto rows = run(quorvex() + " W.JOB TWO.JOB LATER.JOB LAST.JOB\nprintf 'END>'\n");
  // The cause line takes as many rows as its path makes it.
  const std::size_t cause =
      noteScreenRows(causeOf(dir.file("TWO.JOB"), ErrorCode::InputPastEndOfFile, Cause::TooFewLines).text()).size();
  const std::size_t notReached = 11 + cause;
  ASSERT_GT(rows.size(), notReached + 1);
  const std::string warning = " " + kSquare + " W.JOB: the interval line \"every week on monday\" is read as 0: due at every";
  EXPECT_EQ(rowText(rows[3]), " " + kSquare + " Reading W.JOB...");
  EXPECT_EQ(rowText(rows[4]), warning);
  EXPECT_EQ(rowText(rows[5]), "   start.");
  EXPECT_EQ(rowText(rows[6]), " " + kSquare + " Running true...");
  EXPECT_EQ(rowText(rows[10]), "ERROR  62 : Unknown Error Occured, Contact Coder.");
  EXPECT_EQ(rowText(rows[notReached]), " " + kSquare + " Not reached: LATER.JOB, LAST.JOB.");
  EXPECT_EQ(rowText(rows[notReached + 1]), "END>");
  for (std::size_t r : {std::size_t{4}, std::size_t{5}, notReached}) {
    ASSERT_GT(rows[r].size(), 1u) << "row " << r;
    EXPECT_EQ(rows[r][1].fg, "97") << "row " << r;
    EXPECT_EQ(rows[r][1].bg, "40") << "row " << r;
  }
}

TEST_F(Display, SkippedJobIsFollowedByTheNextInStatusColours) {
  // A name that matches two entries is skipped; the next job file's lines
  // are bright white on black like every status line.
  qtest::writeFile(dir.file("daily-maintenance.cfg"), qtest::jobText("1", "echo ran", "0"));
  qtest::writeFile(dir.file("DAILY-MAINTENANCE.CFG"), qtest::jobText("1", "echo ran", "0"));
  qtest::writeFile(dir.file("A.JOB"), qtest::jobText("1", "true", "0"));
  auto rows = run(quorvex() + " DAILY-MAINTENANCE.CFG A.JOB\nprintf 'END>'\n");
  // The line that says why is wider than the screen (the names it gives are
  // enough for that): it is broken at a blank and goes on, indented, in the
  // next row.
  const auto why = noteScreenRows(causeOf("DAILY-MAINTENANCE.CFG", ErrorCode::BadFileName, Cause::NameAmbiguous)
                                      .withDetail("DAILY-MAINTENANCE.CFG, daily-maintenance.cfg")
                                      .text());
  ASSERT_GT(why.size(), 1u);
  const std::size_t next = 5 + why.size();
  ASSERT_GT(rows.size(), next + 1);
  EXPECT_EQ(rowText(rows[3]), " " + kSquare + " Reading DAILY-MAINTENANCE.CFG...");
  EXPECT_EQ(rowText(rows[4]), "ERROR  64 : Unknown Error Occured, Contact Coder.");
  for (std::size_t r = 0; r < why.size(); ++r) EXPECT_EQ(rowText(rows[5 + r]), why[r]) << "row " << 5 + r;
  EXPECT_EQ(rowText(rows[next]), " " + kSquare + " Reading A.JOB...");
  EXPECT_EQ(rowText(rows[next + 1]), " " + kSquare + " Running true...");
  for (std::size_t r = 4; r <= next + 1; ++r) {
    EXPECT_EQ(rows[r][1].fg, "97") << "row " << r;
    EXPECT_EQ(rows[r][1].bg, "40") << "row " << r;
  }
}

TEST_F(Display, CtrlCDuringACommandStopsTheRunAndTheJobIsNotRecorded) {
  // The shells around the run catch the interrupt and go on (a signal they
  // ignored would come to quorvex ignored). One Ctrl-C ends the command and
  // the run: the interrupted job stays due, the later ones are not read, and
  // the run dies of the interrupt itself.
  for (const char* name : {"A.JOB", "B.JOB", "C.JOB"})
    qtest::writeFile(dir.file(name), qtest::jobText("1", "sleep 30", "0"));
  qtest::writeFile(dir.file("run.sh"), "trap true INT\n" + quorvex() +
                                           " A.JOB B.JOB C.JOB\necho $? > status\nprintf 'END>'\n");
  ASSERT_TRUE(tmux.startCommand(dir.path(), "trap true INT; sh run.sh; sleep 60"));
  ASSERT_TRUE(tmux.waitFor("Running sleep 30...")) << tmux.plainCapture();
  tmux.sendKeys("C-c");
  ASSERT_TRUE(tmux.waitFor("END>")) << tmux.plainCapture();
  auto rows = parseCapture(tmux.capture());
  // The terminal echoes the key as ^C where the cursor stood; the line that
  // says the run was stopped, and what it did not reach, starts a row of
  // its own.
  EXPECT_EQ(rowText(rows[4]), " " + kSquare + " Running sleep 30...");
  EXPECT_EQ(rowText(rows[5]), "^C");
  EXPECT_EQ(rowText(rows[6]), " " + kSquare + " Stopped by signal 2 (INT): B.JOB, C.JOB not reached.");
  EXPECT_EQ(rowText(rows[7]), "END>");
  EXPECT_EQ(qtest::readFile(dir.file("status")), "130\n");
  for (const char* name : {"A.JOB", "B.JOB", "C.JOB"})
    EXPECT_EQ(qtest::readFile(dir.file(name)), qtest::jobText("1", "sleep 30", "0")) << name;
  EXPECT_EQ(tmux.query("#{cursor_flag},#{scroll_region_upper},#{scroll_region_lower}"), "1,0,24");
}

TEST_F(Display, CtrlBackslashDuringACommandEndsTheRunByQuitWithoutACore) {
  // Core files are allowed and would be written where each process stands:
  // the command's in sub, the utility's here.
  qtest::runProgram({"mkdir", dir.file("sub")});
  qtest::writeFile(dir.file("A.JOB"), qtest::jobText("1", "cd sub && touch started && sleep 30", "0"));
  qtest::writeFile(dir.file("run.sh"), "trap true QUIT\nulimit -c unlimited\n" + quorvex() +
                                           " A.JOB\necho $? > status\nprintf 'END>'\n");
  ASSERT_TRUE(tmux.startCommand(dir.path(), "trap true QUIT; sh run.sh; sleep 60"));
  ASSERT_TRUE(tmux.waitFor("Running cd sub && touch started && sleep 30...")) << tmux.plainCapture();
  // The key goes once the command's shell stands in sub, so its core lands there.
  for (int i = 0; i < 500 && !std::filesystem::exists(dir.file("sub/started")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  tmux.sendKeys("C-\\");
  ASSERT_TRUE(tmux.waitFor("END>")) << tmux.plainCapture();
  EXPECT_EQ(qtest::readFile(dir.file("status")), "131\n");
  EXPECT_EQ(qtest::readFile(dir.file("A.JOB")), qtest::jobText("1", "cd sub && touch started && sleep 30", "0"));
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_NE(entry.path().filename().string().rfind("core", 0), 0u) << "the utility left " << entry.path();
}

TEST_F(Display, KeysTypedDuringACommandAreLeftForTheNextReader) {
  qtest::writeFile(dir.file("A.JOB"), qtest::jobText("1", "touch started; sleep 1", "0"));
  qtest::writeFile(dir.file("run.sh"), quorvex() +
                                           " A.JOB\n"
                                           "read line; echo \"GOT[$line]\" > got\n"
                                           "printf 'END>'\n");
  ASSERT_TRUE(tmux.start(dir.path(), "run.sh"));
  ASSERT_TRUE(tmux.waitFor("Running touch started")) << tmux.plainCapture();
  tmux.sendKeys("typed ahead");
  ASSERT_TRUE(tmux.waitFor("Ok! Done.")) << tmux.plainCapture();
  tmux.sendKeys("Enter");
  ASSERT_TRUE(tmux.waitFor("END>")) << tmux.plainCapture();
  EXPECT_EQ(qtest::readFile(dir.file("got")), "GOT[typed ahead]\n");
}

TEST_F(Display, StopAndGoOnWithCtrlZ) {
  if (!qtest::haveProgram("bash")) GTEST_SKIP() << "bash is not installed (job control)";
  ASSERT_NO_FATAL_FAILURE(startRunWaitingForItsFifo());

  // Stopped: the shell gets its terminal back as it expects it.
  tmux.sendKeys("C-z");
  ASSERT_TRUE(tmux.waitFor("Stopped")) << tmux.plainCapture();
  EXPECT_EQ(tmux.query("#{cursor_flag},#{scroll_region_upper},#{scroll_region_lower}"), "1,0,24");

  // Going on: the utility draws its screen again and finishes the run.
  tmux.sendKeys("fg");
  tmux.sendKeys("Enter");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  qtest::writeFile(dir.file("B.JOB"), qtest::jobText("365", "true", " 1"));
  ASSERT_TRUE(tmux.waitFor("Ok! Done.")) << tmux.plainCapture();
  auto rows = parseCapture(tmux.capture());
  EXPECT_EQ(rowText(rows[0]).substr(0, kTitleStart.size()), kTitleStart);
  for (const auto& row : rows) EXPECT_EQ(rowText(row).find("Stopped"), std::string::npos);
  ASSERT_TRUE(tmux.waitFor("P>")) << tmux.plainCapture();
}

TEST_F(Display, RunInTheBackgroundOfAnInteractiveShell) {
  // `quorvex J.JOB K.JOB &` at a prompt: the run is not in the terminal's
  // foreground process group, so it writes the plain text, as for a
  // terminal too narrow for the screen: it sets no terminal modes (that
  // would stop it with SIGTTOU), clears nothing and scrolls nothing away,
  // and its lines follow what the shell had shown. It records the jobs and
  // ends by itself; the shell finds its modes as they were and no job of it
  // stopped.
  if (!qtest::haveProgram("bash")) GTEST_SKIP() << "bash is not installed (job control)";
  qtest::writeFile(dir.file("J.JOB"), qtest::jobText("1", "echo ran in the background", "0"), 0600);
  qtest::writeFile(dir.file("K.JOB"), qtest::jobText("1", "echo and so did K", "0"), 0600);
  qtest::writeFile(dir.file("bg.sh"), "stty -g > before\necho BEFORE THE RUN\n" + quorvex() +
                                          " J.JOB K.JOB &\n"
                                          "pid=$!\n"
                                          "i=0\n"
                                          "while [ $i -lt 100 ] && [ -z \"$(jobs -s)\" ] && kill -0 $pid 2>/dev/null; do\n"
                                          "  sleep 0.1; i=$((i + 1))\n"
                                          "done\n"
                                          "jobs -s > stopped\n"
                                          "[ -s stopped ] && kill -KILL $pid\n"
                                          "wait $pid; echo $? > status\n"
                                          "stty -g > after\n"
                                          "cmp -s before after && echo same > modes\n"
                                          "printf 'END>'\n");
  ASSERT_TRUE(tmux.startCommand(dir.path(), "env -u NO_COLOR PS1='P> ' bash --norc --noprofile -i"));
  ASSERT_TRUE(tmux.waitFor("P>"));
  tmux.sendKeys(". ./bg.sh");
  tmux.sendKeys("Enter");
  ASSERT_TRUE(tmux.waitFor("END>")) << tmux.plainCapture();
  EXPECT_EQ(qtest::readFile(dir.file("stopped")), "") << "the run was stopped:\n" << tmux.plainCapture();
  EXPECT_EQ(qtest::readFile(dir.file("status")), "0\n");
  EXPECT_EQ(qtest::readFile(dir.file("modes")), "same\n") << "terminal modes changed";
  EXPECT_EQ(qtest::readFile(dir.file("J.JOB")), qtest::jobText("1", "echo ran in the background", qtest::todayText()));
  const std::string screen = tmux.plainCapture();
  const std::string title = kTitleStart + std::string(80 - kTitleStart.size(), ' ');
  const std::string lines = "BEFORE THE RUN\n" + title.substr(0, title.find_last_not_of(' ') + 1) +
                            "\n Runs the maintenance jobs that are due, one job file after another.\n\n " +
                            kSquare + " Reading J.JOB...\n " + kSquare + " Running echo ran in the background...\n" +
                            "ran in the background\n " + kSquare + " Maintenance Of J.JOB Completed.\n " + kSquare +
                            " Updating J.JOB...\n " + kSquare + " Reading K.JOB...\n " + kSquare +
                            " Running echo and so did K...\nand so did K\n " + kSquare +
                            " Maintenance Of K.JOB Completed.\n " + kSquare + " Updating K.JOB...\n\nOk! Done.\n";
  EXPECT_NE(screen.find(lines), std::string::npos) << screen;
  for (const auto& row : parseCapture(tmux.capture()))
    for (const auto& cell : row) EXPECT_EQ(cell.bg, "49") << "a colour on the plain text: " << cell.glyph;
}

TEST_F(Display, RunSentToTheBackgroundWithBgDrawsNothingAnewUntilItIsInTheForeground) {
  // Stopped with Ctrl-Z while it waits for its FIFO job file, then sent on
  // with bg: it sets no terminal modes and draws nothing anew (what the shell
  // printed meanwhile stays), and its lines go on where the screen's model
  // has them; it is never stopped by the terminal.
  if (!qtest::haveProgram("bash")) GTEST_SKIP() << "bash is not installed (job control)";
  ASSERT_NO_FATAL_FAILURE(startRunWaitingForItsFifo());
  tmux.sendKeys("C-z");
  ASSERT_TRUE(tmux.waitFor("Stopped")) << tmux.plainCapture();
  tmux.sendKeys("bg; echo SENT-ON");
  tmux.sendKeys("Enter");
  ASSERT_TRUE(tmux.waitFor("SENT-ON")) << tmux.plainCapture();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  qtest::writeFile(dir.file("B.JOB"), qtest::jobText("365", "true", " 1"));
  ASSERT_TRUE(tmux.waitFor("Ok! Done.")) << tmux.plainCapture();
  tmux.sendKeys("jobs -s > stopped; wait; echo status $? > status");
  tmux.sendKeys("Enter");
  for (int i = 0; i < 100 && !std::filesystem::exists(dir.file("status")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(qtest::readFile(dir.file("stopped")), "") << tmux.plainCapture();
  EXPECT_EQ(qtest::readFile(dir.file("status")), "status 0\n") << tmux.plainCapture();
  // The rows under the reading line: the run's own lines where its model
  // has them, and between them what the shell printed, not drawn over.
  std::vector<std::string> texts;
  for (const auto& row : parseCapture(tmux.capture())) texts.push_back(rowText(row));
  // (The terminal echoed the key as ^Z behind the reading line.)
  const auto startsWith = [](const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; };
  const auto reading = std::find_if(texts.begin(), texts.end(), [&](const std::string& text) {
    return startsWith(text, " " + kSquare + " Reading B.JOB...");
  });
  ASSERT_NE(reading, texts.end()) << tmux.plainCapture();
  ASSERT_LT(reading + 3, texts.end());
  EXPECT_TRUE(startsWith(*(reading + 1), " " + kSquare + " No Maintenance Needed.")) << tmux.plainCapture();
  // A screen drawn anew would have covered what the shell printed below.
  EXPECT_NE(std::find_if(reading + 2, texts.end(),
                         [](const std::string& text) { return text.find("SENT-ON") != std::string::npos; }),
            texts.end())
      << tmux.plainCapture();
  EXPECT_NE(std::find_if(reading + 2, texts.end(), [&](const std::string& text) { return startsWith(text, "Ok! Done."); }),
            texts.end())
      << tmux.plainCapture();
}

TEST_F(Display, TerminalAsAJobFileIsReadRaw) {
  // The three lines are typed: no echo, Enter ends a line, the terminal's
  // own modes come back afterwards.
  qtest::writeFile(dir.file("run.sh"), "stty -g > before\n" + quorvex() +
                                           " /dev/tty\n"
                                           "stty -g > after\n"
                                           "cmp -s before after && echo same > modes\n"
                                           "printf 'END>'\n");
  ASSERT_TRUE(tmux.start(dir.path(), "run.sh"));
  ASSERT_TRUE(tmux.waitFor("Reading /DEV/TTY...")) << tmux.plainCapture();
  for (const char* keys : {"1", "C-m", "C-j", "echo typed job", "C-m", "C-j", "0", "C-m", "C-j"})
    tmux.sendKeys(keys);
  ASSERT_TRUE(tmux.waitFor("END>")) << tmux.plainCapture();
  const std::string screen = tmux.plainCapture();
  EXPECT_NE(screen.find(" Running echo typed job..."), std::string::npos) << screen;
  // The command's output has the terminal's own modes: no staircase.
  EXPECT_NE(screen.find("\ntyped job\n " + kSquare + " Maintenance Of /DEV/TTY Completed."),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("Ok! Done."), std::string::npos) << screen;
  EXPECT_EQ(qtest::readFile(dir.file("modes")), "same\n") << "terminal modes changed";
}

TEST_F(Display, FatalReportWaitsForAKeyTypedAfterIt) {
  // The report stands where the console's output ended; keys typed before
  // it are dropped, and the key that ends the wait is not echoed.
  qtest::writeFile(dir.file("run.sh"), "env -u NO_COLOR " + qtest::toolPath("fatalreport") +
                                           " ready go\n"
                                           "echo \"status=$?\"\n"
                                           "IFS= read -r rest; echo \"rest=[$rest]\"\n"
                                           "printf 'END>'\n");
  ASSERT_TRUE(tmux.start(dir.path(), "run.sh"));
  ASSERT_TRUE(tmux.waitFor("Before the failure")) << tmux.plainCapture();
  tmux.sendKeys("typed ahead");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  qtest::writeFile(dir.file("go"), "");
  ASSERT_TRUE(tmux.waitFor("Hit any key to return to system")) << tmux.plainCapture();

  // Well past the pause before the wait, the typed-ahead keys have not
  // ended it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  auto rows = parseCapture(tmux.capture());
  EXPECT_EQ(rowText(rows[0]).rfind("Before the failure", 0), 0u);  // the typed keys echo behind it
  EXPECT_EQ(rowText(rows[1]), "");
  EXPECT_EQ(rowText(rows[2]), "Disk full in line 0 of module QUORVEX2 at address 0001:0009");
  EXPECT_EQ(rowText(rows[3]), "");
  EXPECT_EQ(rowText(rows[4]), "Hit any key to return to system");
  EXPECT_EQ(tmux.query("#{cursor_x},#{cursor_y}"), "31,4") << "the cursor waits behind the prompt";

  tmux.sendKeys("q");
  ASSERT_TRUE(tmux.waitFor("status=")) << tmux.plainCapture();
  tmux.sendKeys("Enter");
  ASSERT_TRUE(tmux.waitFor("END>")) << tmux.plainCapture();
  rows = parseCapture(tmux.capture());
  EXPECT_EQ(rowText(rows[4]), "Hit any key to return to system") << "the key is not echoed";
  EXPECT_EQ(rowText(rows[5]), "status=1");
  EXPECT_EQ(rowText(rows[7]), "rest=[]") << "the keys typed ahead are dropped";
}

TEST_F(Display, KeyWaitStoppedAndBroughtBackTakesOneKey) {
  // Ctrl-Z during the key wait puts the terminal's own modes back while the
  // process stands stopped; fg must set the wait's modes again, or the one
  // key would have to be followed by Enter. (A shell that keeps a stopped
  // job's modes and sets them again at fg would hide it: dash keeps none.)
  if (!qtest::haveProgram("dash")) GTEST_SKIP() << "dash is not installed";
  ASSERT_TRUE(tmux.startCommand(dir.path(), "env -u NO_COLOR PS1='P> ' dash -i -m"));
  ASSERT_TRUE(tmux.waitFor("P>"));
  // One job, so that its shell waits for the end of the stopped program.
  tmux.sendKeys("sh -c '" + qtest::toolPath("fatalreport") + " ready go; echo status $?.'");
  tmux.sendKeys("Enter");
  ASSERT_TRUE(tmux.waitFor("Before the failure")) << tmux.plainCapture();
  qtest::writeFile(dir.file("go"), "");
  ASSERT_TRUE(tmux.waitFor("Hit any key to return to system")) << tmux.plainCapture();
  tmux.sendKeys("C-z");
  ASSERT_TRUE(tmux.waitFor("Stopped")) << tmux.plainCapture();
  tmux.sendKeys("fg");
  tmux.sendKeys("Enter");
  // The wait's own modes come back when it goes on (at most 5 seconds).
  const std::string tty = tmux.query("#{pane_tty}");
  for (int i = 0; i < 100; ++i) {
    if (qtest::runProgram({"sh", "-c", "stty -a < " + tty}).out.find("-icanon") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  tmux.sendKeys("x");
  EXPECT_TRUE(tmux.waitFor("status 1.")) << "one key did not end the wait:\n" << tmux.plainCapture();
}

TEST_F(Display, NarrowTerminalGetsThePlainText) {
  // At 60 columns the 80-column screen cannot stand: the plain text comes
  // instead, and the terminal wraps it like any other program's output.
  const std::string command = "echo a command long enough to wrap on a sixty column terminal -print";
  qtest::writeFile(dir.file("A.JOB"), qtest::jobText("1", command, "0"));
  qtest::writeFile(dir.file("run.sh"), quorvex() + " A.JOB\nprintf 'END>'\n");
  ASSERT_TRUE(tmux.start(dir.path(), "run.sh", 60, 20));
  ASSERT_TRUE(tmux.waitFor("END>")) << tmux.plainCapture();
  // Joined again, the wrapped rows give the whole text, line by line.
  std::string joined;
  for (const auto& row : parseCapture(tmux.capture())) {
    for (const auto& cell : row) {
      joined += cell.glyph;
      EXPECT_EQ(cell.fg, "39") << "a colour on the plain text";
      EXPECT_EQ(cell.bg, "49") << "a colour on the plain text";
    }
    if (row.size() < 60) joined += "\n";
  }
  const std::string title = kTitleStart + std::string(80 - kTitleStart.size(), ' ');
  EXPECT_NE(joined.find(title + "\n Runs the maintenance jobs"), std::string::npos) << joined;
  // "..." does not fit behind the command on the 80-column line.
  EXPECT_NE(joined.find("\n " + kSquare + " Running " + command + "\n...\n" + command.substr(5) + "\n " + kSquare +
                        " Maintenance Of A.JOB Completed.\n " + kSquare + " Updating A.JOB...\n\nOk! Done.\nEND>"),
            std::string::npos)
      << joined;
}

TEST_F(Display, ModesACommandChangesAreSetAgain) {
  // The command switches to the line-drawing set, reverse video, no
  // autowrap and a scrolling region of its own, and leaves them so (with the
  // cursor put back below what stands on the screen).
  qtest::writeFile(dir.file("A.JOB"),
                   qtest::jobText("1", "printf '\\033(0\\033[7m\\033[?7l\\033[3;6r\\033[7;1H'", "0"));
  qtest::writeFile(dir.file("B.JOB"), qtest::jobText("365", "true", " 1"));
  qtest::writeFile(dir.file("run.sh"), quorvex() + " A.JOB B.JOB\necho shell after > /dev/null\nprintf 'end-of-run>'\n");
  ASSERT_TRUE(tmux.start(dir.path(), "run.sh"));
  ASSERT_TRUE(tmux.waitFor("end-of-run>")) << tmux.plainCapture();
  auto rows = parseCapture(tmux.capture());
  // Later lines in plain letters, below one another, without reverse video.
  std::vector<std::string> texts;
  for (const auto& row : rows) texts.push_back(rowText(row));
  const auto completed = std::find(texts.begin(), texts.end(), " " + kSquare + " Maintenance Of A.JOB Completed.");
  ASSERT_NE(completed, texts.end()) << tmux.plainCapture();
  const auto at = static_cast<std::size_t>(completed - texts.begin());
  ASSERT_LT(at + 6, texts.size());
  EXPECT_EQ(texts[at + 1], " " + kSquare + " Updating A.JOB...");
  EXPECT_EQ(texts[at + 2], " " + kSquare + " Reading B.JOB...");
  EXPECT_EQ(texts[at + 3], " " + kSquare + " No Maintenance Needed.");
  EXPECT_EQ(texts[at + 5], "Ok! Done.");
  EXPECT_EQ(texts[at + 6], "end-of-run>");
  for (std::size_t r = at; r <= at + 6; ++r)
    for (const auto& cell : rows[r]) EXPECT_FALSE(cell.reverse) << "row " << r;
  // The shell gets its terminal as it expects it.
  EXPECT_EQ(tmux.query("#{cursor_flag},#{scroll_region_upper},#{scroll_region_lower},#{wrap_flag}"), "1,0,24,1");
}

// The command printed the lines 1, 2 and 3. The later lines of the run
// scroll the first of them off the top; the last two still stand whole and
// in order, and the completion line comes somewhere below them.
void expectNothingOverwritten(const std::vector<ScreenRow>& rows, const std::string& screen) {
  std::vector<std::string> texts;
  for (const auto& row : rows) texts.push_back(rowText(row));
  const auto three = std::find(texts.begin(), texts.end(), "3");
  ASSERT_NE(three, texts.end()) << screen;
  ASSERT_NE(three, texts.begin()) << screen;
  EXPECT_EQ(*(three - 1), "2") << screen;
  const auto completed = std::find(three + 1, texts.end(), " " + kSquare + " Maintenance Of A.JOB Completed.");
  EXPECT_NE(completed, texts.end()) << screen;
}

TEST_F(Display, KeyTypedDuringTheCommandDoesNotLetTheConsoleWriteOverIt) {
  qtest::writeFile(dir.file("A.JOB"), qtest::jobText("1", "seq 1 3; touch printed; sleep 1", "0"));
  qtest::writeFile(dir.file("run.sh"), quorvex() + " A.JOB\nread line\nprintf 'END>'\n");
  ASSERT_TRUE(tmux.start(dir.path(), "run.sh"));
  for (int i = 0; i < 500 && !std::filesystem::exists(dir.file("printed")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  tmux.tmux({"send-keys", "-t", "0", "-l", "x"});
  ASSERT_TRUE(tmux.waitFor("Ok! Done.")) << tmux.plainCapture();
  expectNothingOverwritten(parseCapture(tmux.capture()), tmux.plainCapture());
  tmux.sendKeys("Enter");
}

TEST_F(Display, KeyTypedBeforeTheRunDoesNotLetTheConsoleWriteOverTheCommand) {
  qtest::writeFile(dir.file("A.JOB"), qtest::jobText("1", "seq 1 3", "0"));
  qtest::writeFile(dir.file("run.sh"), "while [ ! -e go ]; do sleep 0.02; done\n" + quorvex() +
                                           " A.JOB\nread line\nprintf 'END>'\n");
  ASSERT_TRUE(tmux.start(dir.path(), "run.sh"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  tmux.tmux({"send-keys", "-t", "0", "-l", "x"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  qtest::writeFile(dir.file("go"), "");
  ASSERT_TRUE(tmux.waitFor("Ok! Done.")) << tmux.plainCapture();
  expectNothingOverwritten(parseCapture(tmux.capture()), tmux.plainCapture());
  tmux.sendKeys("Enter");
}

TEST_F(Display, CommandThatLeavesAReportUnreadIsNotWrittenOver) {
  // The command asks for a report itself and never reads the answer, which
  // waits as typed-ahead input.
  qtest::writeFile(dir.file("A.JOB"), qtest::jobText("1", "seq 1 3; printf '\\033[6n'; sleep 0.5", "0"));
  qtest::writeFile(dir.file("run.sh"), quorvex() + " A.JOB\nread line\nprintf 'END>'\n");
  ASSERT_TRUE(tmux.start(dir.path(), "run.sh"));
  ASSERT_TRUE(tmux.waitFor("Ok! Done.")) << tmux.plainCapture();
  expectNothingOverwritten(parseCapture(tmux.capture()), tmux.plainCapture());
  tmux.sendKeys("Enter");
}

}  // namespace

namespace {

TEST_F(Display, CheckScreen) {
  // A check draws the run's screen with its own second header line; after
  // each error line the status colours are back for the line that says why
  // and for the next job file.
  qtest::writeFile(dir.file("DUE.JOB"), qtest::jobText("1", "echo ran > MARK", "0"));
  qtest::writeFile(dir.file("TWO.JOB"), "1\necho two lines\n");
  auto rows = run(quorvex() + " --check due.job two.job folder.job due.job\nprintf 'END>'\n", "END>",
                  "mkdir FOLDER.JOB");
  // Each row's text, and whether it is in the status colours; a line wider
  // than the screen goes on in the next rows.
  struct Row {
    std::string text;
    bool status;
  };
  std::vector<Row> expected;
  const auto add = [&](const std::string& text, bool status) {
    for (const auto& row : screenRows(text)) expected.push_back({row, status});
  };
  const auto addNote = [&](const std::string& text) {
    for (const auto& row : noteScreenRows(text)) expected.push_back({row, true});
  };
  const auto addDue = [&] {
    add(" " + kSquare + " Reading DUE.JOB...", true);
    add(" " + kSquare + " Due now: echo ran > MARK", true);
    addNote("   every day, never run yet");
    addNote("   any user can read the job file, so any user can hold its lock and keep its job from running, and a command may hold a secret: chmod o-r");
  };
  add(" Checks the job files; nothing is run or changed.", true);
  add("", false);
  addDue();
  add(" " + kSquare + " Reading TWO.JOB...", true);
  add("ERROR  62 : Unknown Error Occured, Contact Coder.", true);
  addNote(causeOf(dir.file("TWO.JOB"), ErrorCode::InputPastEndOfFile, Cause::TooFewLines).text());
  add(" " + kSquare + " Reading FOLDER.JOB...", true);
  const std::size_t writeErrorRow = expected.size() + 1;
  add("ERROR: Can't Write QUORVEX.DAT.", false);
  addNote(causeOf(dir.file("FOLDER.JOB"), ErrorCode::PathFileAccessError, Cause::IsDirectory).text());
  addDue();
  add("", false);
  add("Ok! Done.", true);
  add("END>", false);
  ASSERT_GE(rows.size(), expected.size() + 1);
  for (std::size_t r = 0; r < expected.size(); ++r) {
    const std::size_t row = r + 1;
    EXPECT_EQ(rowText(rows[row]), expected[r].text) << "row " << row;
    if (!expected[r].status || rows[row].empty()) continue;
    // The second cell, or the only one of the last row of a wide line.
    const ScreenCell& cell = rows[row][std::min<std::size_t>(1, rows[row].size() - 1)];
    EXPECT_EQ(cell.fg, "97") << "row " << row;
    EXPECT_EQ(cell.bg, "40") << "row " << row;
    EXPECT_FALSE(cell.blink) << "row " << row;
  }
  // The write error's line blinks in red, as in a run.
  EXPECT_TRUE(rows[writeErrorRow][1].blink);
  EXPECT_EQ(rows[writeErrorRow][1].fg, "31");
  EXPECT_FALSE(std::filesystem::exists(dir.file("MARK")));
}

}  // namespace

namespace {

TEST(DisplayCheck, BreakSignalsEndACheckAtOnceWithTheTerminalHandedBack) {
  // A check stopped where it reads the kernel's table of locks: each break
  // signal ends it there, by that signal, with the terminal as a shell
  // expects it, and nothing more written.
  if (!qtest::haveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
  struct Case {
    const char* signal;
    int number;
  } cases[] = {{"INT", 2}, {"QUIT", 3}, {"TERM", 15}, {"HUP", 1}};
  for (const auto& c : cases) {
    qtest::TempDir dir;
    Tmux tmux;
    qtest::writeFile(dir.file("J.JOB"), qtest::jobText("1", "echo ran > RAN", "0"));
    qtest::writeFile(dir.file("run.sh"), "echo $$ > pid; exec env -u NO_COLOR " + qtest::toolPath("pausing") +
                                             " checking-locks READY GO --check J.JOB\n");
    ASSERT_TRUE(tmux.startCommand(dir.path(), "sh run.sh; echo $? > status; printf 'END>'; sleep 60"));
    for (int i = 0; i < 500 && !std::filesystem::exists(dir.file("READY")); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(dir.file("READY"))) << c.signal << "\n" << tmux.plainCapture();
    std::string pid = qtest::readFile(dir.file("pid"));
    pid.pop_back();
    qtest::runProgram({"kill", std::string("-") + c.signal, pid});
    ASSERT_TRUE(tmux.waitFor("END>")) << c.signal << "\n" << tmux.plainCapture();
    EXPECT_EQ(qtest::readFile(dir.file("status")), std::to_string(128 + c.number) + "\n") << c.signal;
    EXPECT_EQ(tmux.query("#{cursor_flag},#{scroll_region_upper},#{scroll_region_lower}"), "1,0,24") << c.signal;
    EXPECT_EQ(tmux.plainCapture().find("Due now"), std::string::npos) << c.signal;
    EXPECT_FALSE(std::filesystem::exists(dir.file("RAN"))) << c.signal;
  }
}

}  // namespace
