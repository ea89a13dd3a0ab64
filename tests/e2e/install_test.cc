// Installing the build into a fresh prefix: the installed utility works and
// its manual page renders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "e2e/stream_text.h"
#include "support/harness.h"

namespace {

using namespace qtest;
namespace fs = std::filesystem;

// The build dir whose install rules are tested is the one holding the
// executable under test.
std::string buildDir() { return fs::path(quorvexPath()).parent_path().string(); }

// Every file below `root`, as paths relative to it.
std::set<std::string> filesBelow(const std::string& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (!entry.is_directory()) files.insert(fs::relative(entry.path(), root).string());
  return files;
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!haveProgram("cmake")) GTEST_SKIP() << "cmake is not on PATH";
    if (!fs::exists(buildDir() + "/cmake_install.cmake"))
      GTEST_SKIP() << "no install rules in " << buildDir();
    // cmake --install writes the list of what it installed into the build dir.
    if (access(buildDir().c_str(), W_OK) != 0)
      GTEST_SKIP() << "this user cannot write to " << buildDir();
    auto r = runProgram({"cmake", "--install", buildDir(), "--prefix", prefix.path()});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

  TempDir prefix;
};

TEST_F(Install, PutsTheUtilityAndItsManualPageAndNothingElse) {
  EXPECT_EQ(filesBelow(prefix.path()),
            (std::set<std::string>{"bin/quorvex", "share/man/man1/quorvex.1"}));
  const auto perms = fs::status(prefix.file("bin/quorvex")).permissions();
  EXPECT_NE(perms & fs::perms::others_exec, fs::perms::none);
}

TEST_F(Install, InstalledUtilityRunsJobs) {
  const std::string installed = prefix.file("bin/quorvex");
  auto usage_run = runProgram({installed});
  EXPECT_EQ(usage_run.out, header() + usage());
  EXPECT_EQ(usage_run.status, 0);

  // From another directory, with the installed copy alone: a due job runs
  // and is recorded.
  TempDir work;
  writeFile(work.file("A.JOB"), jobText("0", "echo ran", "0"));
  auto job_run = runProgram({installed, "A.JOB"}, {.cwd = work.path()});
  EXPECT_NE(job_run.out.find("\r\nran\n"), std::string::npos) << job_run.out;
  EXPECT_NE(job_run.out.find("Ok! Done."), std::string::npos) << job_run.out;
  EXPECT_EQ(job_run.status, 0);
  const std::string recorded = readFile(work.file("A.JOB"));
  const std::string kept = jobText("0", "echo ran", "");
  ASSERT_EQ(recorded.substr(0, kept.size() - 2), kept.substr(0, kept.size() - 2)) << recorded;
  const int day = std::atoi(recorded.c_str() + kept.size() - 2);
  EXPECT_TRUE(day >= 1 && day <= 366) << recorded;
}

TEST_F(Install, ManualPageRenders) {
  if (!haveProgram("man")) GTEST_SKIP() << "man is not on PATH";
  const std::string page = prefix.file("share/man/man1/quorvex.1");
  ASSERT_TRUE(fs::exists(page));
  auto r = runProgram({"man", "-l", "-P", "cat", page}, {.env = {"MANWIDTH=80", "MANPAGER=cat"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("quorvex - run the periodic maintenance jobs that are due"), std::string::npos)
      << r.out;
  for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "JOB FILES", "OUTPUT", "EXIT STATUS",
                              "ENVIRONMENT", "FILES", "EXAMPLES", "SECURITY"})
    EXPECT_NE(r.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
}

}  // namespace
