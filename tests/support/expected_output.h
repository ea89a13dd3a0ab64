// Expected outputs that name cause lines by their facts: the job file a
// line names (its subject), the code and cause of the error, and where a
// test is about them, the error's detail, its host error and the step it
// came in. An output compared with such an expectation checks what the run
// met, not how a cause is worded: the words are those the code gives the
// error, for an error of a form that the one table of words holds
// (cause_table.h), and the table's own test holds them to the table.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/run_error.h"

namespace qtest {

using quorvex::Cause;
using quorvex::ErrorCode;
using quorvex::Step;

// One cause line as a test expects it.
struct CauseOf {
  std::string subject;  // the path it names, or the name as given; "" for none
  quorvex::RunError error;

  // The same line naming another subject.
  CauseOf about(std::string other) const;
  // With the detail the error carries: the words of the code that raised it
  // (a count, the names that match, who holds the lock, who could change the
  // file), exactly.
  CauseOf withDetail(std::string detail) const;
  // With the host error whose words the line shows.
  CauseOf withHostError(int hostError) const;
  // Raised in `step`, where the step chooses the words (the record's write,
  // against a read).
  CauseOf inStep(quorvex::Step step) const;

  // The line with its words, its bytes as they are (a stream or the screen
  // shows its control bytes as glyphs); a note that says so where the table
  // holds no form of the error.
  std::string text() const;
  // The words alone, as they follow the subject (as a check's JSON gives
  // them); the same note where the table holds no form of the error.
  std::string words() const;
  // What the line must show, for a reader: "[cause line of "A.JOB": 70
  // (Permission denied) LockHeld]".
  std::string facts() const;
};

CauseOf causeOf(std::string subject, quorvex::ErrorCode code, quorvex::Cause cause = quorvex::Cause::Unspecified);

// The name of a cause, of a step.
const char* causeName(quorvex::Cause cause);
const char* stepName(quorvex::Step step);

// An output as the stream writes it, made of literal text and cause lines,
// each of which stands on a line of its own there.
class Expected {
 public:
  Expected() = default;
  Expected(std::string text);
  Expected(const char* text);
  Expected(CauseOf cause);

  Expected& operator+=(const Expected& more);
  // Whether it expects nothing at all.
  bool empty() const;

  // The output the stream writes, the cause lines in the table's words.
  std::string text() const;
  // The expectation for a reader, a line each: the literal text quoted,
  // each cause line by its facts.
  std::string shown() const;
  // The line of text() where each cause line stands (counted from 0).
  std::vector<std::pair<std::size_t, CauseOf>> causeLines() const;

 private:
  struct Part {
    std::string text;
    std::optional<CauseOf> cause;  // for a cause line
  };
  std::vector<Part> parts_;
};

Expected operator+(Expected first, const Expected& second);

// A text quoted for a reader, its control bytes escaped.
std::string quotedText(std::string_view text);

// Whether `actual` is the output `expected` describes; whether it holds it.
bool matches(const std::string& actual, const Expected& expected);
bool holds(const std::string& actual, const Expected& expected);

// The assertions: a mismatch shows the expectation with its cause lines as
// their facts, the actual output, and the first line where they differ.
::testing::AssertionResult outputIs(const char* actualText, const char* expectedText, const std::string& actual,
                                    const Expected& expected);
::testing::AssertionResult outputHolds(const char* actualText, const char* expectedText, const std::string& actual,
                                       const Expected& expected);

}  // namespace qtest

#define EXPECT_OUTPUT(actual, expected) EXPECT_PRED_FORMAT2(::qtest::outputIs, actual, expected)
#define EXPECT_OUTPUT_HOLDS(actual, expected) EXPECT_PRED_FORMAT2(::qtest::outputHolds, actual, expected)
