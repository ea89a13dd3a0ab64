// Job files on a file system whose calls fail on demand (faultfs, a small
// FUSE file system of the tests, mounted in a private mount namespace): a
// close that fails, a directory flush that fails after the rename, a refused
// write or flush of the temporary file, and a slow in-place rewrite that a
// signal interrupts.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

#include "e2e/stream_text.h"
#include "support/harness.h"

namespace {

using namespace qtest;

std::string faultfs() { return toolPath("faultfs"); }

// Why faultfs cannot be mounted here, or "" when it can be tried.
std::string whyNoFaultFs() {
  if (getuid() != 0) return "needs root to mount a FUSE file system";
  if (!haveProgram("unshare") || !haveProgram("mountpoint")) return "needs unshare and mountpoint";
  if (!std::filesystem::exists(faultfs())) return "faultfs was not built (libfuse3-dev missing)";
  if (access("/dev/fuse", R_OK | W_OK) != 0) return "no /dev/fuse";
  return "";
}

class FaultyFileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string why = whyNoFaultFs();
    if (!why.empty()) GTEST_SKIP() << why;
    makeDir(dir.file("src"));
    makeDir(dir.file("mnt"));
  }

  // Runs `script` in the faultfs mount of src/ with the faults given; the
  // script sees the utility as $Q and the probe as $P. What it prints comes
  // after a first line "mounted".
  RunResult onFaultFs(const std::string& faults, const std::string& script) {
    const std::string wrapped =
        "\"$F\" src mnt " + faults + " 2>fs.err & fs=$!; i=0; "
        "while ! mountpoint -q mnt; do i=$((i+1)); [ $i -gt 250 ] && exit 99; sleep 0.02; done; "
        "echo mounted; cd mnt && { " + script + "; }; cd ..; umount mnt; wait $fs";
    RunResult r = runProgram({"unshare", "-m", "sh", "-c", wrapped},
                             {.cwd = dir.path(),
                              .env = {"F=" + faultfs(), "Q=" + quorvexPath(), "P=" + toolPath("linefile")}});
    if (r.out.rfind("mounted\n", 0) != 0) {
      mounted = false;
      return r;
    }
    r.out.erase(0, 8);
    return r;
  }

  std::string src(const std::string& name) const { return dir.file("src/" + name); }

  TempDir dir;
  bool mounted = true;
};

#define SKIP_UNLESS_MOUNTED(r) \
  if (!mounted) GTEST_SKIP() << "faultfs could not be mounted: " << (r).err

TEST_F(FaultyFileSystem, FailingCloseAfterReadingIsDeviceIoError) {
  writeFile(src("JOB.CFG"), jobText("365", "echo never", todayText()));  // not due
  RunResult r = onFaultFs("flush=EIO", "$Q JOB.CFG; echo status=$?");
  SKIP_UNLESS_MOUNTED(r);
  EXPECT_EQ(r.out, header() + reading("JOB.CFG") + generalError(57) + "status=1\n") << r.err;
}

TEST_F(FaultyFileSystem, FailingCloseInsideTheHandlerIsTheFatalReport) {
  writeFile(src("TWO.CFG"), "1\r\necho two lines\r\n");  // 62, then the handler's close fails
  RunResult r = onFaultFs("flush=EIO", "$Q TWO.CFG; echo status=$?");
  SKIP_UNLESS_MOUNTED(r);
  const std::string before = header() + reading("TWO.CFG") +
                             "\r\nDevice I/O error in line 0 of module QUORVEX2 at address ";
  ASSERT_EQ(r.out.substr(0, before.size()), before) << r.err;
  EXPECT_TRUE(std::regex_match(r.out.substr(before.size()), std::regex("[0-9A-F]{4}:[0-9A-F]{4}\r\nstatus=1\n")))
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
  for (const char* fault : {"write=EACCES:.quorvex-", "fsync=EPERM:.quorvex-", "flush=EACCES:.quorvex-"}) {
    writeFile(src("J.JOB"), jobText("1", "true", "0"));
    RunResult r = onFaultFs(fault, "$Q J.JOB; echo status=$?; ls -a");
    SKIP_UNLESS_MOUNTED(r);
    EXPECT_EQ(r.out, header() + reading("J.JOB") + running("true") + completed("J.JOB") + writeError() +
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
