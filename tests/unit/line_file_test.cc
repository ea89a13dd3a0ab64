/*
 * Checks how job files are split into lines and written back, first on bytes in memory through
 * scanLine and lineBytes, then on real files and terminals through numbered channels. One table,
 * lineCases, feeds both halves, so the two ways of reading must agree. On a channel the order is
 * open, read or write lines, close; a rewritten disk file shows its new content only after the
 * close. Channels are shared by the whole process, so the fixture closes them after each test. A
 * JobFileRef carries an opened file, and its lock when held, from the reading to the rewriting.
 */
#include "files/line_file.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>

#include "support/harness.h"
#include "support/run_error_code.h"
#include "files/line_rules.h"

namespace quorvex {
namespace {

using qtest::codeOf;

// Works in a fresh directory so that job-file names can be relative.
class LineFileTest : public ::testing::Test {
 protected:
  // The old directory is noted before the change, so that the destructor can go back to it.
  LineFileTest() : old_(std::filesystem::current_path()) { std::filesystem::current_path(dir_.path()); }
  // The order matters: channels close while their files' directory still exists, and the process
  // leaves that directory before the member dir_ is destroyed, which happens after this body.
  ~LineFileTest() override {
    closeAllChannels();
    std::filesystem::current_path(old_);
  }
  std::string file(const std::string& name) const { return dir_.file(name); }
  // Lists every name in the directory, so a leftover temporary file shows up in a comparison.
  // Sorted, because the iterator promises no order.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  qtest::TempDir dir_;
  std::filesystem::path old_;
  JobFileRef file_;  // the job file last opened for reading, as a job's steps hold it
};

struct LineCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> lines;
  // 62 is the end of the file; the cases with a line beyond a limit expect 5 instead.
  int last = 62;  // the code of the read after the last line
};

// Used to place a line end at an exact byte: 511 letters put the CR at byte 512, the last of one
// buffer, and its LF at the first byte of the next.
std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// Most cases with a NUL carry the s suffix or build a std::string by length, since a plain literal
// turned into a string would stop at its first NUL.
std::vector<LineCase> lineCases() {
  using namespace std::string_literals;
  // Two limits apply to a line. Its text may have 32,766 characters but not 32,767, and the bytes
  // read for it, vanished NULs and the CR included, may number kMaxLineBytes: one NUL less than
  // that plus a CR passes, one more NUL raises 5. An LF that completes a CR LF is still taken when
  // it falls just past the limit, so it does not begin the next line.
  return {
      {"three CR LF lines", "7\r\nCLEANUP /ALL\r\n93\r\n", {"7", "CLEANUP /ALL", "93"}},
      {"last line without an end", "7\r\n93", {"7", "93"}},
      {"empty file", "", {}},
      // The first line's end decides how every line of the file ends.
      {"LF alone ends every line after a first line ended by LF", "A\nB\r\nC\n", {"A", "B\r", "C"}},
      {"LF alone in a file of CR LF lines is part of the line", "7\r\nA\nB\nC\n", {"7", "A\nB\nC\n"}},
      {"a first line with a CR before its LF is a CR LF line", "7\r\nA\nB\r\n", {"7", "A\nB"}},
      {"LF lines without an end at the end", "7\necho x\n 166", {"7", "echo x", " 166"}},
      {"LF lines: a CR alone is part of the line", "A\nB\rC\n", {"A", "B\rC"}},
      {"LF lines: an empty line", "A\n\nB", {"A", "", "B"}},
      {"an empty first line ended by LF", "\nA\r\n", {"", "A\r"}},
      {"CR alone ends lines", "A\rB\rC", {"A", "B", "C"}},
      {"LF CR stays in the line", "X\r\nA\n\rB\r\n", {"X", "A\n\rB"}},
      {"a second CR after LF CR ends it", "X\rA\n\r\rB", {"X", "A\n\r", "B"}},
      {"NUL between LF and CR breaks the pair", "X\rA\n\0\rB"s, {"X", "A\n", "B"}},
      {"CR CR LF", "A\r\r\nB", {"A", "", "B"}},
      {"byte after a lone CR starts the next line", "A\rXB\r\n", {"A", "XB"}},
      {"CR LF counted once, not LF of next line", "A\r\n\rB", {"A", "", "B"}},
      {"LF at the start of a line, then CR", "X\r\n\n\rA\r", {"X", "\n\rA"}},
      {"Ctrl-Z after the last line end", "7\r\n\x1a" "8\r\n", {"7"}},
      {"Ctrl-Z inside a line ends it", "AB\x1a" "CD\r\nEF\r\n", {"AB"}},
      {"Ctrl-Z right after a CR", "A\r\x1a\nB", {"A"}},
      {"NUL vanishes", "1\0" "5\r\n"s, {"15"}},
      {"only NULs", "\0\0"s, {""}},
      {"CR then NUL then LF", "A\r\0\nB"s, {"A", "\nB"}},
      {"other bytes unchanged", "\t\"a,b\"\x01\x7f\x80\xfe\xff\r\n", {"\t\"a,b\"\x01\x7f\x80\xfe\xff"}},
      {"300 characters", repeat('x', 300) + "\r\n", {repeat('x', 300)}},
      {"CR LF across the 512-byte buffer", repeat('a', 511) + "\r\nB", {repeat('a', 511), "B"}},
      {"LF CR across the 512-byte buffer", "X\r" + repeat('a', 509) + "\n\rB\r", {"X", repeat('a', 509) + "\n\rB"}},
      {"LF lines across the 512-byte buffer", repeat('a', 511) + "\nB\n", {repeat('a', 511), "B"}},
      {"NULs before the LF of an LF line", "A\0\nB"s, {"A", "B"}},
      {"Ctrl-Z in the second buffer", repeat('a', 600) + "\x1a" + "rest", {repeat('a', 600)}},
      {"32,766 characters", repeat('y', 32766) + "\r\n", {repeat('y', 32766)}},
      {"32,767 characters", repeat('y', 32767) + "\r\n", {}, 5},
      {"NULs up to the byte limit", std::string(kMaxLineBytes - 1, '\0') + "\rA", {"", "A"}},
      {"NULs past the byte limit", std::string(kMaxLineBytes, '\0') + "\r", {}, 5},
      {"CR LF straddling the byte limit", std::string(kMaxLineBytes - 1, '\0') + "\r\n", {""}},
  };
}

TEST(LineRules, SplitsBytesIntoLines) {
  for (const auto& c : lineCases()) {
    StringSource source(c.bytes);
    // One state serves all the reads of a source, because the end of the first line decides how
    // the later ones are split.
    LineState state;
    for (const auto& want : c.lines) EXPECT_EQ(scanLine(source, state), want) << c.what;
    EXPECT_EQ(codeOf([&] { scanLine(source, state); }), c.last) << c.what;
  }
}

TEST(LineRules, AByteThatMattersIsFoundWhereverItFallsInALongRun) {
  // Long runs of plain bytes are passed over a word at a time: each byte the
  // rules look at must stop it at every offset within and across words.
  using namespace std::string_literals;
  struct Case {
    char byte;
    std::vector<std::string> lines;  // of "AAA" + byte + "BBB", A and B as long as the offset
  } cases[] = {
      {'\r', {"A", "B"}}, {'\n', {"A", "B"}}, {'\0', {"AB"}}, {'\x1a', {"A"}},
      {'\t', {"A\tB"}},  {'\x1b', {"A\x1b" "B"}}, {'\x7f', {"A\x7f" "B"}}, {'\xa0', {"A\xa0" "B"}},
  };
  for (const Case& c : cases)
    for (std::size_t offset = 1; offset < 40; ++offset) {
      // The two runs add up to 40 bytes, so the byte between them moves through offsets 1 to 39
      // while the length stays the same.
      const std::string a(offset, 'a'), b(40 - offset, 'b');
      std::vector<std::string> want;
      for (std::string line : c.lines) {
        std::string expanded;
        // A and B in the expected lines stand for the whole runs: at offset 3, "A\tB" becomes
        // three a's, a tab and 37 b's.
        for (char ch : line) expanded += ch == 'A' ? a : ch == 'B' ? b : std::string(1, ch);
        want.push_back(expanded);
      }
      const std::string bytes = a + c.byte + b;
      StringSource source(bytes);
      LineState state;
      for (const std::string& line : want) EXPECT_EQ(scanLine(source, state), line) << int(c.byte) << " at " << offset;
      // Nothing may be left over. After a Ctrl-Z the b's are still in the bytes, yet the source
      // has to report its end.
      EXPECT_LT(source.peekByte(), 0) << int(c.byte) << " at " << offset;
    }
}

TEST(LineRules, FirstLineEndSettlesTheFile) {
  struct Case {
    std::string bytes;
    // A CR alone in the first line counts as CrLf too, and a file whose only line has no end stays
    // Undecided.
    LineEnds ends;
    // Set when an LF alone was met in a file of CR LF lines, where it ends nothing.
    bool loneLf;
  } cases[] = {
      {"7\r\necho\r\n0\r\n", LineEnds::CrLf, false},
      {"7\recho\r0\r", LineEnds::CrLf, false},
      {"7\necho\r\n0\n", LineEnds::Lf, false},
      {"7\r\necho\n0\n", LineEnds::CrLf, true},
      {"7", LineEnds::Undecided, false},
  };
  for (const auto& c : cases) {
    StringSource source(c.bytes);
    LineState state;
    // Reads at most three lines and asks for more bytes first, since scanning at the end would
    // raise 62.
    for (int i = 0; i < 3; ++i)
      if (source.peekByte() >= 0) scanLine(source, state);
    EXPECT_EQ(state.ends, c.ends) << c.bytes;
    EXPECT_EQ(state.loneLf, c.loneLf) << c.bytes;
  }
  // A file of CR LF lines that holds too few of them because an LF alone
  // ended none says so.
  StringSource source("7\r\necho\n0\n");
  LineState state;
  // The first read gives "7". The second takes all the rest, "echo\n0\n", as one line, so the
  // third finds the end.
  scanLine(source, state);
  scanLine(source, state);
  try {
    scanLine(source, state);
    ADD_FAILURE() << "no error";
  } catch (const RunError& e) {
    EXPECT_EQ(e.number(), 62);
    EXPECT_EQ(e.detail, "the first line ends at a CR, so an LF alone ends no line");
  }
}

TEST(LineRules, WrittenLinesEndAsTheFileEnds) {
  // Without a second argument the line ends in CR LF.
  EXPECT_EQ(lineBytes("abc"), "abc\r\n");
  EXPECT_EQ(lineBytes("", LineEnds::CrLf), "\r\n");
  EXPECT_EQ(lineBytes("abc", LineEnds::Lf), "abc\n");
  // A CR within the text is kept as it is, so a line read from an LF file goes back unchanged.
  EXPECT_EQ(lineBytes("a\rb", LineEnds::Lf), "a\rb\n");
}

TEST_F(LineFileTest, ReadsTheSameLinesFromRealFiles) {
  for (const auto& c : lineCases()) {
    qtest::writeFile(file("JOB.CFG"), c.bytes);
    openForReading(1, "JOB.CFG", file_);
    for (const auto& want : c.lines) EXPECT_EQ(readTextLine(1), want) << c.what;
    EXPECT_EQ(codeOf([] { readTextLine(1); }), c.last) << c.what;
    if (c.last == 62) {
      // A read at the end leaves the channel open: a closed one would answer 52. That is why the
      // loop closes it itself.
      EXPECT_EQ(codeOf([] { readTextLine(1); }), 62) << c.what << ": stays at end";
    }
    closeChannel(1);
  }
}

// A pseudo-terminal: the test holds the master side; the file layer opens
// the other side, a character device, by its name under /dev/pts.
class PseudoTerminal {
 public:
  // Each early return leaves slave_ at -1, so ready() is false and the test is skipped. The other
  // side can be opened only after grantpt and unlockpt, and O_NOCTTY keeps the terminal from
  // becoming the test's controlling one.
  PseudoTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    const char* name = ptsname(master_);
    if (name == nullptr) return;
    path_ = name;
    // Held open so that the device stays up between the file layer's opens.
    slave_ = open(name, O_RDWR | O_NOCTTY);
    // Ctrl-Z is no suspend key on this terminal: it reaches its reader.
    termios modes{};
    if (slave_ >= 0 && tcgetattr(slave_, &modes) == 0) {
      // Only the signal keys are turned off; the other modes stay as the device had them.
      modes.c_lflag &= static_cast<tcflag_t>(~ISIG);
      tcsetattr(slave_, TCSANOW, &modes);
    }
  }
  ~PseudoTerminal() {
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  // The other side is opened last, so a valid descriptor here means that the earlier steps worked
  // too.
  bool ready() const { return slave_ >= 0; }
  // The device's name as a job-file name, e.g. C:\DEV\PTS\3.
  std::string dosName() const {
    std::string name = "C:" + path_;
    for (char& c : name)
      if (c == '/') c = '\\';
    return name;
  }
  // Bytes written to the master side arrive at the other side as if typed on a keyboard.
  void type(const std::string& bytes) const {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What reached the terminal: `size` bytes, or what came until a second
  // passed without any.
  std::string received(std::size_t size) const {
    // Can return more than `size` bytes, as one read takes up to 256. A comparison with the
    // expected text then fails on the surplus.
    std::string got;
    pollfd p{master_, POLLIN, 0};
    while (got.size() < size && poll(&p, 1, 1000) == 1) {
      char buf[256];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

TEST_F(LineFileTest, CharacterDeviceTakesCtrlZAsAByte) {
  // The false makes the source behave as a device, so the Ctrl-Z does not end it as it does in the
  // table of cases.
  StringSource device("A\x1a" "B\r\n", false);
  LineState state;
  EXPECT_EQ(scanLine(device, state), "A\x1a" "B");

  // A device that gives no bytes is at its end at once.
  openForReading(1, "C:\\DEV\\NULL", file_);
  EXPECT_EQ(codeOf([] { readTextLine(1); }), 62);
  closeChannel(1);

  // Read from a terminal, a Ctrl-Z is a byte of the line and no end;
  // written to one, it is left out, and each line goes out when it ends.
  PseudoTerminal terminal;
  if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal to open";
  openForReading(1, terminal.dosName(), file_);
  terminal.type("A\x1a" "B\r\n\x1a\r\n");
  EXPECT_EQ(readTextLine(1), "A\x1a" "B");
  EXPECT_EQ(readTextLine(1), "\x1a");
  closeChannel(1);

  openForWriting(1, terminal.dosName());
  writeTextLine(1, "abc\x1a");
  // Asked for while the channel is still open: a line held back until the close would not arrive,
  // and the wait would end after a second with too little. Five bytes are abc, CR and LF.
  EXPECT_EQ(terminal.received(5), "abc\r\n");
  writeTextLine(1, "\x1a" "d");
  closeChannel(1);
  EXPECT_EQ(terminal.received(3), "d\r\n");
}

// Each file opened is read as a file of its own kind, whatever was read
// before it: a Ctrl-Z ends a disk file read after a device, and is a byte of
// a terminal read after a disk file that took more than the small buffer.
TEST_F(LineFileTest, EachFileIsReadAsItsOwnKindWhateverCameBefore) {
  qtest::writeFile(file("CTRLZ.CFG"), std::string(600, 'x') + "\r\nA\x1a" "B\r\n");
  openForReading(1, "C:\\DEV\\NULL", file_);
  closeChannel(1);
  openForReading(1, "CTRLZ.CFG", file_);
  EXPECT_EQ(readTextLine(1), std::string(600, 'x'));
  EXPECT_EQ(readTextLine(1), "A");
  // The B after the Ctrl-Z is still in the file but does not count as a further line.
  EXPECT_FALSE(moreLinesFollow(1));
  closeChannel(1);

  PseudoTerminal terminal;
  if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal to open";
  openForReading(1, terminal.dosName(), file_);
  terminal.type("A\x1a" "B\r\n");
  EXPECT_EQ(readTextLine(1), "A\x1a" "B");
  closeChannel(1);
}

TEST_F(LineFileTest, WritesLinesWithCrLfOrLf) {
  openForWriting(1, "OUT.CFG");
  writeTextLine(1, "abc");
  writeTextLine(1, "");
  // Unlike on a terminal, a Ctrl-Z written to a disk file is kept.
  writeTextLine(1, "z\x1a");
  EXPECT_EQ(qtest::readFile(file("OUT.CFG")), "") << "nothing before the close";
  closeChannel(1);
  EXPECT_EQ(qtest::readFile(file("OUT.CFG")), "abc\r\n\r\nz\x1a\r\n");

  // A file read with LF lines is written with them.
  qtest::writeFile(file("LF.CFG"), "7\necho x\r\n0\n");
  openForReading(1, "LF.CFG", file_);
  std::vector<std::string> lines;
  for (int i = 0; i < 3; ++i) lines.push_back(readTextLine(1));
  // Asked while the channel is open and after lines have been read, since the first line's end
  // gives the answer.
  const LineEnds ends = lineEndsOf(1);
  EXPECT_EQ(ends, LineEnds::Lf);
  closeChannel(1);
  openForWriting(1, "LF.CFG");
  // The second line is "echo x\r", its CR being part of the text. Ended by an LF alone, it gives
  // back the bytes it came from.
  for (const auto& line : lines) writeTextLine(1, line, ends);
  closeChannel(1);
  EXPECT_EQ(qtest::readFile(file("LF.CFG")), "7\necho x\r\n0\n");
}

TEST_F(LineFileTest, RewriteReplacesAllOldContent) {
  // Much longer than the new lines, so any old bytes left behind them would show.
  qtest::writeFile(file("JOB.CFG"), std::string(1000, 'q'));
  openForWriting(1, "JOB.CFG");
  writeTextLine(1, "7");
  writeTextLine(1, "ECHO HI");
  writeTextLine(1, "93");
  EXPECT_EQ(qtest::readFile(file("JOB.CFG")), std::string(1000, 'q')) << "old content until close";
  closeChannel(1);
  EXPECT_EQ(qtest::readFile(file("JOB.CFG")), "7\r\nECHO HI\r\n93\r\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"JOB.CFG"}) << "no temporary file left";
}

TEST_F(LineFileTest, LongRewritePassesThroughTheBuffer) {
  qtest::writeFile(file("JOB.CFG"), "old\r\n");
  std::string want;
  openForWriting(1, "JOB.CFG");
  // Ten lines of 28 bytes and ninety of 29 make 2890 bytes, several times 512, so they cannot all
  // wait in a buffer of that size.
  for (int i = 0; i < 100; ++i) {
    std::string line = "line " + std::to_string(i) + std::string(20, '-');
    writeTextLine(1, line);
    want += line + "\r\n";
  }
  // However much has been written by now, the name still leads to the old content.
  EXPECT_EQ(qtest::readFile(file("JOB.CFG")), "old\r\n");
  closeChannel(1);
  EXPECT_EQ(qtest::readFile(file("JOB.CFG")), want);
}

TEST_F(LineFileTest, NothingWrittenLeavesAnEmptyFile) {
  qtest::writeFile(file("JOB.CFG"), "old\r\n");
  openForWriting(1, "JOB.CFG");
  // Opening for writing and closing is enough to empty an existing file or to create a new one; no
  // line has to be written.
  closeChannel(1);
  EXPECT_EQ(qtest::readFile(file("JOB.CFG")), "");
  openForWriting(1, "NEW.CFG");
  closeChannel(1);
  EXPECT_TRUE(std::filesystem::exists(file("NEW.CFG")));
  EXPECT_EQ(qtest::readFile(file("NEW.CFG")), "");
}

TEST_F(LineFileTest, NewFileTakesTheNameAsWrittenAndTheUsualMode) {
  // The mask is set for the whole process, so the old one is put back after the close. With 022,
  // the usual 0666 of a new file becomes 0644.
  mode_t mask = umask(022);
  openForWriting(1, "WEEKLYCLEAN");
  writeTextLine(1, "1");
  closeChannel(1);
  umask(mask);
  // The 8.3 form WEEKLYCL.EAN only helps to find a file that exists; a new one gets the long name.
  EXPECT_EQ(entries(), std::vector<std::string>{"WEEKLYCLEAN"});
  struct stat st;
  ASSERT_EQ(stat(file("WEEKLYCLEAN").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(LineFileTest, RewriteKeepsModeAndOwner) {
  // Rewrites a file of that owner, mode 0640; it keeps both.
  auto rewrite = [&](uid_t uid, gid_t gid) {
    qtest::writeFile(file("JOB.CFG"), "old\r\n", 0640);
    // Giving a file to its present owner and group needs no privilege, so the first call below
    // works for an ordinary user too.
    ASSERT_EQ(chown(file("JOB.CFG").c_str(), uid, gid), 0);
    openForWriting(1, "JOB.CFG");
    writeTextLine(1, "new");
    closeChannel(1);
    struct stat st;
    ASSERT_EQ(stat(file("JOB.CFG").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << uid;
    EXPECT_EQ(st.st_uid, uid);
    EXPECT_EQ(st.st_gid, gid);
    EXPECT_EQ(qtest::readFile(file("JOB.CFG")), "new\r\n");
  };
  rewrite(geteuid(), getegid());
  // The part that any user can run has been checked by now; only the change of owner is skipped.
  if (geteuid() != 0) GTEST_SKIP() << "another user's file needs root to make";
  rewrite(65534, 65534);
}

TEST_F(LineFileTest, SymbolicLinkHasItsTargetReplaced) {
  qtest::makeDir(file("real"));
  qtest::writeFile(file("real/job.cfg"), "old\r\n");
  // The link's target is relative to the directory the link is in.
  std::filesystem::create_symlink("real/job.cfg", file("LINK.CFG"));
  openForWriting(1, "LINK.CFG");
  writeTextLine(1, "new");
  closeChannel(1);
  EXPECT_TRUE(std::filesystem::is_symlink(file("LINK.CFG")));
  EXPECT_EQ(qtest::readFile(file("real/job.cfg")), "new\r\n");
  // One entry in the target's directory: the new file took the old one's place, and no temporary
  // file stayed there.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file("real")), {}), 1);
}

TEST_F(LineFileTest, HardLinkedFileIsRewrittenInPlace) {
  qtest::writeFile(file("JOB.CFG"), "old old old\r\n");
  ASSERT_EQ(link(file("JOB.CFG").c_str(), file("OTHER.CFG").c_str()), 0);
  openForWriting(1, "JOB.CFG");
  writeTextLine(1, "new");
  closeChannel(1);
  EXPECT_EQ(qtest::readFile(file("JOB.CFG")), "new\r\n");
  // Both names lead to one file. Putting a new file under JOB.CFG would have split them and left
  // the old text here.
  EXPECT_EQ(qtest::readFile(file("OTHER.CFG")), "new\r\n");
}

TEST_F(LineFileTest, OpenFailuresAndTheirCodes) {
  qtest::makeDir(file("SUB"));
  struct {
    const char* name;
    int reading;
    int writing;
  } cases[] = {
      {"MISSING.CFG", 53, 0},        // writing creates it
      {"NODIR\\JOB.CFG", 76, 76},
      {"MISSING.CFG\\JOB.CFG", 76, 76},  // a file where a directory should be
      {"SUB", 75, 75},
      {"SUB\\", 75, 75},
      {"LPT1:", 68, 68},
      {"AB:C", 64, 64},
      {"A+B", 53, 0},  // a name like any other: writing creates it
  };
  qtest::writeFile(file("MISSING.CFG"), "");
  std::filesystem::remove(file("MISSING.CFG"));
  for (const auto& c : cases) {
    // Reading comes first because writing may create the file, and a missing one would then no
    // longer give 53.
    EXPECT_EQ(codeOf([&] { openForReading(1, c.name, file_); }), c.reading) << c.name;
    // 52 is the answer for a channel that is not open, so a failed open must not leave the channel
    // taken.
    EXPECT_EQ(codeOf([] { readTextLine(1); }), 52) << c.name << ": channel stays free";
    int w = codeOf([&] { openForWriting(1, c.name); });
    EXPECT_EQ(w, c.writing) << c.name;
    if (w != 0) {
      EXPECT_EQ(codeOf([] { writeTextLine(1, "x"); }), 52) << c.name;
    }
    closeChannel(1);
    // A row whose write succeeded has created its file. It goes before the next row, and removing
    // a name that does not exist is no error.
    std::filesystem::remove(file("MISSING.CFG"));
    std::filesystem::remove(file("A+B"));
  }
  EXPECT_EQ(entries(), std::vector<std::string>{"SUB"}) << "failed opens leave nothing behind";
}

TEST_F(LineFileTest, ChannelRules) {
  closeChannel(1);  // not open: nothing happens
  closeAllChannels();
  EXPECT_EQ(codeOf([] { readTextLine(1); }), 52);
  EXPECT_EQ(codeOf([] { writeTextLine(1, "x"); }), 52);
  // 0 and 256 lie outside the channel numbers and get the same 52 as a channel that is not open.
  EXPECT_EQ(codeOf([] { readTextLine(0); }), 52);
  EXPECT_EQ(codeOf([&] { openForReading(256, "X", file_); }), 52);
  qtest::writeFile(file("JOB.CFG"), "1\r\n");
  openForReading(1, "JOB.CFG", file_);
  EXPECT_EQ(codeOf([] { writeTextLine(1, "x"); }), 52) << "reading channel";
  closeChannel(1);
  openForWriting(2, "JOB.CFG");
  EXPECT_EQ(codeOf([] { readTextLine(2); }), 52) << "writing channel";
  writeTextLine(2, "2");
  closeAllChannels();
  EXPECT_EQ(qtest::readFile(file("JOB.CFG")), "2\r\n") << "closeAllChannels keeps the lines";
}

TEST_F(LineFileTest, FileLockedByAnotherHolderIs70) {
  qtest::writeFile(file("JOB.CFG"), "1\r\n");
  int fd = open(file("JOB.CFG").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // An flock lock belongs to the open file, not to the process, so this second descriptor
  // conflicts with the file layer although both are in one process.
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  EXPECT_EQ(codeOf([&] { openForReading(1, "JOB.CFG", file_); }), 70);
  EXPECT_EQ(codeOf([] { openForWriting(1, "JOB.CFG"); }), 70);
  EXPECT_EQ(qtest::readFile(file("JOB.CFG")), "1\r\n");
  // The refused write left no temporary file beside the job file.
  EXPECT_EQ(entries(), std::vector<std::string>{"JOB.CFG"});
  close(fd);
  openForReading(1, "JOB.CFG", file_);
  closeChannel(1);
}

TEST_F(LineFileTest, OwnHoldDoesNotConflictButOthersDo) {
  qtest::writeFile(file("JOB.CFG"), "1\r\n2\r\n3\r\n");
  openForReading(1, "JOB.CFG", file_);
  // Hands the file to file_, so the lock outlives the channel's close and no one else can lock the
  // file between the reading and the rewriting.
  holdFile(1, file_);
  readTextLine(1);
  closeChannel(1);
  int other = open(file("JOB.CFG").c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0) << "the hold keeps the lock after the close";
  // An empty record knows nothing of the hold, so opening by name through it is refused as a
  // stranger's open would be.
  JobFileRef second;
  EXPECT_EQ(codeOf([&] { openForReading(1, "JOB.CFG", second); }), 70) << "another reading meets the lock";
  openForWriting(1, file_);  // the record of the file held: no conflict
  writeTextLine(1, "9");
  closeChannel(1);
  file_.release();
  EXPECT_EQ(qtest::readFile(file("JOB.CFG")), "9\r\n");
  // Opened anew by name, because the rewrite put another file under it; the descriptor in `other`
  // still refers to the old one.
  int fresh = open(file("JOB.CFG").c_str(), O_RDONLY);
  EXPECT_EQ(flock(fresh, LOCK_EX | LOCK_NB), 0) << "released";
  close(fresh);
  close(other);
}

TEST_F(LineFileTest, CloseAllDropsTheTemporaryFile) {
  qtest::writeFile(file("JOB.CFG"), "1\r\n");
  openForReading(1, "JOB.CFG", file_);
  holdFile(1, file_);
  closeChannel(1);
  openForWriting(1, file_);
  writeTextLine(1, "2");
  // Two names while the channel is open: the job file with its old content and the file that
  // collects the new lines.
  EXPECT_EQ(entries().size(), 2u) << "the temporary file beside it";
  // Closing all channels completes the rewrite as closeChannel does: the line written is in place
  // afterwards and the second name is gone.
  closeAllChannels();
  file_.release();
  EXPECT_EQ(qtest::readFile(file("JOB.CFG")), "2\r\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"JOB.CFG"});
  int fd = open(file("JOB.CFG").c_str(), O_RDONLY);
  // With the record released, nothing holds a lock on the file that now has the name.
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);
}

}  // namespace
}  // namespace quorvex
