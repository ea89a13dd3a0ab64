// The fixture of the tests in which real users and groups, made and removed
// by the test (tests/support/users.h), act on the job files of another: a
// job file is a command, so nothing another user can do may make a run
// execute their command, end the run, keep it waiting or write where they
// choose. Tests that use it are named OtherUsers.* (they share the CTest
// resource lock of the user database).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/harness.h"
#include "support/users.h"

namespace qtest {

class OtherUsers : public ::testing::Test {
 protected:
  static constexpr const char* kJune15 = "2026-06-15 12:00:00";  // day 166

  void SetUp() override {
    if (const auto why = whyNoTestUsers(); !why.empty()) GTEST_SKIP() << why;
    if (const auto why = whyNotAsNobody(); !why.empty()) GTEST_SKIP() << why;
  }
  // A job that appends a line to RAN in the current directory, were it
  // ever run.
  static std::string markingJob() { return jobText("0", "echo ran >> RAN", "0"); }
  bool exists(const std::string& name) const {
    struct stat st;
    return lstat(dir.file(name).c_str(), &st) == 0;
  }
  void own(const std::string& name, uid_t uid, gid_t gid, mode_t mode) {
    ASSERT_EQ(lchown(dir.file(name).c_str(), uid, gid), 0) << name;
    ASSERT_EQ(chmod(dir.file(name).c_str(), mode), 0) << name;
  }
  // A directory of the test's directory that every user may add entries
  // to, but only each entry's owner (and root) change or remove, as /tmp.
  std::string sharedDir(const std::string& name = "shared") {
    makeDir(dir.file(name), 01777);
    return dir.file(name);
  }
  // `sh wait.sh MARK` in a directory waits until MARK is there (at most 10
  // seconds): a job's command, or another user, waits for the other side.
  void waitScriptIn(const std::string& path) {
    writeFile(path + "/wait.sh",
              "i=0; until [ -e \"$1\" ] || [ $i -gt 1000 ]; do sleep 0.01; i=$((i+1)); done\n", 0644);
  }
  // Runs the shell script as the user, in `cwd`, and waits for it.
  static RunResult as(const TestUser& user, const std::string& script, const std::string& cwd) {
    std::vector<std::string> argv = user.as();
    argv.insert(argv.end(), {"sh", "-c", script});
    return runProgram(argv, {.cwd = cwd});
  }
  // Starts it without waiting.
  static pid_t startAs(const TestUser& user, const std::string& script, const std::string& cwd) {
    std::vector<std::string> argv = user.as();
    argv.insert(argv.end(), {"sh", "-c", script});
    return startProgram(argv, {.cwd = cwd});
  }
  TempDir dir;
};

}  // namespace qtest
