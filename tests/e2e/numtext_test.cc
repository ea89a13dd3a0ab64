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

namespace {

std::string hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

std::string bitsOf(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(bits));
  return out;
}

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
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<std::string> lines;
  std::istringstream in(result.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_EQ(lines.size(), requests.size()) << result.out;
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

Row parsed(const std::string& text, double value) {
  return {"parse " + hex(text), bitsOf(value), "\"" + text + "\""};
}
Row failed(const std::string& text, int code) {
  return {"parse " + hex(text), "error " + std::to_string(code), "\"" + text + "\""};
}
Row text32(float value, const std::string& text) {
  return {"text32 " + bitsOf(value), hex(text), text};
}
Row text64(double value, const std::string& text) {
  return {"text64 " + bitsOf(value), hex(text), text};
}

TEST(NumberTextProbe, ReadsEveryTextOfTheTable) {
  expectAnswers({
      parsed("7", 7),
      parsed(" 42", 42),
      parsed("1 2 3", 123),
      parsed("7 days", 7),
      parsed("7 d2", 700),
      parsed("14 (two weeks)", 14),
      parsed("3.5", 3.5),
      parsed(".5", 0.5),
      parsed("-.5", -0.5),
      parsed("5.", 5),
      parsed("1e3", 1000),
      parsed("1D3", 1000),
      parsed("1 E 3", 1000),
      parsed("1E", 1),
      parsed("1.5+3", 1.5),
      parsed("1,234", 1),
      parsed("1.2.3", 1.2),
      parsed("", 0.0),
      parsed("abc", 0.0),
      parsed("-", 0.0),
      parsed(".", 0.0),
      parsed("-0", 0.0),
      parsed("E5", 0.0),
      parsed("..5", 0.0),
      parsed("--5", 0.0),
      parsed("00012", 12),
      parsed("12abc", 12),
      parsed("&H10", 16),
      parsed("&h1f", 31),
      parsed("&O17", 15),
      parsed("&17", 15),
      parsed("&HFFFF", -1),
      parsed("&H8000", -32768),
      parsed("&H10000", 65536),
      parsed("&H-10", -16),
      parsed("&HFFFF&", 65535),
      parsed("&H", 0.0),
      parsed("&H 10", 0.0),
      parsed("&", 0.0),
      parsed("12%", 12),
      parsed("-32768%", -32768),
      parsed("12&", 12),
      parsed("12#", 12),
      parsed("12!", 12),
      failed("40000%", 13),
      failed("32768%", 13),
      failed("1.5%", 13),
      failed("1E3%", 13),
      failed("%", 13),
      failed("-&H10", 13),
      parsed("1E308", 1e308),
      failed("1E309", 6),
      parsed("1E-400", 0.0),
      parsed("-1E-400", -0.0),
      parsed("400.7", 400.7),
  });
}

TEST(NumberTextProbe, WritesEveryValueOfTheTable) {
  const double yearEnd = static_cast<double>(static_cast<long double>(400.7) - 365.0L);
  expectAnswers({
      text32(0.0f, " 0"),
      text32(7.0f, " 7"),
      text32(366.0f, " 366"),
      text32(-5.0f, "-5"),
      text32(0.5f, " .5"),
      text32(1.5f, " 1.5"),
      text32(-0.25f, "-.25"),
      text32(9999999.0f, " 9999999"),
      text32(1e7f, " 1E+07"),
      text32(0.1f, " .1"),
      text32(1.0f / 3.0f, " .3333333"),
      text32(2.0f / 3.0f, " .6666667"),
      text32(1e-7f, " .0000001"),
      text32(1.5e-7f, " 1.5E-07"),
      text32(1e-8f, " 1E-08"),
      text32(0.1234567f, " .1234567"),
      text32(0.01234567f, " 1.234567E-02"),
      text64(35.0, " 35"),
      text64(-1.0, "-1"),
      text64(yearEnd, " 35.69999999999999"),
      text64(1e16, " 1D+16"),
      text64(1.0 / 3.0, " .3333333333333333"),
      text64(1e-16, " .0000000000000001"),
      text64(1.5e-17, " 1.5D-17"),
      text64(1e100, " 1D+100"),
      text64(-0.0, " 0"),
  });
}

TEST(NumberTextProbe, GivesGregorianDayNumbers) {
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
  options.env = {"TZ=Etc/GMT-2"};
  expectAnswers({{"today", "01-01-2025", "UTC+2"}}, options);
}

TEST(NumberTextProbe, AnswersBadRequestsWithoutStopping) {
  const auto answers = ask({"parse 3", "text32 123", "nonsense", "parse 37"});
  EXPECT_EQ(answers[0], "bad request");
  EXPECT_EQ(answers[1], "bad request");
  EXPECT_EQ(answers[2], "bad request");
  EXPECT_EQ(answers[3], bitsOf(7.0));
}

}  // namespace
