// A fixture for whole runs in a directory of job files at a fixed date:
// skipped where the faketime library is missing.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

#include "support/harness.h"

namespace qtest {

// 15 June 2026 is day 166.
inline constexpr const char* kJune15 = "2026-06-15 12:00:00";

class JobDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (fakeTimeLibrary().empty()) GTEST_SKIP() << "the faketime library is not installed";
  }
  void job(const std::string& name, const std::string& interval, const std::string& command,
           const std::string& last) {
    writeFile(dir.file(name), jobText(interval, command, last));
  }
  // The utility run in the directory on `date`.
  RunResult quorvexOn(const std::vector<std::string>& args, const char* date = kJune15,
                      std::vector<std::string> env = {}) {
    return runQuorvex(args, {.cwd = dir.path(), .env = std::move(env), .faketime = date});
  }
  bool exists(const std::string& name) const {
    struct stat st;
    return lstat(dir.file(name).c_str(), &st) == 0;
  }
  TempDir dir;
};

}  // namespace qtest
