// The words of the cause lines, the one place a test writes them: for each
// code and cause of RunError, every form its words take, each made from one
// error. tests/unit/cause_line_test.cc holds the table to causeWords and
// causeLine byte for byte, and the table to every error; every other test
// names a cause line by its facts (causeOf in expected_output.h), for an
// error whose form the table holds, and never by its words. Rewording a
// cause means changing this table alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_error.h"

namespace qtest {

// The code of the forms that stand for any number that is no code of ours.
inline constexpr quorvex::ErrorCode kNotACode = static_cast<quorvex::ErrorCode>(0);

// What an error must have for one form of its kind's words, and what the
// form's words are made with.
struct FormChoice {
  // The detail they are made with, "" for none: it stands in the words as
  // it is, and any other detail takes its place.
  std::string detail;
  // The host error they are made with, 0 for none: its words stand in the
  // words, and those of any other host error take their place...
  int hostError = 0;
  // ...unless this host error alone chooses this form.
  bool hostChooses = false;
  // The step that chooses this form; Unstamped: any step no other form of
  // the kind names.
  quorvex::Step step = quorvex::Step::Unstamped;
};

// One form of a kind's words. A form of the cause Unspecified stands for
// every cause that its code has no words of its own for.
struct CauseForm {
  quorvex::ErrorCode code;
  quorvex::Cause cause;
  FormChoice choice;
  std::string words;  // exactly as they follow the subject
};

const std::vector<CauseForm>& causeForms();

// The form that an error's code and cause, whether it has a detail, its host
// error and its step choose; nullptr when the table has none, or no one.
const CauseForm* formOf(const quorvex::RunError& error);

// The table's words for an error: its form's words with the error's detail
// and host words in place of those the form was made with.
std::optional<std::string> wordsOf(const quorvex::RunError& error);

// The cause line around the words: indented, naming `subject` (none when
// empty).
std::string causeLineOf(std::string_view subject, std::string_view words);

// The parts of a form's words: text, and the places of the detail and of
// the host error's words.
struct WordsPart {
  enum Kind { Text, Detail, HostWords } kind;
  std::string text;  // for Text
};
std::vector<WordsPart> partsOf(const CauseForm& form);

// Whether `words` could be the form's, whatever its detail and host words.
bool couldBe(const CauseForm& form, std::string_view words);

// A form whose words are the detail alone: its words say nothing of its
// kind.
bool isDetailAlone(const CauseForm& form);

}  // namespace qtest
