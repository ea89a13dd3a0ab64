// The due rule and the interpreter's arguments, called directly.
#include <gtest/gtest.h>

#include <signal.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "jobs/due_rule.h"
#include "jobs/job_warnings.h"
#include "jobs/run_command.h"
#include "base/run_error.h"

namespace quorvex {
namespace {

// The rows follow from one sum: due when today minus the last day is at least the interval, and a
// last day later than today first has the previous year's length taken off. With last day 360,
// today 2 and 365 days, 360 becomes -5, the gap is 7, and an interval of 7 is due; 361 becomes -4,
// the gap is 6, and it is not.
TEST(DueRule, Cases) {
  struct Case {
    const char* interval;
    const char* last;
    float today;
    // Days in the year before today's, 365 or 366. It counts only when the last day is later than
    // today.
    int previousYear;
    bool due;
  } cases[] = {
      {"7", "93", 100, 365, true},
      {"7", "94", 100, 365, false},
      {"0", "100", 100, 365, true},       // interval 0: due on every run
      {"365", "0", 1, 365, true},         // never run
      {"365", "", 1, 365, true},
      {"365", "none", 1, 365, true},
      {"7 days", "93", 100, 365, true},
      {" 7", "94", 100, 365, false},
      {"7", "360", 2, 365, true},         // last run late last year
      {"7", "361", 2, 365, false},
      {"1", "366", 1, 366, true},
      {"2", "366", 1, 366, false},
      {"3", "365", 2, 365, false},        // carried to 0, which is not "never run"
      {"0.5", "99.5", 100, 365, true},
      {"0.5", "99.6", 100, 365, false},
      {"1E3", "1", 366, 365, false},
  };
  for (const auto& c : cases) {
    JobRecord job{c.interval, "true", c.last};
    EXPECT_EQ(isDue(job, Today{c.today, c.previousYear}), c.due)
        << "interval '" << c.interval << "' last '" << c.last << "' today " << c.today;
  }
}

TEST(DueRule, WholeNumbersAreDecidedAsTheGeneralRuleDecidesThem) {
  // A point after the digits sends the same values through the general rule.
  const int lasts[] = {0, 1, 6, 7, 93, 94, 99, 100, 101, 359, 360, 361, 365, 366, 400};
  // No gap in this grid reaches 1000, so that interval is due only where the last day is 0, which
  // means never run.
  const int intervals[] = {0, 1, 2, 7, 30, 365, 366, 1000};
  const float todays[] = {1, 2, 100, 365, 366};
  for (const int previousYear : {365, 366})
    for (const float today : todays)
      for (const int last : lasts)
        for (const int interval : intervals) {
          // The blank and the tab around the digits are part of the check: the short way has to
          // accept them and still reach the same answer.
          const JobRecord whole{" " + std::to_string(interval), "", "\t" + std::to_string(last) + " "};
          const JobRecord general{std::to_string(interval) + ".", "", std::to_string(last) + "."};
          const Today day{today, previousYear};
          // Makes sure the line with the point is refused by the short way. Otherwise isDue below
          // could take the short way too, and the comparison would prove nothing.
          ASSERT_EQ(dueByWholeNumbers(general, day), std::nullopt);
          const std::optional<bool> decided = dueByWholeNumbers(whole, day);
          // An assertion that stops the test, because the next check dereferences the optional.
          ASSERT_TRUE(decided.has_value()) << interval << " / " << last;
          EXPECT_EQ(*decided, isDue(general, day))
              << "interval " << interval << " last " << last << " today " << today << " of a year after "
              << previousYear;
        }
}

TEST(DueRule, OnlyPlainWholeNumbersAreDecidedWithoutTheGeneralRule) {
  // Each text stands once on the interval line and once on the last-day line, with a plain 1 on
  // the other, so the refusal can come only from the text. Refused means no answer, not an error:
  // an empty line is left to the general rule, which reads it as 0.
  for (const char* text : {"", " ", "7 days", "+7", "-1", "1E3", "0.5", "&H7", "7%", "7 8", "1234567890",
                           "\xEF\xBB\xBF" "7", "7\r"}) {
    EXPECT_EQ(dueByWholeNumbers(JobRecord{text, "", "1"}, Today{100, 365}), std::nullopt) << text;
    EXPECT_EQ(dueByWholeNumbers(JobRecord{"1", "", text}, Today{100, 365}), std::nullopt) << text;
  }
  // Leading zeros do no harm, and nine digits are still accepted where the ten of 1234567890 above
  // are not. 100 - 93 = 7, so an interval of 007 is due.
  EXPECT_EQ(dueByWholeNumbers(JobRecord{"007", "", "000000093"}, Today{100, 365}), true);
}

TEST(DueRule, PlainNumbersAmongLongRunsOfBlanks) {
  // Blanks are passed over eight at a time: a tab among them at any offset
  // still counts as a blank, and any other byte after the digits, wherever
  // it falls, still makes the line no plain number.
  const Today today{100, 365};
  // Forty positions make five groups of eight, so the odd byte falls at each offset within a group
  // and in early and late groups alike.
  for (std::size_t at = 0; at < 40; ++at) {
    std::string before(40, ' '), after(40, ' ');
    before[at] = '\t';
    after[at] = '\t';
    EXPECT_EQ(plainWholeNumber(before + "93" + after), 93) << at;
    // 0xa0 is a blank with its top bit set, so a check of eight bytes at once that loses that bit
    // would take it for a blank.
    for (const char other : {'x', '\r', '\0', '\xa0', '.'}) {
      std::string spoilt = after;
      spoilt[at] = other;
      EXPECT_EQ(plainWholeNumber(before + "93" + spoilt), std::nullopt) << int(other) << " at " << at;
      EXPECT_EQ(plainWholeNumber(spoilt + "93"), std::nullopt) << int(other) << " at " << at;
    }
  }
  // The digit is followed by 32000 blanks and the answer stays that of the bare numbers: a gap of
  // 7 is due here, and the gap of 1 on the next line is not.
  EXPECT_EQ(dueByWholeNumbers(JobRecord{"7" + std::string(32000, ' '), "", " 93"}, today), true);
  EXPECT_EQ(dueByWholeNumbers(JobRecord{"7" + std::string(32000, ' '), "", " 99"}, today), false);
}

// Two kinds of failure: 1E309 and 1E400 are too large for a double and raise 6, while a number
// marked with % raises 13 when it is as large as 40000 or has a fraction, as 1.5 has. Either line
// of the job can raise.
TEST(DueRule, UnreadableNumbersRaise) {
  struct Case {
    const char* interval;
    const char* last;
    int code;
  } cases[] = {{"1E309", "1", 6}, {"40000%", "1", 13}, {"1", "1.5%", 13}, {"7", "1E400", 6}};
  for (const auto& c : cases) {
    try {
      isDue(JobRecord{c.interval, "", c.last}, Today{100, 365});
      // Reached only when isDue returned. Without it a row that raises nothing would pass
      // unnoticed.
      ADD_FAILURE() << c.interval << " / " << c.last << " did not raise";
    } catch (const RunError& e) {
      EXPECT_EQ(e.number(), c.code) << c.interval << " / " << c.last;
    }
  }
}

TEST(JobWarnings, NumberLinesMostLikelyWrittenWrongly) {
  using K = JobWarningKind;
  struct Case {
    const char* interval;
    const char* last;
    // In the order they are reported: the interval's warning comes before the last day's, as the
    // row with "seven" and "400" shows.
    std::vector<K> kinds;
  } cases[] = {
      // The usual lines, and those that read as meant.
      {"7", "166", {}}, {" 7", " 166", {}}, {"0", "0", {}}, {"365", "366", {}}, {"7 days", "", {}},
      {"7", "never", {}}, {"&H1F", "1", {}}, {"0.5", "0.5", {}}, {"-0", "1", {}}, {"1", "-0", {}},
      // No number on the interval line: read as 0.
      {"weekly", "1", {K::IntervalWithoutNumber}}, {"", "1", {K::IntervalWithoutNumber}},
      {"l", "1", {K::IntervalWithoutNumber}}, {"&H", "1", {K::IntervalWithoutNumber}},
      {"-7", "1", {K::NegativeInterval}}, {"-.5", "1", {K::NegativeInterval}},
      {"366", "1", {K::IntervalTooLong}}, {"366.", "1", {K::IntervalTooLong}},
      {"1E3", "1", {K::IntervalTooLong}}, {"365.5", "1", {}},
      {"7", "367", {K::LastDayOutOfRange}}, {"7", "367.", {K::LastDayOutOfRange}},
      {"7", "-1", {K::LastDayOutOfRange}}, {"7", "366.5", {K::LastDayOutOfRange}},
      {"seven", "400", {K::IntervalWithoutNumber, K::LastDayOutOfRange}},
  };
  // The limits lie at 366 for both lines but differ in kind: an interval of 366 is already too
  // long while 365.5 is not, and a last day of 366 is fine while 366.5 is not. -0 is not below
  // zero, so it draws no warning on either line.
  for (const auto& c : cases) {
    std::vector<K> kinds;
    for (const JobWarning& w : jobWarnings(JobRecord{c.interval, "true", c.last})) kinds.push_back(w.kind);
    EXPECT_EQ(kinds, c.kinds) << "interval '" << c.interval << "' last '" << c.last << "'";
  }
  // The words say how the line was read and what the due rule makes of it.
  const auto words = [](const char* interval, const char* last) {
    std::vector<std::string> texts;
    for (const JobWarning& w : jobWarnings(JobRecord{interval, "", last})) texts.push_back(w.text);
    return texts;
  };
  EXPECT_EQ(words("weekly", "1"),
            std::vector<std::string>{"the interval line \"weekly\" is read as 0: due at every start"});
  EXPECT_EQ(words("-7", "1"), std::vector<std::string>{"the interval line \"-7\" is read as -7: due at every start"});
  EXPECT_EQ(words("1E3", "1"),
            std::vector<std::string>{"the interval line \"1E3\" is read as 1000: never due again once it has run"});
  // The line is quoted as it was written, leading blank included, and the number after it shows
  // what was read.
  EXPECT_EQ(words("7", " 400"),
            std::vector<std::string>{"the last-day line \" 400\" is read as 400: no day of the year"});
  // A number that cannot be read raises as the due rule does.
  EXPECT_THROW(jobWarnings(JobRecord{"1E400", "", "1"}), RunError);
}

TEST(Interpreter, ComesFromTheFirstExactComspecEntry) {
  // Neither a name in lower case nor one that merely ends in COMSPEC counts, so the interpreter
  // falls back to /bin/sh.
  const char* none[] = {"PATH=/bin", "comspec=/bin/lower", "XCOMSPEC=/bin/x", nullptr};
  EXPECT_EQ(interpreterArguments("ls -l", none),
            (std::vector<std::string>{"/bin/sh", "-c", "ls -l"}));
  // The value is one argument even with a blank in it, and the command passes through with its own
  // blanks untouched.
  const char* two[] = {"COMSPEC=/opt/first shell", "COMSPEC=/bin/second", nullptr};
  EXPECT_EQ(interpreterArguments(" X ", two),
            (std::vector<std::string>{"/opt/first shell", "-c", " X "}));
  // With an empty command the -c is left out as well, so the interpreter starts without a command
  // to run.
  EXPECT_EQ(interpreterArguments("", two), (std::vector<std::string>{"/opt/first shell"}));
  // Set but empty still counts as found: the result is an empty interpreter name, not the
  // fallback.
  const char* empty[] = {"COMSPEC=", nullptr};
  EXPECT_EQ(interpreterArguments("x", empty), (std::vector<std::string>{"", "-c", "x"}));
}

}  // namespace
}  // namespace quorvex

