// Job files on a file system whose calls fail on demand (faultfs, a small
// FUSE file system of the tests, mounted in a private mount namespace): a
// close that fails, a directory flush that fails after the rename, a refused
// write or flush of the temporary file, a slow in-place rewrite that a
// signal interrupts, a flush after a rewrite in place that fails, the
// directory flushes a record makes, and a directory listing that fails
// midway. Last, faultfs itself: a stalled call, and a mount by an ordinary
// user.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <initializer_list>
#include <regex>
#include <sstream>

#include "e2e/stream_text.h"
#include "support/fuse_mount.h"
#include "support/harness.h"

namespace {

using namespace qtest;

class FaultyFileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = whyNoFaultFs();
    if (!why.empty()) GTEST_SKIP() << why;
    makeDir(dir.file("src"));
    makeDir(dir.file("mnt"));
  }

  // Runs `script` in the faultfs mount of src/ with the faults given (words
  // separated by spaces); the script sees the utility as $Q and the probe as
  // $P.
  RunResult onFaultFs(const std::string& faults, const std::string& script) {
    std::vector<std::string> options;
    std::istringstream words(faults);
    for (std::string word; words >> word;) options.push_back(word);
    FaultFsRun r = runOnFaultFs({.dir = dir.path(), .options = options}, script);
    mounted = r.mounted;
    if (r.timedOut) ADD_FAILURE() << "the script outlived its time on faultfs:\n" << r.run.err;
    return r.run;
  }

  std::string src(const std::string& name) const { return dir.file("src/" + name); }
  // The names in src/, sorted or in the directory's own order.
  std::vector<std::string> entries(bool sorted = true) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.file("src")))
      names.push_back(entry.path().filename().string());
    if (sorted) std::sort(names.begin(), names.end());
    return names;
  }

  TempDir dir;
  bool mounted = true;
};

#define SKIP_UNLESS_MOUNTED(r) \
  if (!mounted) GTEST_SKIP() << "faultfs could not be mounted: " << (r).err

TEST_F(FaultyFileSystem, FailingCloseAfterReadingIsDeviceIoError) {
  writeFile(src("JOB.CFG"), jobText("365", "echo never", todayText()));  // not due
  RunResult r = onFaultFs("flush=EIO", "$Q JOB.CFG; echo status=$?");
  SKIP_UNLESS_MOUNTED(r);
  EXPECT_OUTPUT(r.out, header() + reading("JOB.CFG") + generalError(57) +
                           causeOf(dir.file("mnt/JOB.CFG"), ErrorCode::DeviceIoError).withHostError(EIO) +
                           "status=1\n")
      << r.err;
}

TEST_F(FaultyFileSystem, CloseFailingWithAnErrnoTheCLibraryHasNoWordsForIsNamedByItsNumber) {
  // A FUSE daemon may answer any errno up to 511; the C library has words
  // for fewer than 134 of them. The close after the reading, in a run and in
  // a check, and the close of the record's temporary file.
  struct Case {
    const char* what;
    const char* fault;
    const char* script;
    Expected out;
  } cases[] = {
      {"a run", "flush=200", "$Q JOB.CFG; echo status=$?",
       header() + reading("JOB.CFG") +
           writeError(causeOf(dir.file("mnt/JOB.CFG"), ErrorCode::PathFileAccessError).withHostError(200)) +
           "status=1\n"},
      {"a check", "flush=200", "$Q --check JOB.CFG; echo status=$?",
       checkHeader() + reading("JOB.CFG") + cannotWrite() +
           causeOf(dir.file("mnt/JOB.CFG"), ErrorCode::PathFileAccessError).withHostError(200) + done() +
           "status=1\n"},
      {"the record", "flush=511:.quorvex-", "$Q DUE.CFG; echo status=$?; ls -a",
       header() + reading("DUE.CFG") + running("true") + completed("DUE.CFG") +
           writeError(causeOf(dir.file("mnt/DUE.CFG"), ErrorCode::PathFileAccessError)
                          .withHostError(511)
                          .inStep(Step::RecordRun)) +
           "status=1\n.\n..\nDUE.CFG\nJOB.CFG\n"},
  };
  writeFile(src("JOB.CFG"), jobText("365", "echo never", todayText()));  // not due
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(src("DUE.CFG"), jobText("1", "true", "0"));
    RunResult r = onFaultFs(c.fault, c.script);
    SKIP_UNLESS_MOUNTED(r);
    EXPECT_OUTPUT(r.out, c.out) << r.err;
  }
  EXPECT_EQ(readFile(src("DUE.CFG")), jobText("1", "true", "0"));
}

