// The cause lines' words, held to the one table of them
// (tests/support/cause_table.cc), which the other tests' cause lines answer
// to: each form byte for byte, every error the table words as the code does,
// and every kind told apart by its words.
#include "run/cause_line.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <set>

#include "support/cause_table.h"
#include "support/expected_output.h"

namespace quorvex {
namespace {

RunError errorOf(const qtest::CauseForm& form) {
  return RunError{form.code, form.choice.step, form.cause, form.choice.detail, form.choice.hostError};
}

std::string described(const RunError& error) {
  return std::to_string(error.number()) + " " + qtest::causeName(error.cause) + " detail \"" + error.detail +
         "\" host " + std::to_string(error.hostError) + " step " + qtest::stepName(error.step);
}

TEST(CauseLine, EveryFormIsTheWordsOfTheErrorItIsMadeFrom) {
  for (const qtest::CauseForm& form : qtest::causeForms()) {
    const RunError error = errorOf(form);
    EXPECT_EQ(causeWords(error), form.words) << described(error);
    // Its own error chooses it, and its detail and host words stand in it
    // once, to be put in place of those of another error (a form that its
    // host error chooses need not show that error's words).
    EXPECT_EQ(qtest::formOf(error), &form) << described(error);
    std::multiset<qtest::WordsPart::Kind> open;
    for (const auto& part : qtest::partsOf(form))
      if (part.kind != qtest::WordsPart::Text) open.insert(part.kind);
    if (form.choice.hostChooses) open.erase(qtest::WordsPart::HostWords);
    std::multiset<qtest::WordsPart::Kind> made;
    if (!error.detail.empty()) made.insert(qtest::WordsPart::Detail);
    if (error.hostError != 0 && !form.choice.hostChooses) made.insert(qtest::WordsPart::HostWords);
    EXPECT_EQ(open, made) << described(error) << ": its detail or host words do not stand in it once";
  }
}

TEST(CauseLine, TheLineNamesItsSubjectBeforeTheWords) {
  // By its path or its name as given, a device's name with its own colon,
  // or none where no job file is in question.
  for (const char* subject : {"/srv/jobs/DAILY.JOB", "DAILY.JOB", "LPT1:", "A:", ""})
    for (const qtest::CauseForm& form : qtest::causeForms())
      EXPECT_EQ(causeLine(errorOf(form), subject), qtest::causeLineOf(subject, form.words)) << subject;
}

// An error the table words as the code does: by its own form, or where its
// kind takes no detail or no host words, by the form of the same error
// without them.
::testing::AssertionResult wordedAsTheCodeDoes(const RunError& error) {
  const std::string words = causeWords(error);
  const auto own = qtest::wordsOf(error);
  if (own == words) return ::testing::AssertionSuccess();
  if (!own) {
    for (const bool dropDetail : {false, true})
      for (const bool dropHost : {false, true}) {
        if ((!dropDetail && !dropHost) || (dropDetail && error.detail.empty()) || (dropHost && error.hostError == 0))
          continue;
        RunError reduced = error;
        if (dropDetail) reduced.detail.clear();
        if (dropHost) reduced.hostError = 0;
        if (qtest::wordsOf(reduced) == words) return ::testing::AssertionSuccess();
      }
  }
  return ::testing::AssertionFailure() << described(error) << ": the code says \"" << words << "\", the table "
                                       << (own ? "\"" + *own + "\"" : std::string("has no form"));
}

TEST(CauseLine, TheTableWordsEveryErrorAsTheCodeDoes) {
  // Every number a code may carry, ours and not, with every cause (and
  // values past the last), steps, host errors and details.
  std::set<int> hosts = {0, EIO, EACCES, 200};
  for (const auto& form : qtest::causeForms())
    if (form.choice.hostChooses) hosts.insert(form.choice.hostError);
  for (int code = 0; code <= 100; ++code)
    for (int cause = 0; cause <= static_cast<int>(Cause::LastDayLine) + 2; ++cause)
      for (const Step step : {Step::Unstamped, Step::ReadJob, Step::RecordRun, Step::Today})
        for (const int host : hosts)
          for (const char* detail : {"", "DETAIL"}) {
            const RunError error{static_cast<ErrorCode>(code), step, static_cast<Cause>(cause), detail, host};
            ASSERT_TRUE(wordedAsTheCodeDoes(error));
          }
  EXPECT_TRUE(wordedAsTheCodeDoes(RunError{static_cast<ErrorCode>(256), Step::ReadJob}));
}

TEST(CauseLine, EachKindIsToldByItsWords) {
  // The words of one code and cause, whatever their detail and host words,
  // are never those of another; only the kinds whose words are their detail
  // alone say nothing of themselves.
  for (const qtest::CauseForm& form : qtest::causeForms()) {
    if (qtest::isDetailAlone(form)) continue;
    for (const qtest::CauseForm& other : qtest::causeForms()) {
      if ((other.code == form.code && other.cause == form.cause) || qtest::isDetailAlone(other)) continue;
      EXPECT_FALSE(qtest::couldBe(other, form.words))
          << "\"" << form.words << "\" could be of " << static_cast<int>(other.code) << " "
          << qtest::causeName(other.cause);
    }
  }
}

}  // namespace
}  // namespace quorvex
