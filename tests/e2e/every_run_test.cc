// The build's linker script (cmake/every_run.ld) lists the functions a run
// goes through, so that they are linked in one stretch: every function that
// a run of job files none of which is due calls must be on it, or the
// script is out of date (tools/every-run-order makes it again).
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "support/harness.h"

namespace {

using qtest::readFile;
using qtest::TempDir;

// The names of the functions the script puts in the stretch.
std::set<std::string> listedFunctions() {
  std::set<std::string> names;
  std::istringstream script(readFile(std::string(QUORVEX_SOURCE_DIR) + "/cmake/every_run.ld"));
  for (std::string line; std::getline(script, line);) {
    for (const std::string prefix : {"*(.text.unlikely.", "*(.text."}) {
      const std::size_t at = line.find(prefix);
      if (at == std::string::npos) continue;
      const std::size_t start = at + prefix.size();
      const std::size_t end = line.find_first_of(" )", start);
      std::string name = line.substr(start, end - start);
      names.insert(prefix == "*(.text.unlikely." ? name + ".cold" : name);
      break;
    }
  }
  return names;
}

TEST(EveryRun, TheFunctionsOfARunThatFindsNothingDueAreAllInTheStretch) {
  if (!qtest::haveProgram("valgrind")) GTEST_SKIP() << "needs valgrind to see which functions a run calls";
  const std::string sections = qtest::runProgram({"readelf", "-SW", qtest::quorvexPath()}).out;
  if (sections.find(".text.every_run") == std::string::npos)
    GTEST_SKIP() << "this build is not linked with cmake/every_run.ld (a sanitizer build, or another linker)";
  TempDir dir;
  // Weekly jobs that ran today: none is due. The real date: a preloaded
  // date library would be the profiler's as well.
  for (const char* name : {"A.JOB", "B.JOB"})
    qtest::writeFile(dir.file(name), qtest::jobText("7", "true", qtest::todayText()));
  const std::string profile = dir.file("profile");
  const auto run = qtest::runProgram({"valgrind", "-q", "--tool=callgrind", "--demangle=no",
                                      "--callgrind-out-file=" + profile, qtest::quorvexPath(), "A.JOB", "B.JOB"},
                                     {.cwd = dir.path()});
  ASSERT_EQ(run.status, 0) << run.err;
  // The profile names each function once, where it first appears.
  std::set<std::string> called;
  std::istringstream lines(readFile(profile));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t open = line.find("fn=(");
    if (open > 1 || (open == 1 && line[0] != 'c')) continue;
    const std::size_t space = line.find(") ", open);
    if (space != std::string::npos) called.insert(line.substr(space + 2));
  }
  // Of those, the executable's own (the C library's are not in it).
  const std::string symbols = qtest::runProgram({"nm", "--defined-only", qtest::quorvexPath()}).out;
  const std::set<std::string> listed = listedFunctions();
  std::string missing;
  for (std::string name : called) {
    if (symbols.find(" " + name + "\n") == std::string::npos || name == "_start") continue;
    const std::size_t alias = name.find(".localalias");
    if (alias != std::string::npos) name.erase(alias);
    for (const char* complete : {"C1E", "D1E"}) {
      const std::size_t at = name.find(complete);
      if (at != std::string::npos) name[at + 1] = '2';
    }
    if (listed.count(name) == 0) missing += "\n  " + name;
  }
  EXPECT_EQ(missing, "") << "functions a run calls that cmake/every_run.ld does not list "
                            "(run sh tools/every-run-order):";
}

}  // namespace