TEST_F(FaultyFileSystem, FailingCloseInsideTheHandlerIsTheFatalReport) {
  // 62, then the handler's close fails: the report, and under it the job
  // files the run did not read.
  writeFile(src("TWO.CFG"), "1\r\necho two lines\r\n");
  RunResult r = onFaultFs("flush=EIO", "$Q TWO.CFG LATER.CFG LAST.CFG; echo status=$?");
  SKIP_UNLESS_MOUNTED(r);
  const std::string before = header() + reading("TWO.CFG") +
                             "\r\nDevice I/O error in line 0 of module QUORVEX2 at address ";
  ASSERT_EQ(r.out.substr(0, before.size()), before) << r.err;
  EXPECT_TRUE(std::regex_match(r.out.substr(before.size()),
                               std::regex("[0-9A-F]{4}:[0-9A-F]{4}\r\n \xE2\x96\xA0 Not reached: LATER.CFG, "
                                          "LAST.CFG.\r\nstatus=1\n")))
      << r.out;
}

}  // namespace

namespace {

const std::string kOld = "7\r\nOLD COMMAND WITH A LONG TAIL " + std::string(100, 'T') + "\r\n93\r\n";

// A script in which the probe does `steps` with its signals caught and gets
// SIGTERM 0.3 s in; it prints the status the probe ends with.
std::string terminatedMidway(const std::string& steps) {
  return "$P signals " + steps + " > /dev/null & p=$!; sleep 0.3; kill -TERM $p; wait $p; echo status=$?";
}

TEST_F(FaultyFileSystem, DirectoryFlushFailingAfterTheRenameLeavesTheRecordStanding) {
  writeFile(src("J.JOB"), jobText("1", "true", "0"));
  RunResult r = onFaultFs("fsyncdir=EIO", "$Q J.JOB; echo status=$?; ls -a");
  SKIP_UNLESS_MOUNTED(r);
  EXPECT_EQ(r.out, header() + reading("J.JOB") + running("true") + completed("J.JOB") + done() +
                       "status=0\n.\n..\nJ.JOB\n")
      << r.err;
  EXPECT_EQ(readFile(src("J.JOB")), jobText("1", "true", todayText()));
}

TEST_F(FaultyFileSystem, RefusedWriteOrFlushOfTheTemporaryFileIsNoRewriteInPlace) {
  struct Case {
    const char* fault;
    int hostError;
  } cases[] = {
      {"write=EACCES:.quorvex-", EACCES}, {"fsync=EPERM:.quorvex-", EPERM}, {"flush=EACCES:.quorvex-", EACCES}};
  for (const auto& [fault, hostError] : cases) {
    writeFile(src("J.JOB"), jobText("1", "true", "0"));
    RunResult r = onFaultFs(fault, "$Q J.JOB; echo status=$?; ls -a");
    SKIP_UNLESS_MOUNTED(r);
    EXPECT_OUTPUT(r.out, header() + reading("J.JOB") + running("true") + completed("J.JOB") +
                             writeError(causeOf(dir.file("mnt/J.JOB"), ErrorCode::PathFileAccessError)
                                            .withHostError(hostError)
                                            .inStep(Step::RecordRun)) +
                             "status=1\n.\n..\nJ.JOB\n")
        << fault << "\n" << r.err;
    EXPECT_EQ(readFile(src("J.JOB")), jobText("1", "true", "0")) << fault;
  }
}

TEST_F(FaultyFileSystem, BreakDuringARewriteInPlaceComesAfterTheCut) {
  // The temporary file is refused, so the job file is rewritten in place;
  // each write to it takes long enough for SIGTERM to come in the middle.
  writeFile(src("JOB.CFG"), kOld);
  RunResult r = onFaultFs("create=EACCES:.quorvex- delay-write=800:JOB.CFG",
                          terminatedMidway("openw 1 JOB.CFG write 1 A write 1 B close 1"));
  SKIP_UNLESS_MOUNTED(r);
  EXPECT_EQ(r.out, "status=143\n") << r.err;
  EXPECT_EQ(readFile(src("JOB.CFG")), "A\r\nB\r\n");
}

TEST_F(FaultyFileSystem, BreakRightAfterTheTemporaryFileIsMadeRemovesIt) {
  writeFile(src("JOB.CFG"), kOld);
  RunResult r =
      onFaultFs("delay-create=600:.quorvex-", terminatedMidway("openw 1 JOB.CFG write 1 A close 1") + "; ls -a");
  SKIP_UNLESS_MOUNTED(r);
  EXPECT_EQ(r.out, "status=143\n.\n..\nJOB.CFG\n") << r.err;
  EXPECT_EQ(readFile(src("JOB.CFG")), kOld);
}

TEST_F(FaultyFileSystem, TemporaryFileThatCannotTakeTheModeLeavesNothingOpen) {
  writeFile(src("JOB.CFG"), kOld);
  RunResult r = onFaultFs("chmod=EPERM:.quorvex-", "$P openw 1 JOB.CFG fds JOB.CFG closeall fds JOB.CFG; ls -a");
  SKIP_UNLESS_MOUNTED(r);
  EXPECT_EQ(r.out, "error 75\nfds 0\nok\nfds 0\n.\n..\nJOB.CFG\n") << r.err;
  EXPECT_EQ(readFile(src("JOB.CFG")), kOld);
}

TEST_F(FaultyFileSystem, NoDescriptorForListingADirectoryIsTheOpensOwnCode) {
  // The directory's entry differs in case from the name, so it must be
  // listed, and listing finds no descriptor: 53 for reading, 67 for writing,
  // not a missing directory.
  std::filesystem::create_directory(src("jobs"));
  writeFile(src("jobs/daily.job"), kOld);
  for (const char* error : {"EMFILE", "ENFILE"}) {
    RunResult r = onFaultFs(std::string("opendir=") + error, "$P openr 1 JOBS/DAILY.JOB openw 1 JOBS/DAILY.JOB");
    SKIP_UNLESS_MOUNTED(r);
    EXPECT_EQ(r.out, "error 53\nerror 67\n") << error << "\n" << r.err;
  }
  EXPECT_EQ(readFile(src("jobs/daily.job")), kOld);
}

}  // namespace

