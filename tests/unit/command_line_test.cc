/*
 * Checks how the program's arguments become the words a run works on. They are joined into one
 * tail, which is cut at a carriage return or NUL, stripped in front and upper-cased, then split up
 * to a limit. Words past the limit are reported separately, from the tail as given. The option in
 * first place is read straight from argv, before any of that.
 */
#include "inputs/command_line.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

// Chains the two steps in the order they need: splitArguments gets text that is already
// upper-cased and cut.
std::vector<std::string> split(std::string_view raw) {
  return splitArguments(normaliseTail(raw), 10);
}

// Quotes do not group words, and commas and semicolons do not separate them.
TEST(CommandLine, SplitsOnBlanksAndTabs) {
  struct Case {
    std::string tail;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {" \t  \t", {}},
      {" JOB1.CFG\t  JOB2.CFG", {"JOB1.CFG", "JOB2.CFG"}},
      {"\"A B\"", {"\"A", "B\""}},
      {"job1.cfg", {"JOB1.CFG"}},
      {"/? a", {"/?", "A"}},
      {"a,b;c", {"A,B;C"}},
      {"\xe9t\xc3\xa9", {"\xe9T\xc3\xa9"}},  // bytes above 127 unchanged
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.tail), c.words) << c.tail;
}

TEST(CommandLine, KeepsAtMostTheLimit) {
  auto words = split("1 2 3 4 5 6 7 8 9 10 11 12");
  ASSERT_EQ(words.size(), 10u);
  EXPECT_EQ(words.back(), "10");
  EXPECT_EQ(splitArguments("A B C", 2), (std::vector<std::string>{"A", "B"}));
}

// `more` does not count the word named first: with C, D and E left out it is 2.
TEST(CommandLine, WordsBeyondTheLimitAreTheFirstLeftOutAndHowManyMore) {
  struct Case {
    const char* tail;
    const char* first;  // nullptr: nothing left out
    int more;
  } cases[] = {
      {"A B", nullptr, 0},
      {"A B\t ", nullptr, 0},
      {"A B C", "C", 0},
      {"A\tB  C D\tE ", "C", 2},
  };
  for (const auto& c : cases) {
    const std::optional<LeftOut> left = wordsLeftOut(c.tail, 2);
    ASSERT_EQ(left.has_value(), c.first != nullptr) << c.tail;
    if (!left) continue;
    EXPECT_EQ(left->first, c.first) << c.tail;
    EXPECT_EQ(left->more, c.more) << c.tail;
  }
}

// The explicit length 3 keeps the NUL inside the view; without it the literal would end at x.
TEST(CommandLine, TailStopsAtCarriageReturnOrNul) {
  EXPECT_EQ(normaliseTail("  a b\rc"), "A B");
  EXPECT_EQ(normaliseTail(std::string_view("x\0y", 3)), "X");
  EXPECT_EQ(normaliseTail("a  \t"), "A  \t");  // trailing blanks and tabs kept
}

// The empty argument still gets its separator, hence two blanks in a row.
TEST(CommandLine, TailJoinsArgumentsWithSingleBlanks) {
  const char* argv[] = {"quorvex", "a.cfg", "", "b c"};
  EXPECT_EQ(commandTail(4, argv), "a.cfg  b c");
  EXPECT_EQ(commandTail(1, argv), "");
  EXPECT_EQ(commandTail(4, argv, 2), " b c");
}

TEST(CommandLine, FirstWordsAreComparedByteForByte) {
  struct Case {
    const char* first;
    FirstWordOption option;
  } cases[] = {
      {"--check", FirstWordOption::Check},     {"--help", FirstWordOption::Help},
      {"--version", FirstWordOption::Version}, {"--CHECK", FirstWordOption::None},
      {"--check ", FirstWordOption::None},     {" --check", FirstWordOption::None},
      {"-check", FirstWordOption::None},       {"a.job", FirstWordOption::None},
  };
  for (const auto& c : cases) {
    // The second --check must not count, whatever the first word is.
    const char* argv[] = {"quorvex", c.first, "--check"};
    EXPECT_EQ(firstWordOption(3, argv), c.option) << c.first;
  }
  const char* alone[] = {"quorvex"};
  EXPECT_EQ(firstWordOption(1, alone), FirstWordOption::None);
}


}  // namespace
}  // namespace quorvex
