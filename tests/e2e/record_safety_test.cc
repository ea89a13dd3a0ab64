// What keeps a job file safe while it is read and rewritten: no descriptor
// of it reaches a job's command, a file replaced between open and lock is
// read anew, and no temporary file outlives a failed or interrupted rewrite.
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <thread>

#include "e2e/stream_text.h"
#include "support/child_process.h"
#include "support/harness.h"

namespace {

using namespace qtest;

const std::string kOld = "7\r\nOLD COMMAND\r\n93\r\n";

std::string probe() { return toolPath("linefile"); }

std::set<std::string> entriesOf(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

std::string deviceAndInode(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return "missing";
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

TEST(RecordSafety, CommandInheritsNoDescriptorOfTheJobFileOrItsDirectory) {
  if (fakeTimeLibrary().empty()) GTEST_SKIP() << "the faketime library is not installed";
  TempDir d;
  // The shell of the command prints device and inode of every descriptor it
  // inherited (the harness's own pipes among them).
  const std::string command = "for f in /proc/$$/fd/*; do stat -L -c '%d:%i' \"$f\"; done 2>/dev/null; true";
  writeFile(d.file("FD.JOB"), jobText("1", command, "0"));
  const std::string job = deviceAndInode(d.file("FD.JOB"));
  const std::string dir = deviceAndInode(d.path());
  RunResult r = runQuorvex({"FD.JOB"}, {.cwd = d.path(), .faketime = "2026-06-15 12:00:00"});
  ASSERT_EQ(r.status, 0) << r.out;
  std::istringstream lines(r.out);
  int seen = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line.find(':') == std::string::npos || line[0] < '0' || line[0] > '9') continue;
    ++seen;
    EXPECT_NE(line, job) << "the job file reaches its command";
    EXPECT_NE(line, dir) << "the job file's directory reaches its command";
  }
  EXPECT_GE(seen, 3) << "standard input, output and error at least:\n" << r.out;
}

TEST(RecordSafety, FileReplacedBetweenOpenAndLockIsOpenedAgain) {
  // The first open finds the old file, then (paused before its lock) the
  // name gets a new file: the lines read are the new file's.
  TempDir d;
  writeFile(d.file("JOB.CFG"), kOld);
  writeFile(d.file("NEW"), "NEW\r\n");
  RunResult r = runProgram(
      {"sh", "-c",
       "$P pauselock OPENED GO openr 1 JOB.CFG read 1 close 1 > a.out & "
       "$P wait OPENED > /dev/null; mv NEW JOB.CFG; touch GO; wait; cat a.out"},
      {.cwd = d.path(), .env = {"P=" + probe()}});
  EXPECT_EQ(r.out, "ok\nok\nline 4e4557\nok\n") << r.err;
}

// A tmpfs of 64 KiB in a private mount namespace on `dir`, filled up; the
// script sees the probe as $P.
RunResult onFullDisk(const std::string& dir, const std::string& script) {
  return runProgram({"unshare", "-m", "sh", "-c",
                     "mount -t tmpfs -o size=64k tmpfs " + dir + " && cd " + dir +
                         " && printf '7\\r\\nOLD\\r\\n93\\r\\n' > JOB.CFG && "
                         "(head -c 100000 /dev/zero > FILL 2>/dev/null; true) && " + script},
                    {.cwd = dir, .env = {"P=" + probe()}});
}

TEST(RecordSafety, FullDiskLeavesNoTemporaryFileBehind) {
  if (getuid() != 0 || !haveProgram("unshare")) GTEST_SKIP() << "needs root and unshare -m to mount a tmpfs";
  TempDir d;
  const std::string longLine(600, 'L');  // more than the 512-byte buffer
  // Listed by the same process straight after the failing step, before
  // anything else could sweep: in writeTextLine, and at the close.
  RunResult r = onFullDisk(d.path(), "$P openw 1 JOB.CFG writen 1 3 " + longLine + " ls && "
                                     "$P openw 1 JOB.CFG write 1 x close 1 ls && cat JOB.CFG");
  if (r.out.rfind("ok\n", 0) != 0) GTEST_SKIP() << "cannot mount a tmpfs here: " << r.err;
  EXPECT_EQ(r.out,
            "ok\nerror 61\nFILL\nJOB.CFG\nok\n"
            "ok\nok\nerror 61\nFILL\nJOB.CFG\nok\n7\r\nOLD\r\n93\r\n")
      << r.err;
}

TEST(RecordSafety, BreakSignalRemovesTheTemporaryFile) {
  // Also where the temporary file's whole path is longer than any path the
  // kernel takes: the break removes it by its name in its directory.
  TempDir top;
  std::string deep;
  while (top.path().size() + deep.size() + 230 < 4096 - 12) deep += std::string(200, 'd') + "/";
  deep += std::string(4096 - 12 - top.path().size() - deep.size() - 2, 'e');
  makeDir(top.file(deep));
  ASSERT_GE((top.file(deep) + "/.JOB.CFG.quorvex-XXXXXX").size(), 4096u);
  ASSERT_LT((top.file(deep) + "/JOB.CFG").size(), 4096u);
  for (const std::string& where : {std::string(), deep}) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      TempDir d, marks;
      const std::string dir = where.empty() ? d.path() : top.file(where);
      const std::string name = where.empty() ? "JOB.CFG" : where + "/JOB.CFG";
      writeFile(dir + "/JOB.CFG", kOld);
      pid_t pid = startProgram({probe(), "signals", "openw", "1", name, "write", "1", "NEW", "touch",
                                marks.file("READY"), "sleep", "20000"},
                               {.cwd = where.empty() ? d.path() : top.path()});
      for (int i = 0; i < 2000 && !std::filesystem::exists(marks.file("READY")); ++i) usleep(5000);
      ASSERT_EQ(entriesOf(dir).size(), 2u) << "the temporary file beside the job file";
      killProgram(pid, sig);
      EXPECT_EQ(waitProgram(pid), 128 + sig) << strsignal(sig);
      EXPECT_EQ(entriesOf(dir), (std::set<std::string>{"JOB.CFG"})) << strsignal(sig) << " " << where.size();
      EXPECT_EQ(readFile(dir + "/JOB.CFG"), kOld) << strsignal(sig);
    }
  }
}