namespace {

TEST(FindInterpreter, SearchesOnlyAbsolutePathElements) {
  std::vector<std::string> asked;
  // The relative names are present on purpose. A search that tried the empty, "." or "bin"
  // elements would find one of them and give the wrong answer.
  const std::set<std::string> present = {"/opt/b/sh", "/usr/bin/sh", "sh", "./sh", "bin/sh"};
  // Stands in for the file system and notes each question, so the rows can check which paths were
  // tried and in what order, not just the result.
  auto exists = [&](const std::string& path) {
    asked.push_back(path);
    return present.count(path) == 1;
  };
  struct Case {
    const char* name;
    const char* path;
    std::optional<std::string> found;
    std::vector<std::string> asked;
  } cases[] = {
      {"sh", ":.:bin:/opt/a:/opt/b/:/usr/bin", "/opt/b/sh", {"/opt/a/sh", "/opt/b/sh"}},
      {"sh", ".::bin", std::nullopt, {}},
      {"sh", "/usr/bin::", "/usr/bin/sh", {"/usr/bin/sh"}},
      {"sh", nullptr, "/usr/bin/sh", {"/bin/sh", "/usr/bin/sh"}},  // the default path
      {"./sh", "/usr/bin", "./sh", {}},                              // a slash: as it stands
      {"/no/such", "/usr/bin", "/no/such", {}},
  };
  // The first row shows the main rules: relative elements are skipped, the slash at the end of
  // /opt/b/ is not doubled, and /usr/bin is not asked since /opt/b/sh was found before it. A name
  // with a slash comes back without a question, even /no/such, which is not present.
  for (const auto& c : cases) {
    asked.clear();
    EXPECT_EQ(quorvex::findInterpreter(c.name, c.path, exists), c.found) << c.name << " " << (c.path ? c.path : "unset");
    EXPECT_EQ(asked, c.asked) << c.name << " " << (c.path ? c.path : "unset");
  }
}

TEST(CommandEnd, TheCommandsFateDecides) {
  struct Case {
    // An exit code sits in the second byte, so 3 << 8 is exit code 3. A signal that ended the
    // command sits in the low seven bits, and 0x80 beside it marks a core dump, which must not
    // hide SIGQUIT.
    int status;  // as waitpid gives it
    int held;
    bool interrupted, failed;
    // The signal by which the run itself should end, or 0 to go on. SIGPIPE and SIGSEGV count as a
    // failure of the command and leave it 0, unlike SIGINT, SIGQUIT, SIGTERM and SIGHUP.
    int stop;
  } cases[] = {
      {0, 0, false, false, 0},
      {3 << 8, 0, false, true, 0},
      {SIGINT, 0, true, false, SIGINT},
      {SIGQUIT | 0x80, 0, true, false, SIGQUIT},
      {SIGTERM, 0, true, false, SIGTERM},
      {SIGHUP, 0, true, false, SIGHUP},
      {SIGPIPE, 0, false, true, 0},
      {SIGSEGV, 0, false, true, 0},
      {0, SIGTERM, false, false, SIGTERM},       // held: recorded, then the run ends by it
      {SIGINT, SIGHUP, true, false, SIGHUP},      // the signal sent to the utility decides
      {1 << 8, SIGHUP, false, true, SIGHUP},
  };
  for (const auto& c : cases) {
    const auto end = quorvex::commandEnd(c.status, c.held);
    EXPECT_EQ(end.interrupted, c.interrupted) << c.status << " " << c.held;
    EXPECT_EQ(end.failed, c.failed) << c.status << " " << c.held;
    EXPECT_EQ(end.stopSignal, c.stop) << c.status << " " << c.held;
  }
}

}  // namespace
