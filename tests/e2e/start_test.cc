// What a start makes sure of before anything is read: the standard
// descriptors are there, and the ids it runs with are one user's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "e2e/job_dir.h"
#include "e2e/stream_text.h"
#include "support/harness.h"

namespace {

using namespace qtest;

using Start = JobDirTest;

TEST_F(Start, ClosedStandardDescriptorsAreNeverAJobFile) {
  // A job file with two names is rewritten in place, on a descriptor of
  // its own. With standard output and error closed, that descriptor would
  // be 1 or 2, and the run's own lines would go into the job file.
  const std::string command = "ls -l /proc/self/fd/ > FDS";
  job("J.JOB", "1", command, "0");
  ASSERT_EQ(link(dir.file("J.JOB").c_str(), dir.file("SECOND.NAME").c_str()), 0);
  struct Case {
    const char* closing;
    std::vector<const char*> nulls;  // what the command has on /dev/null
  } cases[] = {{"<&- >&- 2>&-", {" 0 -> /dev/null", " 2 -> /dev/null"}},
               {">&- 2>&-", {" 2 -> /dev/null"}},
               {"<&- >/dev/null", {" 0 -> /dev/null"}}};
  for (const auto& [closing, nulls] : cases) {
    job("J.JOB", "1", command, "0");
    const auto r = runProgram({"sh", "-c", "\"$Q\" J.JOB " + std::string(closing) + "; echo status=$? >&3", "sh"},
                              {.cwd = dir.path(),
                               .env = {"Q=" + quorvexPath()},
                               // On the real date: the date library would hold a descriptor of its own.
                               .prefix = {"sh", "-c", "exec 3>&1; exec \"$@\"", "sh"}});
    EXPECT_EQ(r.out, "status=0\n") << closing << "\n" << r.err;
    EXPECT_EQ(readFile(dir.file("J.JOB")), jobText("1", command, todayText())) << closing;
    // The command got all three, on /dev/null where they were closed.
    const std::string fds = readFile(dir.file("FDS"));
    for (const char* fd : nulls) EXPECT_NE(fds.find(fd), std::string::npos) << closing << ": " << fd << "\n" << fds;
  }
}

TEST_F(Start, DifferentRealAndEffectiveIdsAreRefused) {
  // Started set-user-ID (here: root with another real user), the
  // environment, PATH and COMSPEC included, is another user's than the one
  // the files are checked for.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to start with a real id of another user";
  if (!haveProgram("perl")) GTEST_SKIP() << "perl is not installed";
  job("J.JOB", "1", "echo ran > RAN", "0");
  const std::string before = readFile(dir.file("J.JOB"));
  for (const char* ids : {"$< = 65534", "$( = 65534"}) {
    const auto r = runProgram({"perl", "-e", std::string(ids) + "; exec @ARGV or exit 127", quorvexPath(), "J.JOB"},
                              {.cwd = dir.path(), .faketime = kJune15});
    EXPECT_EQ(r.out, "") << ids;
    EXPECT_EQ(r.err,
              "quorvex: not started: the real and effective user or group ids differ, and quorvex is not a "
              "set-user-ID or set-group-ID program\n")
        << ids;
    EXPECT_EQ(r.status, 1) << ids;
    EXPECT_FALSE(exists("RAN")) << ids;
    EXPECT_EQ(readFile(dir.file("J.JOB")), before) << ids;
  }
  // The same ids both ways: a run as any other.
  const auto r = runProgram({"perl", "-e", "exec @ARGV or exit 127", quorvexPath(), "J.JOB"},
                            {.cwd = dir.path(), .faketime = kJune15});
  EXPECT_EQ(r.out, header() + reading("J.JOB") + running("echo ran > RAN") + completed("J.JOB") + done());
}

}  // namespace