TEST(RecordSafety, GroupThatCannotBeKeptMeansARewriteInPlace) {
  // Nobody's job file of group root, in nobody's directory: nobody, in no
  // group, may make a new file there but cannot give it group root.
  if (geteuid() != 0 || !haveProgram("setpriv")) GTEST_SKIP() << "needs root and setpriv to run as nobody";
  TempDir d;
  ASSERT_EQ(chown(d.path().c_str(), 65534, 65534), 0);
  writeFile(d.file("G.JOB"), jobText("1", "true", "0"));
  ASSERT_EQ(chown(d.file("G.JOB").c_str(), 65534, 0), 0);
  ASSERT_EQ(chmod(d.file("G.JOB").c_str(), 0644), 0);
  RunResult r = runQuorvex({"G.JOB"}, {.cwd = d.path(),
                                       .prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(readFile(d.file("G.JOB")), jobText("1", "true", todayText()));
  struct stat st;
  ASSERT_EQ(stat(d.file("G.JOB").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 0u) << "the group stays";
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(entriesOf(d.path()), std::set<std::string>{"G.JOB"});
}

TEST(RecordSafety, FileGivenTheNameJustBeforeARewriteInPlaceIsNeverWritten) {
  // A job file with a second name is rewritten in place. The run stops
  // just before it opens the file at the name for that, and the name is
  // given another file meanwhile: what is opened is checked to be the file
  // that was read, so the other file keeps its bytes, the job is skipped
  // and the run goes on.
  TempDir d;
  writeFile(d.file("J.JOB"), jobText("1", "true", "0"), 0600);
  ASSERT_EQ(link(d.file("J.JOB").c_str(), d.file("SECOND").c_str()), 0);
  writeFile(d.file("LATER.JOB"), jobText("1", "true", todayText()));
  RunResult r = runProgram(
      {"sh", "-c",
       "\"$PAUSING\" before-record-open READY GO J.JOB LATER.JOB > out & "
       "i=0; until [ -e READY ] || [ $i -gt 1000 ]; do sleep 0.01; i=$((i+1)); done; "
       "mv J.JOB READ; printf 'another file\\n' > J.JOB; touch GO; wait $!; echo status=$?; cat out"},
      {.cwd = d.path(), .env = {"PAUSING=" + toolPath("pausing")}});
  EXPECT_OUTPUT(r.out, "status=1\n" + header() + reading("J.JOB") + running("true") + completed("J.JOB") +
                           generalError(70) +
                           causeOf(d.file("J.JOB"), ErrorCode::PermissionDenied, Cause::KeepsBeingReplaced) +
                           reading("LATER.JOB") + notDue() + done())
      << r.err;
  EXPECT_EQ(readFile(d.file("J.JOB")), "another file\n");
  EXPECT_EQ(readFile(d.file("READ")), jobText("1", "true", "0"));
  EXPECT_EQ(entriesOf(d.path()), (std::set<std::string>{"GO", "J.JOB", "LATER.JOB", "READ", "READY", "SECOND", "out"}));
}

TEST(RecordSafety, EntriesSwappedForLinksAfterTheListingAreFollowedOnlyByTheWalk) {
  // The run waits at its first job file, a FIFO, with the listing of
  // shared/ (sticky, every user may add to it) taken; meanwhile B.JOB and
  // the directory SUB there become links of nobody's. The opens that come
  // from that listing never follow a link: the walk alone does, and it
  // keeps the link protection, which is made to read as on here (as most
  // systems have it) while the kernel follows every link, so that what the
  // kernel would follow and the walk would not tells them apart.
  //   B.JOB -> F: a FIFO (watched for opens); never opened.
  //   SUB -> ../real: holds C.JOB, not due; the link is not followed.
  //   LINK.JOB -> real/D.JOB, not due: nobody's link all along.
  // (The kernel's opens follow relative links on the mount only.)
  if (geteuid() != 0 || !haveProgram("unshare")) GTEST_SKIP() << "needs root and unshare -m";
  TempDir d;
  makeDir(d.file("shared"), 01777);
  makeDir(d.file("shared/SUB"), 0755);
  makeDir(d.file("real"), 0755);
  ASSERT_EQ(mkfifo(d.file("shared/A.JOB").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(d.file("shared/F").c_str(), 0666), 0);
  ASSERT_EQ(chown(d.file("shared/F").c_str(), 65534, 65534), 0);
  const std::string notDueJob = jobText("365", "echo ran >> RAN", todayText());
  writeFile(d.file("shared/B.JOB"), jobText("1", "echo ran >> RAN", "0"), 0600);
  writeFile(d.file("shared/SUB/C.JOB"), jobText("1", "echo ran >> RAN", "0"), 0600);
  writeFile(d.file("real/C.JOB"), notDueJob, 0600);
  writeFile(d.file("real/D.JOB"), notDueJob, 0600);
  ASSERT_EQ(symlink(d.file("real/D.JOB").c_str(), d.file("shared/LINK.JOB").c_str()), 0);
  ASSERT_EQ(lchown(d.file("shared/LINK.JOB").c_str(), 65534, 65534), 0);
  writeFile(d.file("protected"), "1\n", 0644);
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, d.file("shared/F").c_str(), IN_OPEN), 0);
  const std::string script =
      "mount --bind protected /proc/sys/fs/protected_symlinks || exit 3\n"
      "\"$Q\" shared/A.JOB shared/B.JOB shared/SUB/C.JOB shared/LINK.JOB > out & q=$!\n"
      // The open returns once the run has opened the FIFO for reading.
      "exec 3> shared/A.JOB\n"
      "mv shared/B.JOB B.OLD && ln -s F shared/B.JOB && chown -h 65534:65534 shared/B.JOB &&\n"
      "  mv shared/SUB SUB.OLD && ln -s ../real shared/SUB && chown -h 65534:65534 shared/SUB || exit 4\n"
      "printf '365\\r\\ntrue\\r\\n%s\\r\\n' \"$DAY\" >&3; exec 3>&-\n"
      "wait $q; echo status=$?; cat out\n";
  const RunResult r = runProgram({"unshare", "-m", "sh", "-c", script},
                                 {.cwd = d.path(), .env = {"Q=" + quorvexPath(), "DAY=" + todayText()},
                                  .timeout_seconds = 30});
  if (r.status == 3) GTEST_SKIP() << "the link protection cannot be shown as on here: " << r.err;
  const auto nobodys = [&](const std::string& link) {
    return generalError(70) +
           causeOf(d.file(link.substr(0, link.find(':'))), ErrorCode::PermissionDenied, Cause::OthersCanChange)
               .withDetail("link " + d.file(link.substr(link.find(':') + 1)) + " is owned by user 65534 (nobody)");
  };
  EXPECT_OUTPUT(r.out, "status=1\n" + header() + reading("SHARED/A.JOB") + notDue() + reading("SHARED/B.JOB") +
                           nobodys("shared/B.JOB:shared/B.JOB") + reading("SHARED/SUB/C.JOB") +
                           nobodys("shared/SUB/C.JOB:shared/SUB") + reading("SHARED/LINK.JOB") +
                           nobodys("shared/LINK.JOB:shared/LINK.JOB") + done())
      << r.err;
  alignas(inotify_event) char events[4096];
  EXPECT_EQ(read(watch, events, sizeof events), -1) << "the FIFO that B.JOB leads to was opened";
  close(watch);
  EXPECT_FALSE(std::filesystem::exists(d.file("RAN")));
}

TEST(RecordSafety, FifoPlantedByAnotherUserDoesNotHangTheRun) {
  // Root's run meets nobody's FIFO at a job name in a sticky directory: it
  // is refused without waiting for a writer, and the run goes on.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to plant a FIFO of another user";
  TempDir d;
  ASSERT_EQ(chmod(d.path().c_str(), 01777), 0);
  ASSERT_EQ(mkfifo(d.file("FIFO.JOB").c_str(), 0644), 0);
  ASSERT_EQ(chown(d.file("FIFO.JOB").c_str(), 65534, 65534), 0);
  writeFile(d.file("NEXT.JOB"), jobText("365", "echo never", todayText()));
  RunResult r = runQuorvex({"FIFO.JOB", "NEXT.JOB"}, {.cwd = d.path(), .timeout_seconds = 20});
  EXPECT_OUTPUT(r.out, header() + reading("FIFO.JOB") + generalError(70) +
                           causeOf(d.file("FIFO.JOB"), ErrorCode::PermissionDenied, Cause::OthersCanChange)
                               .withDetail("the job file is owned by user 65534 (nobody)") +
                           reading("NEXT.JOB") + notDue() + done());
  EXPECT_EQ(r.status, 1);
}

TEST(RecordSafety, OwnFifoIsReadOnceAWriterComes) {
  TempDir d;
  ASSERT_EQ(mkfifo(d.file("FIFO.JOB").c_str(), 0600), 0);
  const std::string lines = jobText("365", "echo never", todayText());
  std::thread writer([&] {
    // Once the run is reading; a run that gave up leaves no reader, so the
    // writer gives up too.
    usleep(300000);
    for (int i = 0; i < 200; ++i, usleep(10000)) {
      const int fd = open(d.file("FIFO.JOB").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd < 0) continue;
      EXPECT_EQ(write(fd, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
      close(fd);
      break;
    }
  });
  RunResult r = runQuorvex({"FIFO.JOB"}, {.cwd = d.path(), .timeout_seconds = 20});
  writer.join();
  EXPECT_EQ(r.out, header() + reading("FIFO.JOB") + notDue() + done());
  EXPECT_EQ(r.status, 0);
}

}  // namespace
