// Line files under real conditions: another user, a full and a read-only
// file system in a private mount namespace, a second process holding the
// file, and a process killed in the middle of a rewrite.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>

#include "e2e/stream_text.h"
#include "support/harness.h"

namespace {

using qtest::causeOf;
using qtest::CauseOf;
using qtest::RunOptions;
using qtest::RunResult;
using quorvex::Cause;
using quorvex::ErrorCode;
using quorvex::Step;

const std::string kOld = "7\r\nOLD COMMAND\r\n93\r\n";

std::string probe() { return qtest::toolPath("linefile"); }

// Runs the probe with the words given, from `dir`, optionally as nobody.
RunResult runProbe(const std::string& dir, const std::vector<std::string>& words, bool asNobody = false) {
  RunOptions o;
  o.cwd = dir;
  if (asNobody) o.prefix = qtest::asNobody();
  std::vector<std::string> argv{probe()};
  argv.insert(argv.end(), words.begin(), words.end());
  return qtest::runProgram(argv, o);
}

// Runs a shell script in a private mount namespace with a small tmpfs on
// `dir`; the script sees the probe as $P and the utility as $Q.
RunResult inTmpfs(const std::string& dir, const std::string& options, const std::string& script) {
  RunOptions o;
  o.cwd = dir;
  o.env = {"P=" + probe(), "Q=" + qtest::quorvexPath()};
  return qtest::runProgram({"unshare", "-m", "sh", "-c",
                            "mount -t tmpfs -o " + options + " tmpfs " + dir + " && cd " + dir + " && " + script},
                           o);
}

bool canMount() {
  if (getuid() != 0 || !qtest::haveProgram("unshare")) return false;
  qtest::TempDir d;
  return inTmpfs(d.path(), "size=64k", "true").status == 0;
}

TEST(LineFileConditions, ReadOnlyFileForAnOrdinaryUserIs75) {
  if (const auto why = qtest::whyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
  qtest::TempDir d;
  // Nobody may add files here, but not remove or replace root's.
  ASSERT_EQ(chmod(d.path().c_str(), 01777), 0);
  qtest::writeFile(d.file("JOB.CFG"), kOld);
  ASSERT_EQ(chmod(d.file("JOB.CFG").c_str(), 0444), 0);
  RunResult r = runProbe(d.path(), {"openr", "1", "JOB.CFG", "close", "1", "openw", "1", "JOB.CFG",
                                    "write", "1", "x", "close", "1"},
                         true);
  EXPECT_EQ(r.out, "ok\nok\nerror 75\nerror 52\nok\n") << r.err;
  EXPECT_EQ(qtest::readFile(d.file("JOB.CFG")), kOld);

  qtest::writeFile(d.file("SECRET.CFG"), kOld);
  ASSERT_EQ(chmod(d.file("SECRET.CFG").c_str(), 0000), 0);
  r = runProbe(d.path(), {"openr", "1", "SECRET.CFG"}, true);
  EXPECT_EQ(r.out, "error 75\n") << "reading not allowed";

  qtest::makeDir(d.file("CLOSED"));  // root's, 0755
  r = runProbe(d.path(), {"openw", "1", "CLOSED\\NEW.CFG"}, true);
  EXPECT_EQ(r.out, "error 75\n") << "creating in a directory that refuses it";
  EXPECT_TRUE(std::filesystem::is_empty(d.file("CLOSED")));
}

TEST(LineFileConditions, WritableFileInAClosedDirectoryIsRewrittenInPlace) {
  if (const auto why = qtest::whyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
  qtest::TempDir d;  // 0755, root's: nobody cannot add a temporary file
  qtest::writeFile(d.file("JOB.CFG"), kOld + std::string(1000, 'q'));
  ASSERT_EQ(chown(d.file("JOB.CFG").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(d.file("JOB.CFG").c_str(), 0600), 0);
  RunResult r = runProbe(d.path(), {"openw", "1", "JOB.CFG", "write", "1", "1", "write", "1", "NEW", "close", "1"},
                         true);
  EXPECT_EQ(r.out, "ok\nok\nok\nok\n") << r.err;
  EXPECT_EQ(qtest::readFile(d.file("JOB.CFG")), "1\r\nNEW\r\n");
  struct stat st;
  ASSERT_EQ(stat(d.file("JOB.CFG").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(LineFileConditions, ReadOnlyFileSystemIs70AndKeepsTheFile) {
  if (!canMount()) GTEST_SKIP() << "needs root and unshare -m to mount a tmpfs";
  qtest::TempDir d;
  RunResult r = inTmpfs(d.path(), "size=64k",
                        "printf '7\\r\\nOLD\\r\\n93\\r\\n' > JOB.CFG && mount -o remount,ro . && "
                        "$P openw 1 JOB.CFG write 1 x close 1 openw 1 NEW.CFG openr 1 JOB.CFG readall 1 && "
                        "ls -a");
  EXPECT_EQ(r.out,
            "error 70\nerror 52\nok\nerror 70\nok\nline 37\nline 4f4c44\nline 3933\nerror 62\n"
            ".\n..\nJOB.CFG\n")
      << r.err;
}

TEST(LineFileConditions, FullDiskIs61AndKeepsTheOldContent) {
  if (!canMount()) GTEST_SKIP() << "needs root and unshare -m to mount a tmpfs";
  qtest::TempDir d;
  // A line longer than the 512-byte buffer makes the first pass fail inside
  // writeTextLine; short lines fail at the close.
  std::string filler = "printf '7\\r\\nOLD\\r\\n93\\r\\n' > JOB.CFG && ln JOB.CFG LINKED.CFG && "
                       "printf 'x\\r\\n' > OTHER.CFG && "
                       "(head -c 100000 /dev/zero > FILL 2>/dev/null; true) && ";
  std::string longLine(600, 'L');
  RunResult r = inTmpfs(d.path(), "size=64k",
                        filler + "$P openw 1 OTHER.CFG writen 1 3 " + longLine + " close 1 && "
                                 "$P openw 1 OTHER.CFG write 1 1 write 1 2 close 1 && "
                                 "$P openw 1 LINKED.CFG writen 1 200 " + longLine + " close 1 && "
                                 "cat JOB.CFG && cat OTHER.CFG && ls -a");
  EXPECT_EQ(r.out,
            "ok\nerror 61\nok\n"   // the buffer pass inside writeTextLine; the channel is free
            "ok\nok\nok\nerror 61\n"  // three short lines: at the close
            "ok\nok\nerror 61\n"      // in place (two names): no room for the content
            "7\r\nOLD\r\n93\r\nx\r\n.\n..\nFILL\nJOB.CFG\nLINKED.CFG\nOTHER.CFG\n")
      << r.err;
}

TEST(LineFileConditions, RunOnAFullDiskEndsWith61AndNamesWhatItDidNotRead) {
  if (!canMount()) GTEST_SKIP() << "needs root and unshare -m to mount a tmpfs";
  qtest::TempDir d;
  // The command fills the disk: its record fails, the old lines stay, and
  // the later job files are named, never read.
  RunResult r = inTmpfs(d.path(), "size=64k",
                        "printf '1\\r\\nhead -c 100000 /dev/zero > FILL 2>/dev/null; :\\r\\n0\\r\\n' > A.JOB && "
                        "printf '1\\r\\ntouch B.RAN\\r\\n0\\r\\n' > B.JOB && cp B.JOB C.JOB && cp B.JOB D.JOB && "
                        "cp B.JOB E.JOB && cp B.JOB F.JOB && \"$Q\" A.JOB B.JOB C.JOB D.JOB E.JOB F.JOB; echo status=$?; ls");
  const std::string command = "head -c 100000 /dev/zero > FILL 2>/dev/null; :";
  EXPECT_OUTPUT(r.out, qtest::header() + qtest::reading("A.JOB") + qtest::running(command) + qtest::completed("A.JOB") +
                           qtest::generalError(61) +
                           causeOf(d.file("A.JOB"), ErrorCode::DiskFull).withHostError(ENOSPC) +
                           qtest::notReached("B.JOB, C.JOB, D.JOB, E.JOB, F.JOB") +
                           "status=1\nA.JOB\nB.JOB\nC.JOB\nD.JOB\nE.JOB\nF.JOB\nFILL\n")
      << r.err;
}

TEST(LineFileConditions, FileHeldByAnotherRunIs70) {
  qtest::TempDir d;
  qtest::writeFile(d.file("JOB.CFG"), kOld);
  RunOptions o;
  o.cwd = d.path();
  o.env = {"P=" + probe()};
  RunResult r = qtest::runProgram(
      {"sh", "-c",
       "$P openr 1 JOB.CFG hold 1 read 1 close 1 touch HELD wait GO openw 1 JOB.CFG write 1 NEW close 1 "
       "release > a.out & "
       "$P wait HELD openr 1 JOB.CFG openw 1 JOB.CFG touch GO; wait; cat a.out; "
       "$P openr 1 JOB.CFG readall 1"},
      o);
  EXPECT_EQ(r.out,
            "ok\nerror 70\nerror 70\nok\n"              // the second run
            "ok\nok\nline 37\nok\nok\nok\nok\nok\nok\nok\n"  // the holder rewrites it
            "ok\nline 4e4557\nerror 62\n")
      << r.err;
}

TEST(LineFileConditions, KilledRewriteLeavesOldOrNewContent) {
  qtest::TempDir d;
  std::string line(100, 'N');
  std::string fresh;
  for (int i = 0; i < 20000; ++i) fresh += line + "\r\n";
  int sawOld = 0;
  for (int round = 0; round < 40; ++round) {
    qtest::writeFile(d.file("JOB.CFG"), kOld);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (chdir(d.path().c_str()) != 0) _exit(127);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      execl(probe().c_str(), "linefile", "openw", "1", "JOB.CFG", "writen", "1", "20000", line.c_str(), "close",
            "1", static_cast<char*>(nullptr));
      _exit(127);
    }
    usleep(static_cast<useconds_t>(round * 1500));  // the whole rewrite takes ~30 ms
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    std::string now = qtest::readFile(d.file("JOB.CFG"));
    ASSERT_TRUE(now == kOld || now == fresh) << "round " << round << ": " << now.size() << " bytes";
    if (now == kOld) ++sawOld;
    for (const auto& e : std::filesystem::directory_iterator(d.path()))
      if (e.path().filename() != "JOB.CFG") std::filesystem::remove(e.path());  // a killed run's leftover
  }
  EXPECT_GT(sawOld, 0) << "the earliest kill comes before the rename";
}

// What the record of a job file that was read meets, run by the utility:
// the file is asked whether it may be written rather than opened, so each
// condition that the open would meet must still give the open's code.
// How the run ends after the updating line: done, the write error, or the
// job skipped with 70; the last two with the line that says why.
enum class RecordEnd { Done, WriteError, Skipped };

struct RecordCase {
  const char* what;
  std::string command;
  mode_t mode;
  RecordEnd end;
  bool recorded;         // the job file holds the new lines
  bool secondName = false;  // a hard link OTHER beside it
  CauseOf why = {};         // the line that says why, of no subject yet
};

// What the run prints after the updating line, naming the job file in `d`.
qtest::Expected recordTail(const qtest::TempDir& d, const RecordCase& c) {
  switch (c.end) {
    case RecordEnd::Done: return qtest::done();
    case RecordEnd::WriteError: return qtest::writeError(c.why.about(d.file("J.JOB")));
    case RecordEnd::Skipped: return qtest::generalError(70) + c.why.about(d.file("J.JOB")) + qtest::done();
  }
  return {};
}

void expectRecord(const qtest::TempDir& d, const RecordCase& c, const RunResult& r) {
  EXPECT_OUTPUT(r.out, qtest::header() + qtest::reading("J.JOB") + qtest::running(c.command) +
                           qtest::completed("J.JOB") + recordTail(d, c))
      << c.what;
  const std::string recorded = qtest::jobText("1", c.command, qtest::todayText());
  EXPECT_EQ(qtest::readFile(d.file("J.JOB")) == recorded, c.recorded) << c.what;
  if (c.secondName) {
    EXPECT_EQ(qtest::readFile(d.file("OTHER")), qtest::readFile(d.file("J.JOB"))) << c.what << ": one file";
  }
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(d.path())) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  std::vector<std::string> names{"J.JOB"};
  if (c.secondName) names.push_back("OTHER");
  EXPECT_EQ(left, names) << c.what << ": no temporary file left";
}

TEST(LineFileConditions, RecordOfTheFileThatWasReadMeetsWhatItsOpenWould) {
  const bool root = geteuid() == 0;
  const RecordEnd readOnly = root ? RecordEnd::Done : RecordEnd::WriteError;
  const CauseOf cantWrite = causeOf({}, ErrorCode::PathFileAccessError).withHostError(EACCES).inStep(Step::RecordRun);
  // The job makes its own file a program and starts it: the file is busy.
  const std::string busy = "cat /bin/sleep > J.JOB && chmod 755 J.JOB && { ./J.JOB 2 >/dev/null 2>&1 & } && sleep 0.2";
  const RecordCase cases[] = {
      {"read-only file", "true", 0444, readOnly, root, false, cantWrite},
      {"executable file that is not running", "true", 0755, RecordEnd::Done, true},
      {"file that is a running program", busy, 0644, RecordEnd::Skipped, false, false,
       causeOf({}, ErrorCode::PermissionDenied, Cause::LockHeld).withHostError(ETXTBSY)},
      {"file with a second name", "true", 0644, RecordEnd::Done, true, true},
      {"read-only file with a second name", "true", 0444, readOnly, root, true, cantWrite},
  };
  for (const auto& c : cases) {
    qtest::TempDir d;
    qtest::writeFile(d.file("J.JOB"), qtest::jobText("1", c.command, "0"), c.mode);
    if (c.secondName) {
      ASSERT_EQ(link(d.file("J.JOB").c_str(), d.file("OTHER").c_str()), 0);
    }
    const RunResult r = qtest::runQuorvex({"J.JOB"}, {.cwd = d.path()});
    expectRecord(d, c, r);
    EXPECT_EQ(r.status, c.recorded ? 0 : 1) << c.what;
  }
}

TEST(LineFileConditions, RecordOfTheFileThatWasReadUnderRootOnlyConditions) {
  // Attributes that only root can set, a file system made read-only by the
  // job, and another user's files.
  if (!canMount()) GTEST_SKIP() << "needs root and unshare -m to mount a tmpfs";
  if (const auto why = qtest::whyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
  {
    qtest::TempDir probeDir;
    qtest::writeFile(probeDir.file("A"), "");
    if (qtest::runProgram({"chattr", "+a", probeDir.file("A")}).status != 0)
      GTEST_SKIP() << "chattr cannot set attributes in " << qtest::tempRoot();
    qtest::runProgram({"chattr", "-a", probeDir.file("A")});
  }
  for (const char* attribute : {"+i", "+a"}) {  // immutable, append-only: 75
    qtest::TempDir d;
    const RecordCase c{attribute, "true", 0644, RecordEnd::WriteError, false, false,
                       causeOf({}, ErrorCode::PathFileAccessError).withHostError(EPERM).inStep(Step::RecordRun)};
    qtest::writeFile(d.file("J.JOB"), qtest::jobText("1", c.command, "0"));
    ASSERT_EQ(qtest::runProgram({"chattr", attribute, d.file("J.JOB")}).status, 0);
    const RunResult r = qtest::runQuorvex({"J.JOB"}, {.cwd = d.path()});
    qtest::runProgram({"chattr", std::string("-") + (attribute + 1), d.file("J.JOB")});
    expectRecord(d, c, r);
    EXPECT_EQ(r.status, 1) << attribute;
  }

  // Nobody's job files: read-only, 75; in root's directory, which takes no
  // temporary file of nobody's, rewritten in place.
  for (const bool ownDirectory : {true, false}) {
    qtest::TempDir d;
    const RecordCase c{ownDirectory ? "read-only for nobody" : "in a directory closed to nobody",
                       "true",
                       static_cast<mode_t>(ownDirectory ? 0444 : 0600),
                       ownDirectory ? RecordEnd::WriteError : RecordEnd::Done,
                       !ownDirectory,
                       false,
                       causeOf({}, ErrorCode::PathFileAccessError).withHostError(EACCES).inStep(Step::RecordRun)};
    qtest::writeFile(d.file("J.JOB"), qtest::jobText("1", c.command, "0"), c.mode);
    ASSERT_EQ(chown(d.file("J.JOB").c_str(), 65534, 65534), 0);
    if (ownDirectory) {
      ASSERT_EQ(chown(d.path().c_str(), 65534, 65534), 0);
    }
    const RunResult r = qtest::runQuorvex({"J.JOB"}, {.cwd = d.path(), .prefix = qtest::asNobody()});
    expectRecord(d, c, r);
  }

  // The job remounts its file system read-only: 70, the file as it was,
  // and the run ends there, naming the job files it did not read.
  qtest::TempDir d;
  RunResult r = inTmpfs(d.path(), "size=64k",
                        "printf '1\\r\\nmount -o remount,ro .\\r\\n0\\r\\n' > J.JOB && \"$Q\" J.JOB B.JOB C.JOB; "
                        "echo status=$?; ls -a; cat J.JOB");
  EXPECT_OUTPUT(r.out, qtest::header() + qtest::reading("J.JOB") + qtest::running("mount -o remount,ro .") +
                           qtest::completed("J.JOB") + qtest::generalError(70) +
                           causeOf(d.file("J.JOB"), ErrorCode::PermissionDenied, Cause::ReadOnlyFileSystem) +
                           qtest::notReached("B.JOB, C.JOB") + "status=1\n.\n..\nJ.JOB\n" +
                           qtest::jobText("1", "mount -o remount,ro .", "0"))
      << r.err;
}

TEST(LineFileConditions, FileThatNeverEndsALineEndsTheRunWith5) {
  // A link to /dev/zero (NULs without end, each dropped) and a sparse file
  // of 2 GiB: the read gives up after a mebibyte, as for an over-long line.
  qtest::TempDir d;
  ASSERT_EQ(symlink("/dev/zero", d.file("ZERO.JOB").c_str()), 0);
  qtest::writeFile(d.file("SPARSE.JOB"), "");
  ASSERT_EQ(truncate(d.file("SPARSE.JOB").c_str(), off_t{2} << 30), 0);
  for (const char* name : {"ZERO.JOB", "SPARSE.JOB"}) {
    RunResult r = qtest::runQuorvex({name}, {.cwd = d.path(), .timeout_seconds = 30});
    EXPECT_OUTPUT(r.out, qtest::header() + qtest::reading(name) + qtest::generalError(5) +
                             causeOf(d.file(name), ErrorCode::IllegalFunctionCall, Cause::LineTooLong))
        << name;
    EXPECT_EQ(r.status, 1) << name;
  }
}

}  // namespace