namespace {

// The lines of faultfs's log whose call is one of `ops`, in their order.
std::vector<std::string> loggedCalls(const std::string& log, std::initializer_list<std::string> ops) {
  std::vector<std::string> calls;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    for (const auto& op : ops)
      if (line.rfind(op + " ", 0) == 0) calls.push_back(line);
  return calls;
}

TEST_F(FaultyFileSystem, FlushFailingAfterARewriteInPlaceIsTheDisksIoError) {
  // With a second name the job file is rewritten in place, not replaced; the
  // new lines are written, and the flush that should bring them to the disk
  // fails: 57, as a failing read or write of a disk file.
  writeFile(src("J.JOB"), jobText("1", "true", "0"));
  ASSERT_EQ(link(src("J.JOB").c_str(), src("K.JOB").c_str()), 0);
  struct stat before;
  ASSERT_EQ(stat(src("J.JOB").c_str(), &before), 0);
  RunResult r = onFaultFs("fsync=EIO:J.JOB", "$Q J.JOB; echo status=$?");
  SKIP_UNLESS_MOUNTED(r);
  EXPECT_OUTPUT(r.out, header() + reading("J.JOB") + running("true") + completed("J.JOB") + generalError(57) +
                           causeOf(dir.file("mnt/J.JOB"), ErrorCode::DeviceIoError).withHostError(EIO) +
                           "status=1\n")
      << r.err;
  struct stat after;
  ASSERT_EQ(stat(src("J.JOB").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "rewritten in place";
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(readFile(src("J.JOB")), jobText("1", "true", todayText()));
  EXPECT_EQ(readFile(src("K.JOB")), jobText("1", "true", todayText()));
}

TEST_F(FaultyFileSystem, RecordAtAnEmptyNameIsLinkedInWhereARenameTakesNoFlags) {
  // faultfs refuses a rename with RENAME_NOREPLACE, as daemons without it
  // do: the new file is linked to the name, where nothing may stand either,
  // and its temporary name removed.
  writeFile(src("A.JOB"), jobText("1", "rm A.JOB", "0"));
  const std::string log = dir.file("fs.log");
  RunResult r = onFaultFs("log=" + log, "$Q A.JOB; echo status=$?");
  SKIP_UNLESS_MOUNTED(r);
  EXPECT_EQ(r.out, header() + reading("A.JOB") + running("rm A.JOB") + completed("A.JOB") + done() + "status=0\n")
      << r.err;
  EXPECT_EQ(readFile(src("A.JOB")), jobText("1", "rm A.JOB", todayText()));
  EXPECT_EQ(entries(), (std::vector<std::string>{"A.JOB"})) << "a temporary file left";
  EXPECT_NE(readFile(log).find("\nlink /.A.JOB.quorvex-"), std::string::npos) << readFile(log);
}

TEST_F(FaultyFileSystem, EveryRecordFlushesItsDirectoryOnceAfterItsRename) {
  const std::vector<std::vector<std::string>> runs = {{"A.JOB"}, {"A.JOB", "B.JOB"}};
  for (const auto& jobs : runs) {
    std::string names, expected = header(), wanted;
    for (const auto& job : jobs) {
      writeFile(src(job), jobText("1", "true", "0"));
      names += " " + job;
      expected += reading(job) + running("true") + completed(job);
      wanted += "rename onto /" + job + "\nfsyncdir /\n";
    }
    const std::string log = dir.file("fs.log");
    std::filesystem::remove(log);
    RunResult r = onFaultFs("log=" + log, "$Q" + names + "; echo status=$?");
    SKIP_UNLESS_MOUNTED(r);
    EXPECT_EQ(r.out, expected + done() + "status=0\n") << r.err;
    // Each record's rename of its temporary file onto the job file, then one
    // flush of the directory; nothing else flushes it.
    std::string seen;
    std::size_t flushes = 0;
    for (const auto& call : loggedCalls(readFile(log), {"rename", "fsyncdir"})) {
      seen += std::regex_replace(call, std::regex("^rename /\\S+ "), "rename onto ") + "\n";
      flushes += call.rfind("fsyncdir ", 0) == 0;
    }
    EXPECT_EQ(seen, wanted) << names;
    EXPECT_EQ(flushes, jobs.size()) << names;
  }
}

TEST_F(FaultyFileSystem, ListingThatFailsMidwayIsTheOpensOwnError) {
  // DAILY.JOB matches both the job file and a look-alike differing in case
  // only. The directory is listed to match it in any case: listed whole, the
  // name is ambiguous (64, the job skipped); a listing that fails after the
  // job file but before the look-alike must not be taken for the whole
  // directory, where the job file alone would match: it is the open's own
  // error, 57 for a failing read of the disk, and the job is not run.
  for (int i = 0; i < 8; ++i) writeFile(src("f" + std::to_string(i)), "");
  writeFile(src("daily.job"), "");
  writeFile(src("Daily.job"), "");
  // faultfs lists in the source directory's order, which on a hashed
  // directory comes from the names: whichever of the two comes first is the
  // job file, the other the look-alike.
  const std::vector<std::string> order = entries(false);
  const auto daily = std::find(order.begin(), order.end(), "daily.job");
  const auto lookAlike = std::find(order.begin(), order.end(), "Daily.job");
  const bool dailyFirst = daily < lookAlike;
  const std::string job = dailyFirst ? "daily.job" : "Daily.job";
  const std::string other = dailyFirst ? "Daily.job" : "daily.job";
  const std::size_t given = static_cast<std::size_t>(std::min(daily, lookAlike) - order.begin()) + 1;
  const std::vector<std::string> sorted = entries();
  const std::string jobLines = jobText("1", "echo ran > RAN", "0");
  const std::string otherLines = jobText("1", "echo other > RAN", "0");
  writeFile(src(job), jobLines);
  writeFile(src(other), otherLines);

  // What the mount lists: "." and "..", then the source's entries, all of
  // them or those up to the job file, and then the failure.
  std::string whole = ".\n..\n", upToTheJob = ".\n..\n";
  for (std::size_t i = 0; i < order.size(); ++i) {
    whole += order[i] + "\n";
    if (i < given) upToTheJob += order[i] + "\n";
  }
  struct Case {
    std::string faults;
    std::string listed;
    bool listingFails;
    Expected out;
  };
  const Case cases[] = {
      // Neither is found at the name: the name says which job file.
      {"", whole, false,
       header() + reading("DAILY.JOB") + generalError(64) +
           causeOf("DAILY.JOB", ErrorCode::BadFileName, Cause::NameAmbiguous).withDetail("Daily.job, daily.job") +
           done() + "status=1\n"},
      {"readdir=EIO:" + std::to_string(given), upToTheJob, true,
       header() + reading("DAILY.JOB") + generalError(57) +
           causeOf("DAILY.JOB", ErrorCode::DeviceIoError).withHostError(EIO) + "status=1\n"},
  };
  for (const Case& c : cases) {
    RunResult r = onFaultFs(c.faults, "ls -f; echo listed=$?; $Q DAILY.JOB; echo status=$?");
    SKIP_UNLESS_MOUNTED(r);
    const std::size_t end = r.out.find("listed=");
    ASSERT_NE(end, std::string::npos) << r.out;
    EXPECT_EQ(r.out.substr(0, end), c.listed) << c.faults;
    EXPECT_EQ(r.out.compare(end, 9, "listed=0\n") != 0, c.listingFails) << c.faults << "\n" << r.err;
    const std::string run = r.out.substr(r.out.find('\n', end) + 1);
    EXPECT_OUTPUT(run, c.out) << c.faults << " (the job file is " << job << ", " << given << " entries given)\n"
                          << r.err;
    // Nothing run, nothing recorded, nothing added.
    EXPECT_EQ(readFile(src(job)), jobLines) << c.faults;
    EXPECT_EQ(readFile(src(other)), otherLines) << c.faults;
    std::vector<std::string> now = entries(), added;
    std::set_difference(now.begin(), now.end(), sorted.begin(), sorted.end(), std::back_inserter(added));
    EXPECT_EQ(added, std::vector<std::string>{}) << c.faults;
    // The next case starts from the same directory.
    for (const auto& name : added) std::filesystem::remove(src(name));
    writeFile(src(job), jobLines);
  }
}

TEST_F(FaultyFileSystem, StalledCallHoldsItsCallerUntilFaultFsIsStopped) {
  // What the tests that a call is never made rest on: a stalled call does
  // not come back (the script is stopped at its time limit), a call on
  // other names does.
  std::filesystem::create_directory(src("sub"));
  writeFile(src("sub/F"), "text\n");
  struct Case {
    std::string stall;
    std::string command;
    std::string shown;  // what the command prints when let through
  };
  const Case cases[] = {
      {"stall-getattr=F", "stat -c %s sub/F", "5\n"},  // the lookup of the name
      {"stall-open=F", "cat sub/F", "text\n"},
      {"stall-read=F", "cat sub/F", "text\n"},
      {"stall-opendir=sub", "ls sub", "F\n"},
      {"stall-readdir=sub", "ls sub", "F\n"},
      {"stall-getattr", "stat -c %s sub/F", "5\n"},    // every name
  };
  for (const Case& c : cases) {
    for (const bool stalled : {true, false}) {
      // The same stall on a name the command never uses lets it through.
      const std::string option = stalled ? c.stall : c.stall.substr(0, c.stall.find('=')) + "=NONE";
      FaultFsRun r = runOnFaultFs({.dir = dir.path(), .options = {option}, .limitSeconds = stalled ? 1 : 20},
                                  "echo before; " + c.command + "; echo after");
      if (!r.mounted) GTEST_SKIP() << "faultfs could not be mounted: " << r.run.err;
      EXPECT_EQ(r.timedOut, stalled) << option << ": " << c.command << "\n" << r.run.out << r.run.err;
      if (stalled)
        EXPECT_EQ(r.run.out.substr(0, 7), "before\n") << option;
      else
        EXPECT_EQ(r.run.out, "before\n" + c.shown + "after\n") << option << "\n" << r.run.err;
    }
  }
}

TEST_F(FaultyFileSystem, AnotherUserMountsItThroughFusermount) {
  // nobody mounts faultfs over a directory of its own, claiming that root
  // owns the mount's root; root sees the claim, and the kernel's table the
  // mount made for nobody. The /dev/fuse and fuse.conf that let it are the
  // namespace's own.
  if (const auto why = whyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
  if (!haveProgram("fusermount3")) GTEST_SKIP() << "fusermount3 is not installed";
  if (!std::filesystem::exists("/etc/fuse.conf"))
    GTEST_SKIP() << "no /etc/fuse.conf to put one allowing allow_other over";
  for (const char* name : {"src", "mnt"}) {
    ASSERT_EQ(chown(dir.file(name).c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(dir.file(name).c_str(), 0700), 0);
  }
  writeFile(src("hello"), "hello\n");
  ASSERT_EQ(chown(src("hello").c_str(), 65534, 65534), 0);
  struct stat devBefore;
  ASSERT_EQ(stat("/dev/fuse", &devBefore), 0);
  const std::string confBefore = readFile("/etc/fuse.conf");

  FaultFsRun r = runOnFaultFs({.dir = dir.path(), .options = {"claim=/=0:0:0755"}, .as = asNobody(),
                               .openFuse = true},
                              "stat -c '%u:%g %A' \"$M\"; cat \"$M/hello\"; "
                              "awk -v m=\"$M\" '$5 == m' /proc/self/mountinfo");
  ASSERT_TRUE(r.mounted) << r.run.err;
  std::istringstream lines(r.run.out);
  std::string owner, hello, mountLine;
  std::getline(lines, owner);
  std::getline(lines, hello);
  std::getline(lines, mountLine);
  EXPECT_EQ(owner, "0:0 drwxr-xr-x") << r.run.out << r.run.err;
  EXPECT_EQ(hello, "hello") << "root reads through nobody's mount";
  EXPECT_NE(mountLine.find(" - fuse faultfs "), std::string::npos) << mountLine;
  EXPECT_TRUE(std::regex_search(mountLine, std::regex("[ ,]user_id=65534(,|$)"))) << mountLine;
  EXPECT_TRUE(std::regex_search(mountLine, std::regex("[ ,]allow_other(,|$)"))) << mountLine;

  // Outside the namespace: the directory as it is, the real files as they were.
  struct stat mnt, devAfter;
  ASSERT_EQ(stat(dir.file("mnt").c_str(), &mnt), 0);
  EXPECT_EQ(mnt.st_uid, 65534u);
  EXPECT_EQ(mnt.st_mode & 07777, 0700u);
  ASSERT_EQ(stat("/dev/fuse", &devAfter), 0);
  EXPECT_EQ(devAfter.st_mode, devBefore.st_mode);
  EXPECT_EQ(devAfter.st_rdev, devBefore.st_rdev);
  EXPECT_EQ(readFile("/etc/fuse.conf"), confBefore);
}

}  // namespace
