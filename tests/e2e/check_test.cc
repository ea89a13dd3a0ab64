// quorvex --check: every job file read as a run would read it, each reported
// with what a run would do, and nothing changed, locked or run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "e2e/job_dir.h"
#include "e2e/stream_text.h"
#include "support/child_process.h"
#include "support/fuse_mount.h"
#include "support/harness.h"

namespace {

using namespace qtest;

class Check : public JobDirTest {
 protected:
  RunResult check(std::vector<std::string> names, const char* date = kJune15,
                  std::vector<std::string> env = {}) {
    names.insert(names.begin(), "--check");
    return quorvexOn(names, date, std::move(env));
  }
};

TEST_F(Check, DueAndNotDueJobsWithTheirNextDay) {
  job("DAILY.JOB", "1", "echo ran > DAILY", "165");
  job("WEEKLY.JOB", "7", "echo ran > WEEKLY", "166");
  job("NEVER.JOB", "0", "echo ran > NEVER", "0");
  job("SHELL.JOB", "1", "", "0");
  job("YEARLY.JOB", "365", "echo ran > YEARLY", "200");
  auto r = check({"daily.job", "weekly.job", "never.job", "shell.job", "yearly.job"});
  // Under each outcome, what was read; the files are readable by all.
  EXPECT_EQ(r.out, checkHeader() + reading("DAILY.JOB") + dueNow("echo ran > DAILY") +
                       facts({"every day, last run on day 165", kReadableByAll}) + reading("WEEKLY.JOB") +
                       notDueUntil(173, "2026-06-22") + facts({"every 7 days, last run on day 166", kReadableByAll}) +
                       reading("NEVER.JOB") + dueNow("echo ran > NEVER") +
                       facts({"at every start, never run yet", kReadableByAll}) + reading("SHELL.JOB") +
                       dueNow("the interpreter, for interactive use") +
                       facts({"every day, never run yet", kReadableByAll}) + reading("YEARLY.JOB") + neverDue() +
                       facts({"every 365 days, last run on day 200", kReadableByAll}) + done());
  EXPECT_EQ(r.status, 0);
  for (const char* mark : {"DAILY", "WEEKLY", "NEVER", "YEARLY"}) EXPECT_FALSE(exists(mark)) << mark;
}

TEST_F(Check, NextDayByTheRunsOwnRuleAcrossTheYearEnd) {
  struct Case {
    const char* today;
    std::string interval, last;
    int day;
    std::string date;  // empty: not due on any day of the coming year
    std::string read;  // what the check says it read
  } cases[] = {
      {"2026-12-30 12:00:00", "7", "362", 4, "2027-01-04", "every 7 days, last run on day 362"},  // 362 - 365 + 7
      {"2026-12-31 12:00:00", "30", "365", 30, "2027-01-30", "every 30 days, last run on day 365"},
      {"2027-12-30 12:00:00", "7", "362", 4, "2028-01-04", "every 7 days, last run on day 362"},
      {"2028-02-28 12:00:00", "1", "59", 60, "2028-02-29", "every day, last run on day 59"},  // the leap day
      {"2028-02-29 12:00:00", "1", "60", 61, "2028-03-01", "every day, last run on day 60"},
      {"2026-06-15 12:00:00", "364", "166", 165, "2027-06-14", "every 364 days, last run on day 166"},
      // A last day is carried into the next year only while it is above
      // today's number, so from 365 days on a job never becomes due again.
      {"2026-06-15 12:00:00", "365", "166", 0, "", "every 365 days, last run on day 166"},
      {"2026-06-15 12:00:00", "366", "166", 0, "", "every 366 days, last run on day 166"},
      {"2026-06-15 12:00:00", "7", "200", 0, "", "every 7 days, last run on day 200"},  // 200 - 365 + 7 = -158: due now
  };
  for (const auto& c : cases) {
    job("Y.JOB", c.interval, "true", c.last);
    auto r = check({"Y.JOB"}, c.today);
    std::string outcome = c.date.empty() ? neverDue() : notDueUntil(c.day, c.date);
    if (c.last == "200") outcome = dueNow("true");
    // An interval of 366 days or more is a warning of its own.
    const std::string warning =
        c.interval == "366"
            ? line({kSquare + "Y.JOB: the interval line \"366\" is read as 366: never due again once it has run."})
            : "";
    EXPECT_EQ(r.out, checkHeader() + reading("Y.JOB") + warning + outcome + facts({c.read, kReadableByAll}) + done())
        << c.today << " interval " << c.interval << " last " << c.last;
    EXPECT_EQ(r.status, warning.empty() ? 0 : 1);
  }
}

TEST_F(Check, CommonErrorsWithWhyARunWouldMeetThem) {
  const std::string longCommand(125, 'x');
  writeFile(dir.file("MIXED.JOB"), "1\r\necho mixed\n0\n");
  job("LONG.JOB", "1", longCommand, "0");
  job("BIG.JOB", "1E400", "true", "0");
  job("MARK.JOB", "1", "true", "40000%");
  job("daily.cfg", "1", "true", "0");
  job("DAILY.CFG", "1", "true", "0");
  makeDir(dir.file("FOLDER.JOB"));
  struct Case {
    std::string name, shown;
    Expected lines;
  } cases[] = {
      {"mixed.job", "MIXED.JOB",
       generalError(62) + causeOf(dir.file("MIXED.JOB"), ErrorCode::InputPastEndOfFile, Cause::TooFewLines)
                              .withDetail(kLoneLf)},
      {"long.job", "LONG.JOB",
       generalError(5) +
           causeOf(dir.file("LONG.JOB"), ErrorCode::IllegalFunctionCall, Cause::CommandTooLong).withDetail("125")},
      {"big.job", "BIG.JOB",
       generalError(6) + causeOf(dir.file("BIG.JOB"), ErrorCode::Overflow, Cause::IntervalLine)},
      {"mark.job", "MARK.JOB",
       generalError(13) + causeOf(dir.file("MARK.JOB"), ErrorCode::TypeMismatch, Cause::LastDayLine)},
      {"daily.cfg", "DAILY.CFG",
       generalError(64) +
           causeOf("DAILY.CFG", ErrorCode::BadFileName, Cause::NameAmbiguous).withDetail("DAILY.CFG, daily.cfg")},
      // A plus is a character like any other: the name is looked for.
      {"a+b.job", "A+B.JOB",
       notFound("A+B.JOB") + causeOf(dir.file("A+B.JOB"), ErrorCode::FileNotFound, Cause::FileMissing)},
      {"ab:c.job", "AB:C.JOB",
       generalError(64) + causeOf("AB:C.JOB", ErrorCode::BadFileName, Cause::NameRefusedCharacter)},
      {"*.job", "*.JOB", generalError(64) + causeOf("*.JOB", ErrorCode::BadFileName, Cause::NameWildcard)},
      {"lpt1:x", "LPT1:X",
       generalError(68) + causeOf("LPT1:X", ErrorCode::DeviceUnavailable, Cause::NameDevice)},
      {"d:x.job", "D:X.JOB",
       generalError(68) + causeOf("D:X.JOB", ErrorCode::DeviceUnavailable, Cause::NameOtherDrive)},
      {"missing.job", "MISSING.JOB",
       notFound("MISSING.JOB") + causeOf(dir.file("MISSING.JOB"), ErrorCode::FileNotFound, Cause::FileMissing)},
      {"nodir/x.job", "NODIR/X.JOB",
       generalError(76) + causeOf(dir.file("NODIR/X.JOB"), ErrorCode::PathNotFound)},
      {"folder.job", "FOLDER.JOB",
       cannotWrite() + causeOf(dir.file("FOLDER.JOB"), ErrorCode::PathFileAccessError, Cause::IsDirectory)},
  };
  for (const auto& c : cases) {
    auto r = check({c.name});
    EXPECT_OUTPUT(r.out, checkHeader() + reading(c.shown) + c.lines + done()) << c.name;
    EXPECT_EQ(r.status, 1) << c.name;
  }
}

TEST_F(Check, InterpreterThatTheRunCouldNotStart) {
  job("J.JOB", "1", "echo ran > MARK", "0");
  writeFile(dir.file("notexec"), "#!/bin/sh\n", 0644);
  writeFile(dir.file("planted"), "#!/bin/sh\n", 0755);
  struct Case {
    std::string comspec, why;
  } cases[] = {
      {"/nonexistent/sh", "/nonexistent/sh: No such file or directory"},
      {dir.file("notexec"), dir.file("notexec") + ": Permission denied"},
      {dir.path(), dir.path() + ": Permission denied"},
      {"nosuchshell", "nosuchshell: not found on PATH"},
      {"planted", "planted: not found on PATH"},  // the current directory is not searched
  };
  for (const auto& c : cases) {
    auto r = check({"J.JOB"}, kJune15, {"COMSPEC=" + c.comspec});
    EXPECT_OUTPUT(r.out, checkHeader() + reading("J.JOB") + generalError(5) +
                             causeOf(dir.file("J.JOB"), ErrorCode::IllegalFunctionCall, Cause::InterpreterFailed)
                                 .withDetail(c.why) +
                             done())
        << c.comspec;
    EXPECT_EQ(r.status, 1);
    // The run meets the same error.
    auto run = quorvexOn({"J.JOB"}, kJune15, {"COMSPEC=" + c.comspec});
    EXPECT_NE(run.out.find(generalError(5)), std::string::npos) << c.comspec;
  }
  EXPECT_EQ(check({"J.JOB"}, kJune15, {"COMSPEC=/bin/sh"}).status, 0);
  EXPECT_FALSE(exists("MARK"));
}

TEST_F(Check, DueJobFileTheRunCouldNotRecord) {
  if (const auto why = whyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
  // Root's job file, readable by all and writable by root alone, run by
  // nobody. No faked date: the job is due on any day, and the date library
  // cannot share its state with another user.
  job("RO.JOB", "1", "echo ran", "0");
  chmod(dir.file("RO.JOB").c_str(), 0444);
  auto r = runQuorvex({"--check", "RO.JOB"}, {.cwd = dir.path(), .prefix = asNobody()});
  EXPECT_OUTPUT(r.out, checkHeader() + reading("RO.JOB") + cannotWrite() +
                           causeOf(dir.file("RO.JOB"), ErrorCode::PathFileAccessError, Cause::CannotRecord) +
                           done());
  EXPECT_EQ(r.status, 1);
  // What the run does with it: the command runs, the record fails.
  r = runQuorvex({"RO.JOB"}, {.cwd = dir.path(), .prefix = asNobody()});
  EXPECT_OUTPUT(r.out, header() + reading("RO.JOB") + running("echo ran") + "ran\n" + completed("RO.JOB") +
                           writeError(causeOf(dir.file("RO.JOB"), ErrorCode::PathFileAccessError)
                                          .withHostError(EACCES)
                                          .inStep(Step::RecordRun)));
}

TEST_F(Check, DueJobOnAReadOnlyFileSystem) {
  if (getuid() != 0 || !haveProgram("unshare")) GTEST_SKIP() << "needs root and unshare -m to mount a tmpfs";
  const std::string setup = "mount -t tmpfs -o size=64k tmpfs " + dir.path() + " && cd " + dir.path() +
                            " && printf '1\\r\\necho ran > MARK\\r\\n0\\r\\n' > DUE.JOB"
                            " && printf '7\\r\\ntrue\\r\\n 166\\r\\n' > LATER.JOB && mount -o remount,ro . && ";
  auto r = runProgram({"unshare", "-m", "sh", "-c", setup + "\"$Q\" --check DUE.JOB LATER.JOB"},
                      {.env = {"Q=" + quorvexPath()}, .faketime = kJune15});
  EXPECT_OUTPUT(r.out, checkHeader() + reading("DUE.JOB") + generalError(70) +
                           causeOf(dir.file("DUE.JOB"), ErrorCode::PermissionDenied, Cause::ReadOnlyFileSystem) +
                           reading("LATER.JOB") + notDueUntil(173, "2026-06-22") +
                           facts({"every 7 days, last run on day 166", kReadableByAll}) + done())
      << r.err;
  EXPECT_EQ(r.status, 1);
}

TEST_F(Check, JobFilesOthersCouldChangeAreRefusedDueOrNot) {
  // A run refuses such a job when it is due; a check says so of every one.
  job("LATER.JOB", "7", "echo ran > MARK", "166");
  chmod(dir.file("LATER.JOB").c_str(), 0666);
  ASSERT_EQ(mkfifo(dir.file("PIPE.JOB").c_str(), 0600), 0);
  chmod(dir.file("PIPE.JOB").c_str(), 0622);
  makeDir(dir.file("OPEN"), 0777);
  job("OPEN/DUE.JOB", "1", "echo ran > MARK", "0");
  auto r = check({"LATER.JOB", "PIPE.JOB", "OPEN/DUE.JOB"});
  EXPECT_OUTPUT(r.out, checkHeader() + reading("LATER.JOB") + generalError(70) +
                           causeOf(dir.file("LATER.JOB"), ErrorCode::PermissionDenied, Cause::OthersCanChange)
                               .withDetail("the job file is writable by every user") +
                           reading("PIPE.JOB") + generalError(70) +
                           causeOf(dir.file("PIPE.JOB"), ErrorCode::PermissionDenied, Cause::OthersCanChange)
                               .withDetail("the job file is writable by every user") +
                           reading("OPEN/DUE.JOB") + generalError(70) +
                           causeOf(dir.file("OPEN/DUE.JOB"), ErrorCode::PermissionDenied, Cause::OthersCanChange)
                               .withDetail("directory " + dir.file("OPEN") + " is writable by every user") +
                           done());
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(exists("MARK"));

  // A file that others could change cannot end the run with a failure of
  // its own either: its reading's 62 is the refusal, as for a run.
  writeFile(dir.file("TWO.JOB"), "1\r\necho ran > MARK\r\n", 0666);
  r = check({"TWO.JOB"});
  EXPECT_OUTPUT(r.out, checkHeader() + reading("TWO.JOB") + generalError(70) +
                           causeOf(dir.file("TWO.JOB"), ErrorCode::PermissionDenied, Cause::OthersCanChange)
                               .withDetail("the job file is writable by every user") +
                           done());
  chmod(dir.file("TWO.JOB").c_str(), 0644);
  r = check({"TWO.JOB"});
  EXPECT_OUTPUT(r.out, checkHeader() + reading("TWO.JOB") + generalError(62) +
                           causeOf(dir.file("TWO.JOB"), ErrorCode::InputPastEndOfFile, Cause::TooFewLines) + done());
}

TEST_F(Check, JobFileLockedByAnotherProcessIsReportedAndLeftHeld) {
  if (!haveProgram("flock")) GTEST_SKIP() << "flock is not installed";
  job("DAILY.JOB", "1", "echo ran > MARK", "0");
  job("LATER.JOB", "1", "true", "0");
  const pid_t holder = startProgram({"flock", "-x", "DAILY.JOB", "sh", "-c", "touch HELD; sleep 60"},
                                    {.cwd = dir.path()});
  for (int i = 0; i < 200 && !exists("HELD"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_TRUE(exists("HELD"));

  auto r = check({"DAILY.JOB", "LATER.JOB"});
  EXPECT_OUTPUT(r.out, checkHeader() + reading("DAILY.JOB") + generalError(70) +
                           causeOf(dir.file("DAILY.JOB"), ErrorCode::PermissionDenied, Cause::LockHeld)
                               .withDetail("held by process " + std::to_string(holder)) +
                           reading("LATER.JOB") + dueNow("true") + facts({"every day, never run yet", kReadableByAll}) +
                           done());
  EXPECT_EQ(r.status, 1);
  // The holder still holds it: a run meets it as before.
  auto run = quorvexOn({"DAILY.JOB"});
  EXPECT_OUTPUT(run.out, header() + reading("DAILY.JOB") + generalError(70) +
                             causeOf(dir.file("DAILY.JOB"), ErrorCode::PermissionDenied, Cause::LockHeld) + done());
  killProgram(holder, SIGKILL);
  waitProgram(holder);
  EXPECT_FALSE(exists("MARK"));
  EXPECT_EQ(readFile(dir.file("DAILY.JOB")), jobText("1", "echo ran > MARK", "0"));
}

TEST_F(Check, LockWhoseTakerLetItsDescriptorGoStillCounts) {
  // The lock's taker forks and closes its own descriptor: the kernel's
  // table still names the taker, which no longer has the file open, while
  // its child holds the lock. A run meets the lock all the same, and so
  // does the check.
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  job("J.JOB", "1", "echo ran > RAN", "0");
  const pid_t taker = startProgram(
      {"/usr/bin/python3", "-c",
       "import fcntl, os, time\n"
       "f = os.open('J.JOB', os.O_RDONLY)\n"
       "fcntl.flock(f, fcntl.LOCK_EX)\n"
       "if os.fork() == 0:\n"
       "    time.sleep(30)\n"
       "    os._exit(0)\n"
       "os.close(f)\n"
       "open('HELD', 'w').close()\n"
       "time.sleep(30)\n"},
      {.cwd = dir.path()});
  for (int i = 0; i < 500 && !exists("HELD"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(exists("HELD"));
  auto r = check({"J.JOB"});
  EXPECT_OUTPUT(r.out, checkHeader() + reading("J.JOB") + generalError(70) +
                           causeOf(dir.file("J.JOB"), ErrorCode::PermissionDenied, Cause::LockHeld) + done());
  EXPECT_EQ(r.status, 1);
  auto run = quorvexOn({"J.JOB"});
  EXPECT_OUTPUT(run.out, header() + reading("J.JOB") + generalError(70) +
                             causeOf(dir.file("J.JOB"), ErrorCode::PermissionDenied, Cause::LockHeld) + done());
  EXPECT_FALSE(exists("RAN"));
  runProgram({"pkill", "-KILL", "-f", "fcntl.flock"});
  waitProgram(taker);
}

TEST_F(Check, HolderWithAFileWhoseFileSystemStallsIsNamedWithoutWaiting) {
  // The holder of the job file's lock also has a file open on a FUSE file
  // system whose every attribute call on it stalls. Looking at the
  // holder's files must never wait on their file systems.
  const std::string why = whyNoFaultFs();
  if (!why.empty()) GTEST_SKIP() << why;
  if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  job("J.JOB", "1", "echo ran > RAN", "0");
  makeDir(dir.file("src"));
  makeDir(dir.file("mnt"));
  writeFile(dir.file("src/plain.txt"), "x");
  FaultFsMount mount{.dir = dir.path(),
                     .options = {"stall-getattr", "stall-from=" + dir.file("HELD")},
                     .limitSeconds = 20,
                     .env = {"D=" + dir.path()}};
  // The holder opens its file and locks the job file; from then on every
  // attribute call of the mount stalls.
  const auto run = runOnFaultFs(mount,
      "cd \"$D\" || exit; /usr/bin/python3 -c \"\n"
      "import fcntl, os, time\n"
      "f = os.open('mnt/plain.txt', os.O_RDONLY)\n"
      "j = os.open('J.JOB', os.O_RDONLY)\n"
      "fcntl.flock(j, fcntl.LOCK_EX)\n"
      "open('HELD', 'w').close()\n"
      "time.sleep(30)\n"
      "\" & holder=$!; i=0;"
      " while [ ! -e HELD ] && kill -0 $holder 2>/dev/null && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done;"
      " [ -e HELD ] || { echo 'the holder did not take the lock'; kill -KILL $holder; exit 1; };"
      // The check in the background, given 10 seconds; one still there
      // then is shown where it waits in the kernel, and ended.
      " \"$Q\" --check J.JOB & q=$!; i=0;"
      " while kill -0 $q 2>/dev/null && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); done;"
      " if kill -0 $q 2>/dev/null; then echo \"still running, waiting in $(cat /proc/$q/wchan)\";"
      " cat /proc/$q/stack; kill -KILL $q; fi; wait $q; echo status=$?; echo holder=$holder; kill -KILL $holder;"
      // The mount answers again, for its unmount.
      " rm -f HELD");
  if (!run.mounted) GTEST_SKIP() << "faultfs could not be mounted: " << run.run.err;
  // The check ends on its own within 10 seconds ("status=1", not the
  // timeout's); what the mount does once it is over is no matter here.
  const std::string& out = run.run.out;
  const std::size_t at = out.find("holder=");
  ASSERT_NE(at, std::string::npos) << out << run.run.err;
  std::string holder = out.substr(at + 7);
  holder.pop_back();
  EXPECT_OUTPUT(out.substr(0, at), checkHeader() + reading("J.JOB") + generalError(70) +
                                       causeOf(dir.file("J.JOB"), ErrorCode::PermissionDenied, Cause::LockHeld)
                                           .withDetail("held by process " + holder) +
                                       done() + "status=1\n")
      << run.run.err;
}

TEST_F(Check, LockOnABtrfsSubvolumeIsFoundAndNoOtherFilesIs) {
  // Each btrfs subvolume has a device of its own for stat and numbers its
  // inodes afresh, while the kernel's table of locks shows the file
  // system's one device: J.JOB in a subvolume and K.JOB beside it have the
  // same numbers there. A lock whose holder cannot be seen (its taker, a
  // child that locked the descriptor its shell holds, is gone) may be on
  // the file, so it counts: L.JOB in the subvolume.
  if (getuid() != 0 || !haveProgram("unshare") || !haveProgram("mkfs.btrfs") || !haveProgram("flock"))
    GTEST_SKIP() << "needs root, unshare -m, mkfs.btrfs and flock to lock a file on a btrfs image";
  const std::string script =
      "truncate -s 128M img && mkfs.btrfs -q img >/dev/null 2>&1 && mkdir mnt &&"
      " { mount -o loop img mnt 2>/dev/null || exit 3; } && cd mnt &&"
      " btrfs subvolume create sub >/dev/null &&"
      " printf '1\\r\\ntrue\\r\\n0\\r\\n' > sub/J.JOB && printf '1\\r\\ntrue\\r\\n0\\r\\n' > K.JOB &&"
      " printf '1\\r\\ntrue\\r\\n0\\r\\n' > sub/L.JOB &&"
      " stat -c '%i' sub/J.JOB K.JOB | uniq | wc -l > ../inodes &&"
      " { \"$P\" openr 1 sub/J.JOB hold 1 touch ../HELD sleep 30000 >/dev/null & holder=$!; } &&"
      " { sh -c 'flock -x 9 && touch ../UNSEEN && exec sleep 30000' 9<sub/L.JOB & unseen=$!; } &&"
      " while [ ! -e ../HELD ] || [ ! -e ../UNSEEN ]; do sleep 0.05; done && echo $holder > ../holder &&"
      " \"$Q\" --check sub/j.job k.job sub/l.job; status=$?; kill $holder $unseen; exit $status";
  auto r = runProgram({"unshare", "-m", "sh", "-c", script},
                      {.cwd = dir.path(), .env = {"Q=" + quorvexPath(), "P=" + toolPath("linefile")}});
  if (r.status == 3) GTEST_SKIP() << "a loop device cannot be mounted here";
  ASSERT_TRUE(exists("holder")) << r.out << r.err;
  EXPECT_EQ(readFile(dir.file("inodes")), "1\n") << "the two files were to have one inode number";
  std::string holder = readFile(dir.file("holder"));
  holder.pop_back();
  EXPECT_OUTPUT(r.out, checkHeader() + reading("SUB/J.JOB") + generalError(70) +
                           causeOf(dir.file("mnt/sub/J.JOB"), ErrorCode::PermissionDenied, Cause::LockHeld)
                               .withDetail("held by process " + holder) +
                           reading("K.JOB") +
                           dueNow("true") + facts({"every day, never run yet", kReadableByAll}) + reading("SUB/L.JOB") +
                           generalError(70) +
                           causeOf(dir.file("mnt/sub/L.JOB"), ErrorCode::PermissionDenied, Cause::LockHeld) + done());
  EXPECT_EQ(r.status, 1);
}

TEST_F(Check, FifoIsNotOpenedForReading) {
  ASSERT_EQ(mkfifo(dir.file("PIPE.JOB").c_str(), 0600), 0);
  job("LATER.JOB", "1", "true", "0");
  // A writer waits for a reader; a check must neither let it in nor take
  // what it writes.
  const pid_t writer =
      startProgram({"sh", "-c", "printf '1\\r\\necho from the pipe\\r\\n0\\r\\n' > PIPE.JOB; touch WRITTEN"},
                   {.cwd = dir.path()});
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto r = check({"PIPE.JOB", "LATER.JOB"});
  EXPECT_EQ(r.out, checkHeader() + reading("PIPE.JOB") + line({kSquare + "A FIFO: read when a writer opens it."}) +
                       reading("LATER.JOB") + dueNow("true") + facts({"every day, never run yet", kReadableByAll}) +
                       done());
  EXPECT_EQ(r.status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_FALSE(exists("WRITTEN")) << "the writer was let in";
  // Everything the writer writes is still there for the run.
  auto run = runQuorvex({"PIPE.JOB"}, {.cwd = dir.path(), .faketime = kJune15, .timeout_seconds = 10});
  EXPECT_NE(run.out.find(running("echo from the pipe")), std::string::npos) << run.out;
  EXPECT_EQ(waitProgram(writer), 0);
}

TEST_F(Check, DeviceIsNotRead) {
  // A terminal would lose the keys typed on it; /dev/zero would be read for
  // ever. Neither is read.
  auto r = check({"/dev/zero", "/dev/null"});
  const std::string device = line({kSquare + "A device: read only when a run reaches it."});
  EXPECT_EQ(r.out, checkHeader() + reading("/DEV/ZERO") + device + reading("/DEV/NULL") + device + done());
  EXPECT_EQ(r.status, 0);
}

TEST_F(Check, AllTenNamesAreReportedEvenWhenTheFirstFails) {
  // 62 ends a run at its first job file; a check goes on to the tenth.
  writeFile(dir.file("J1.JOB"), "1\r\necho x\r\n");
  std::vector<std::string> names{"J1.JOB"};
  // The eleventh is said to be left out before the first is read.
  Expected expected = checkHeader() + line({kSquare + "Only ten job files a run: J11.JOB left out."}) +
                      reading("J1.JOB") + generalError(62) +
                      causeOf(dir.file("J1.JOB"), ErrorCode::InputPastEndOfFile, Cause::TooFewLines);
  for (int i = 2; i <= 11; ++i) {
    const std::string name = "J" + std::to_string(i) + ".JOB";
    names.push_back(name);
    if (i == 11) break;  // the eleventh is never looked at
    if (i % 3 == 0) {
      expected += reading(name) + notFound(name) + causeOf(dir.file(name), ErrorCode::FileNotFound, Cause::FileMissing);
      continue;
    }
    job(name, "1", "echo " + std::to_string(i) + " > MARK", "0");
    expected += reading(name) + dueNow("echo " + std::to_string(i) + " > MARK") +
                facts({"every day, never run yet", kReadableByAll});
  }
  job("J11.JOB", "1", "echo 11 > MARK", "0");
  auto r = check(names);
  EXPECT_OUTPUT(r.out, expected + done());
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(exists("MARK"));
}

TEST_F(Check, NoNamesIsTheUsageText) {
  for (const std::vector<std::string>& words : {std::vector<std::string>{}, {"", " "}}) {
    auto r = check(words);
    EXPECT_EQ(r.out, checkHeader() + usage());
    EXPECT_EQ(r.status, 0);
  }
  // Byte for byte and only as the first word: anything else is a job file.
  job("--CHECK", "1", "echo ran > MARK", "0");
  for (const std::vector<std::string>& words : {std::vector<std::string>{"--CHECK"}, {"--check "}}) {
    auto r = quorvexOn(words);
    EXPECT_EQ(r.out.substr(0, header().size()), header()) << words[0];
  }
  auto r = quorvexOn({"--CHECK", "--check"});
  EXPECT_EQ(r.out.find(checkHeader()), std::string::npos);
}

// Everything a check could change, as stat shows it (not the access time,
// which reading may update), and the names in the directory.
struct Snapshot {
  std::map<std::string, std::string> files;  // name -> content, mode, owner, mtime, ctime

  bool operator==(const Snapshot&) const = default;
};

std::string stateOf(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "gone";
  std::string state = std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + " " +
                      std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                      std::to_string(st.st_mtim.tv_nsec) + " " + std::to_string(st.st_ctim.tv_sec) + "." +
                      std::to_string(st.st_ctim.tv_nsec);
  if (S_ISREG(st.st_mode)) state += " " + readFile(path);
  return state;
}

Snapshot snapshot(const std::string& dir) {
  Snapshot s;
  // The directory's own times change with any entry made and removed again.
  s.files["."] = stateOf(dir);
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    s.files[entry.path().filename().string()] = stateOf(entry.path().string());
  return s;
}

TEST_F(Check, ChangesNothing) {
  job("DUE.JOB", "1", "echo ran > MARK", "0");
  job("EMPTY.JOB", "1", "", "0");
  job("LATER.JOB", "7", "echo ran > MARK", "166");
  job("LONG.JOB", "1", "echo ran > MARK; " + std::string(120, '#'), "0");
  writeFile(dir.file("FOUR.JOB"), "1\r\necho ran > MARK\r\n0\r\nfourth line\r\n");
  writeFile(dir.file("TWO.JOB"), "1\r\necho ran > MARK\r\n");
  ASSERT_EQ(symlink("DUE.JOB", dir.file("LINK.JOB").c_str()), 0);
  const Snapshot before = snapshot(dir.path());
  // The entries' times tick by at least this between now and the check.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  auto r = check({"DUE.JOB", "EMPTY.JOB", "LATER.JOB", "LONG.JOB", "FOUR.JOB", "TWO.JOB", "LINK.JOB"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_EQ(snapshot(dir.path()), before) << "a file, its times or the directory's entries changed";
  EXPECT_FALSE(exists("MARK"));
}

TEST_F(Check, RunStartedWithACheckNeverMeets70) {
  // A check takes no lock, not even for a moment: a run that opens the job
  // file at the same instant always gets it. Each round starts a run and
  // several checks of the same due job file together.
  constexpr int kRounds = 100;
  constexpr int kChecks = 6;
  const auto env = fakeTimeEnv(kJune15);
  for (int round = 0; round < kRounds; ++round) {
    job("SHARED.JOB", "1", "true", "0");
    StartGate gate;
    std::vector<pid_t> checks;
    for (int i = 0; i < kChecks; ++i)
      checks.push_back(startProgram({quorvexPath(), "--check", "SHARED.JOB"},
                                    {.cwd = dir.path(), .env = env, .gate = &gate}));
    const std::string out = dir.file("run.out");
    const pid_t run = startProgram({quorvexPath(), "SHARED.JOB"},
                                   {.cwd = dir.path(), .env = env, .out_path = out, .gate = &gate});
    gate.open();
    EXPECT_EQ(waitProgram(run), 0) << "round " << round << ":\n" << readFile(out);
    for (pid_t pid : checks) waitProgram(pid);
    EXPECT_EQ(readFile(out).find(generalError(70)), std::string::npos) << "round " << round;
    EXPECT_EQ(readFile(dir.file("SHARED.JOB")), jobText("1", "true", " 166")) << "round " << round;
  }
}

}  // namespace
