// The number conversions and the day number as seen from outside the process,
// through the numtext probe.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/harness.h"
#include "support/number_text_cases.h"

namespace {

// Drives the numtext probe through its standard input and compares what it prints with expected
// answers. Each test builds request lines, ask passes them to a single process, and expectAnswers
// matches answers to rows by position, so the probe has to print exactly one line per request.
// Texts travel as hex of their bytes and floating-point values as hex of their bits, which makes
// each comparison exact.
std::string hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char byte : bytes) {
    // Where char is signed, a byte such as 0xe9 is negative and would index before kDigits; as
    // unsigned it gives 14 and 9, so "e9".
    const auto c = static_cast<unsigned char>(byte);
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// Comparing bits tells 0.0 from -0.0, which == does not. 7.0 gives 401c000000000000.
std::string bitsOf(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(bits));
  return out;
}

// The argument's type picks the overload: 7.0f gives the eight digits 40e00000, not a double's
// sixteen.
std::string bitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  char out[9];
  std::snprintf(out, sizeof out, "%08x", bits);
  return out;
}

// Sends every request to one run of the probe and gives its answers.
std::vector<std::string> ask(const std::vector<std::string>& requests,
                             const qtest::RunOptions& base = {}) {
  qtest::RunOptions options = base;
  for (const auto& r : requests) options.input += r + "\n";
  const auto result = qtest::runProgram({qtest::toolPath("numtext")}, options);
  // EXPECT, because gtest's ASSERT macros return without a value and cannot be used in a function
  // that returns one.
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<std::string> lines;
  std::istringstream in(result.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines.size(), requests.size()) << result.out;
  // After a count mismatch, missing answers become empty strings, so callers can still index one
  // answer per request.
  lines.resize(requests.size());
  return lines;
}

struct Row {
  std::string request;
  std::string answer;
  std::string label;
};

void expectAnswers(const std::vector<Row>& rows, const qtest::RunOptions& options = {}) {
  std::vector<std::string> requests;
  for (const auto& row : rows) requests.push_back(row.request);
  const auto answers = ask(requests, options);
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(answers[i], rows[i].answer) << rows[i].label << " (" << rows[i].request << ")";
}

TEST(NumberTextProbe, ReadsEveryTextOfTheTable) {
  std::vector<Row> rows;
  for (const auto& c : qtest::parseCases()) {
    // Hex keeps blanks or line ends in a text from splitting the request line.
    rows.push_back({"parse " + hex(c.text),
                    c.error ? "error " + std::to_string(c.error) : bitsOf(c.value),
                    "\"" + c.text + "\""});
  }
  expectAnswers(rows);
}

TEST(NumberTextProbe, WritesEveryValueOfTheTable) {
  std::vector<Row> rows;
  for (const auto& c : qtest::textCases()) {
    // The cast selects the float overload, hence eight digits after text32.
    const std::string request = c.width == 32 ? "text32 " + bitsOf(static_cast<float>(c.value))
                                              : "text64 " + bitsOf(c.value);
    rows.push_back({request, hex(c.text), "\"" + c.text + "\""});
  }
  expectAnswers(rows);
}

TEST(NumberTextProbe, GivesGregorianDayNumbers) {
  // Dates are month-day-year. 02-29-1997 still counts as 31 + 29 = 60, the same number as 1 March
  // that year, while 2100 is no leap year and ends at 365.
  expectAnswers({
      {"day 01-01-1997", "1", "1 January"},
      {"day 01-31-2100", "31", "31 January"},
      {"day 02-01-2024", "32", "1 February"},
      {"day 02-29-1996", "60", "29 February, leap year"},
      {"day 02-29-1997", "60", "29 February, ordinary year"},
      {"day 03-01-1996", "61", "1 March 1996"},
      {"day 03-01-1997", "60", "1 March 1997"},
      {"day 03-01-2000", "61", "1 March 2000"},
      {"day 03-01-2024", "61", "1 March 2024"},
      {"day 03-01-2100", "60", "1 March 2100"},
      {"day 12-31-1996", "366", "31 December 1996"},
      {"day 12-31-1997", "365", "31 December 1997"},
      {"day 12-31-2000", "366", "31 December 2000"},
      {"day 12-31-2024", "366", "31 December 2024"},
      {"day 12-31-2100", "365", "31 December 2100"},
      {"day 06-15-1996", "167", "15 June 1996"},
      {"day 06-15-1997", "166", "15 June 1997"},
  });
}

TEST(NumberTextProbe, ReadsTheLocalDate) {
  if (!qtest::haveProgram("faketime")) GTEST_SKIP() << "faketime is not installed";
  qtest::RunOptions options;
  options.faketime = "2024-02-29 12:00:00";
  options.env = {"TZ=UTC"};
  expectAnswers({{"today", "02-29-2024", "faked date"}}, options);

  // The local date counts: 23:30 UTC is already the next day two hours east.
  options.faketime = "2024-12-31 23:30:00 UTC";
  expectAnswers({{"today", "12-31-2024", "UTC"}}, options);
  // POSIX zone names invert the sign, so GMT-2 is two hours east and the clock reads 01:30 on 1
  // January.
  options.env = {"TZ=Etc/GMT-2"};
  expectAnswers({{"today", "01-01-2025", "UTC+2"}}, options);
}

TEST(NumberTextProbe, AnswersBadRequestsWithoutStopping) {
  // An odd digit count, three digits for a float and an unknown word are refused; the last
  // request, hex for "7", proves the probe still answers.
  const auto answers = ask({"parse 3", "text32 123", "nonsense", "parse 37"});
  EXPECT_EQ(answers[0], "bad request");
  EXPECT_EQ(answers[1], "bad request");
  EXPECT_EQ(answers[2], "bad request");
  EXPECT_EQ(answers[3], bitsOf(7.0));
}

}  // namespace
