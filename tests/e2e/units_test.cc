// The shipped systemd units, checked by systemd-analyze verify: copies of the
// user and the system units, made as the install makes them but starting the
// utility under test. Nothing is started; the user units get a runtime dir
// of their own.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/shipped_units.h"
#include "support/harness.h"

namespace {

using namespace qtest;
namespace fs = std::filesystem;

class Units : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (!haveProgram("systemd-analyze")) GTEST_SKIP() << "systemd-analyze (systemd) is not installed";
    // The units name the manual page; verify looks it up with man, when
    // there is one.
    makeDir(dir.file("man/man1"));
    fs::copy_file(std::string(QUORVEX_SOURCE_DIR) + "/doc/quorvex.1", dir.file("man/man1/quorvex.1"));
    makeDir(dir.file("run"), 0700);
    makeDir(dir.file("units"));
  }

  // Copies the units of this kind into units/, the service starting `program`.
  void copyUnits(const std::string& program) {
    for (const char* unit : {"quorvex.service", "quorvex.timer"})
      writeFile(dir.file("units/") + unit, shippedUnit(GetParam(), unit, program));
  }

  RunResult verify() {
    std::vector<std::string> argv{"systemd-analyze"};
    if (GetParam() == "user") argv.push_back("--user");
    if (!haveProgram("man")) argv.push_back("--man=no");
    argv.insert(argv.end(), {"verify", dir.file("units/quorvex.service"), dir.file("units/quorvex.timer")});
    auto r = runProgram(argv, {.env = {"XDG_RUNTIME_DIR=" + dir.file("run"), "MANPATH=" + dir.file("man"),
                                       "SYSTEMD_PAGER=", "SYSTEMD_LOG_COLOR=0"}});
    r.out += r.err;
    return r;
  }

  TempDir dir;
};

TEST_P(Units, VerifyWithTheBuiltUtility) {
  copyUnits(quorvexPath());
  auto r = verify();
  if (r.out.find("Failed to initialize manager") != std::string::npos)
    GTEST_SKIP() << "systemd-analyze cannot run here:\n" << r.out;
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.out, "");

  // The check is real: the same units starting a program that is not there
  // are refused.
  copyUnits(dir.file("missing/quorvex"));
  auto broken = verify();
  EXPECT_NE(broken.status, 0) << broken.out;
  EXPECT_NE(broken.out.find("is not executable"), std::string::npos) << broken.out;
}

INSTANTIATE_TEST_SUITE_P(Kinds, Units, ::testing::Values("user", "system"),
                         [](const ::testing::TestParamInfo<std::string>& kind) { return kind.param; });

}  // namespace
