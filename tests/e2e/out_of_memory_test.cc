// Running out of memory: the utility's allocations are made to fail from a
// chosen one on (a preloaded allocator), for every possible first failure
// of a run. Each run must end through the utility's own messages, never by
// an abort.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "support/expected_output.h"
#include "support/harness.h"

namespace {

using qtest::TempDir;

std::string lastLine(const std::string& out) {
  std::string text = out;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const auto start = text.find_last_of('\n');
  return start == std::string::npos ? text : text.substr(start + 1);
}

// The line before the last.
std::string lineBeforeTheLast(const std::string& out) {
  std::string text = out;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  const auto end = text.find_last_of('\n');
  if (end == std::string::npos) return "";
  return lastLine(text.substr(0, end));
}

TEST(OutOfMemory, EveryAllocationThatFailsEndsTheRunThroughTheHandler) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's own allocator cannot be replaced by the failing one";
#endif
  TempDir dir;
  // A run ends with "Ok! Done." or with one of these error lines and the
  // line under it that says why: of the job file the run was at, by its
  // path or by its name, or of none before the first.
  const std::map<std::string, quorvex::ErrorCode> endings = {
      {"ERROR  7 : Unknown Error Occured, Contact Coder.", quorvex::ErrorCode::OutOfMemory},
      {"ERROR  14 : Unknown Error Occured, Contact Coder.", quorvex::ErrorCode::OutOfStringSpace},
  };
  std::set<std::string> causes;
  for (const auto& [error, code] : endings) {
    causes.insert(error + "\n" + qtest::causeOf("", code).text());
    for (const std::string name : {"A.JOB", "B.JOB", "C.JOB"})
      for (const std::string& subject : {name, dir.file(name)})
        causes.insert(error + "\n" + qtest::causeOf(subject, code).text());
  }
  std::set<std::string> seen;
  bool finished = false;
  for (int allowed = 0; allowed < 5000 && !finished; ++allowed) {
    qtest::writeFile(dir.file("A.JOB"), qtest::jobText("1", "true", "0"));
    qtest::writeFile(dir.file("B.JOB"), qtest::jobText("365", "true", " 1"));
    qtest::RunOptions options;
    options.cwd = dir.path();
    options.env = {"LD_PRELOAD=" QTEST_FAILING_ALLOC,
                   "QTEST_ALLOCATIONS_BEFORE_FAILURE=" + std::to_string(allowed)};
    const auto r = qtest::runQuorvex({"A.JOB", "B.JOB", "C.JOB"}, options);
    const std::string last = lastLine(r.out);
    const std::string error = lineBeforeTheLast(r.out);
    const bool fatal = last.find("Out of memory in line 0 of module QUORVEX2 at address ") == 0;
    const bool handled = causes.count(error + "\n" + last) == 1;
    ASSERT_TRUE(last == "Ok! Done." || handled || fatal) << "after " << allowed << " allocations:\n" << r.out << r.err;
    // C.JOB is missing, so even a run that gets through ends with 1.
    ASSERT_EQ(r.status, 1) << "after " << allowed << " allocations:\n" << r.out;
    EXPECT_EQ(r.err, "") << "after " << allowed << " allocations";
    seen.insert(fatal ? "fatal" : handled ? error : last);
    finished = last == "Ok! Done.";
  }
  EXPECT_TRUE(finished) << "no run got through";
  // Before the console exists the last resort reports it; later the handler.
  EXPECT_EQ(seen.count("fatal"), 1u);
  EXPECT_EQ(seen.count("ERROR  7 : Unknown Error Occured, Contact Coder."), 1u);
}

}  // namespace
