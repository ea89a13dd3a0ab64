/*
 * Builds the output a test expects from literal text and from cause lines named by their facts,
 * and compares it with the actual output byte for byte. An Expected keeps its parts in order and
 * turns a cause into words only when text() is called, through quorvex::causeLine. A failed
 * comparison is told in facts instead: shown() lists the parts, and firstDifference uses
 * causeLines() to name the cause expected at the first line that differs. The cause table guards
 * against errors of no known form and, read in reverse, tells which kinds an actual line could be.
 */
#include "support/expected_output.h"

#include <set>
#include <sstream>
#include <string_view>

#include "host/error_words.h"
#include "run/cause_line.h"
#include "support/cause_table.h"
#include "support/stream_form.h"

namespace qtest {

using quorvex::Cause;
using quorvex::ErrorCode;
using quorvex::Step;

// Makes line ends and control bytes visible: byte 27 becomes \x1B. The test is made on the
// unsigned byte, since a plain char may be negative from 128 up; those bytes pass through
// unchanged.
std::string quotedText(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '"' || c == '\\') out += std::string("\\") + c;
    else if (byte < 32 || byte == 127) out += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 15];
    else out += c;
  }
  return out + "\"";
}

CauseOf causeOf(std::string subject, ErrorCode code, Cause cause) {
  // Unstamped fits any step that no other form of the kind names, so inStep is needed only where
  // the step chooses the form or the facts should show it.
  return {std::move(subject), quorvex::RunError{code, Step::Unstamped, cause}};
}

// This and the three setters below change a copy, so one CauseOf can be the base of several
// expectations and the calls can be chained.
CauseOf CauseOf::about(std::string other) const {
  CauseOf line = *this;
  line.subject = std::move(other);
  return line;
}

CauseOf CauseOf::withDetail(std::string detail) const {
  CauseOf line = *this;
  line.error.detail = std::move(detail);
  return line;
}

CauseOf CauseOf::withHostError(int hostError) const {
  CauseOf line = *this;
  line.error.hostError = hostError;
  return line;
}

CauseOf CauseOf::inStep(Step step) const {
  CauseOf line = *this;
  line.error.step = step;
  return line;
}

std::string CauseOf::text() const {
  // The line the code makes for the error, for an error whose form the
  // table holds: tests/unit/cause_line_test.cc holds the code's words to the
  // table's, so that a cause reworded there fails that test alone, and the
  // table is all there is to change with it.
  if (formOf(error) == nullptr) return "(the table has no form for " + facts() + ")";
  return quorvex::causeLine(error, subject);
}

std::string CauseOf::words() const {
  if (formOf(error) == nullptr) return "(the table has no form for " + facts() + ")";
  // The words alone, without the indent and subject that text() has around them.
  return quorvex::causeWords(error);
}

// Names the error without its words, so a failure message stays readable when a cause is reworded
// or has no form in the table. Detail, host error and step appear only when set.
std::string CauseOf::facts() const {
  std::ostringstream out;
  const char* message = quorvex::errorMessage(error.code);
  out << "[cause line of " << quotedText(subject) << ": " << error.number() << " ("
      << (message ? message : "no code") << ") " << causeName(error.cause);
  if (!error.detail.empty()) out << ", detail " << quotedText(error.detail);
  if (error.hostError != 0)
    out << ", host error " << error.hostError << " (" << quorvex::host::errorWords(error.hostError) << ")";
  if (error.step != Step::Unstamped) out << ", in " << stepName(error.step);
  out << "]";
  return out.str();
}

// The switch has no default, so that a compiler warning for unhandled enumerators can point out a
// new cause; the return after it serves values outside the enumeration. stepName works the same
// way.
const char* causeName(Cause cause) {
  switch (cause) {
    case Cause::Unspecified: return "Unspecified";
    case Cause::CommandTooLong: return "CommandTooLong";
    case Cause::InterpreterFailed: return "InterpreterFailed";
    case Cause::LineTooLong: return "LineTooLong";
    case Cause::ColourOutOfRange: return "ColourOutOfRange";
    case Cause::DateUnknown: return "DateUnknown";
    case Cause::NameAmbiguous: return "NameAmbiguous";
    case Cause::NameControlCharacter: return "NameControlCharacter";
    case Cause::NameRefusedCharacter: return "NameRefusedCharacter";
    case Cause::NameWildcard: return "NameWildcard";
    case Cause::NameAboveRoot: return "NameAboveRoot";
    case Cause::NameTooLong: return "NameTooLong";
    case Cause::NameDevice: return "NameDevice";
    case Cause::NameOtherDrive: return "NameOtherDrive";
    case Cause::NameLinkLoop: return "NameLinkLoop";
    case Cause::LockHeld: return "LockHeld";
    case Cause::KeepsBeingReplaced: return "KeepsBeingReplaced";
    case Cause::OthersCanChange: return "OthersCanChange";
    case Cause::ReadOnlyFileSystem: return "ReadOnlyFileSystem";
    case Cause::ReplaceRefused: return "ReplaceRefused";
    case Cause::FileMissing: return "FileMissing";
    case Cause::TooFewLines: return "TooFewLines";
    case Cause::IsDirectory: return "IsDirectory";
    case Cause::CannotRecord: return "CannotRecord";
    case Cause::IntervalLine: return "IntervalLine";
    case Cause::LastDayLine: return "LastDayLine";
  }
  return "a cause of no name";
}

const char* stepName(Step step) {
  switch (step) {
    case Step::Unstamped: return "Unstamped";
    case Step::Start: return "Start";
    case Step::Header: return "Header";
    case Step::Arguments: return "Arguments";
    case Step::Usage: return "Usage";
    case Step::Today: return "Today";
    case Step::JobLoop: return "JobLoop";
    case Step::Finish: return "Finish";
    case Step::Ending: return "Ending";
    case Step::ErrorHandler: return "ErrorHandler";
    case Step::ReadJob: return "ReadJob";
    case Step::DueRule: return "DueRule";
    case Step::RunCommand: return "RunCommand";
    case Step::RecordRun: return "RecordRun";
    case Step::TrustCheck: return "TrustCheck";
    case Step::CheckJob: return "CheckJob";
    case Step::CheckReport: return "CheckReport";
  }
  return "a step of no name";
}

// A part is either literal text or a cause, never both: the constructors fill one and leave the
// other empty, and the readers below test `cause` first.
Expected::Expected(std::string text) { parts_.push_back({std::move(text), std::nullopt}); }
Expected::Expected(const char* text) : Expected(std::string(text)) {}
Expected::Expected(CauseOf cause) { parts_.push_back({{}, std::move(cause)}); }

Expected& Expected::operator+=(const Expected& more) {
  parts_.insert(parts_.end(), more.parts_.begin(), more.parts_.end());
  return *this;
}

Expected operator+(Expected first, const Expected& second) { return first += second; }

bool Expected::empty() const {
  for (const Part& part : parts_)
    if (part.cause || !part.text.empty()) return false;
  return true;
}

std::string Expected::text() const {
  std::string out;
  // A cause part brings its own line end, while literal text is taken as it stands and must hold
  // its own.
  for (const Part& part : parts_) out += !part.cause ? part.text : shownText(part.cause->text()) + "\r\n";
  return out;
}

std::string Expected::shown() const {
  // `line` outlives the loop over the parts, so a line split over two text parts is shown as one.
  // It is flushed before a cause to keep the order, and at the end for text with no final newline.
  std::string out, line;
  const auto flush = [&] {
    if (!line.empty()) out += "    " + quotedText(line) + "\n";
    line.clear();
  };
  for (const Part& part : parts_) {
    if (part.cause) {
      flush();
      out += "    " + part.cause->facts() + "\n";
      continue;
    }
    for (char c : part.text) {
      line += c;
      if (c == '\n') flush();
    }
  }
  flush();
  return out.empty() ? "    \"\"\n" : out;
}

std::vector<std::pair<std::size_t, CauseOf>> Expected::causeLines() const {
  std::vector<std::pair<std::size_t, CauseOf>> lines;
  std::size_t line = 0;
  for (const Part& part : parts_) {
    if (part.cause) {
      lines.push_back({line++, *part.cause});
      continue;
    }
    for (char c : part.text) line += c == '\n';
  }
  return lines;
}

bool matches(const std::string& actual, const Expected& expected) { return actual == expected.text(); }

bool holds(const std::string& actual, const Expected& expected) {
  // An empty expectation is held by any output.
  return actual.find(expected.text()) != std::string::npos;
}

namespace {

// Each line keeps its '\n', so that a missing or different line end counts as a difference. "a\nb"
// gives "a\n" and "b"; empty text gives no lines.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
    lines.push_back(text.substr(from, end + 1 - from));
  if (from < text.size()) lines.push_back(text.substr(from));
  return lines;
}

// The kinds (code and cause) whose words in the table a line's could be,
// after its indent and a subject, whatever their detail and host words.
std::string kindsOfLine(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::set<std::string> kinds;
  // A line shorter than the indent also fails here, which keeps position 3 below within the line.
  if (line.compare(0, 3, "   ") != 0) return "";
  for (const CauseForm& form : causeForms()) {
    // Such a form could be any words at all, so it would be named for every line.
    if (isDetailAlone(form)) continue;
    for (std::size_t at = 3; at <= line.size(); ++at) {
      // The words may begin right after the indent or after any ": ", because a subject can hold
      // ": " itself. For "   a: b: c" the starts tried are 3, 6 and 9.
      const bool start = at == 3 || line.compare(at - 2, 2, ": ") == 0;
      if (start && couldBe(form, line.substr(at))) {
        // The set names a kind once even when several of its forms fit, and one fitting start is
        // enough for a form.
        kinds.insert(std::to_string(static_cast<int>(form.code)) + " " + causeName(form.cause));
        break;
      }
    }
  }
  std::string out;
  for (const auto& kind : kinds) out += (out.empty() ? "" : ", ") + kind;
  return out;
}

// Where the two outputs part, line by line.
std::string firstDifference(const std::string& actual, const Expected& expected) {
  // Called once the outputs are known to differ. If one is the beginning of the other, the loop
  // stops at the shorter one's end, and that side is reported as the end of the output.
  const auto want = linesOf(expected.text());
  const auto got = linesOf(actual);
  std::size_t line = 0;
  while (line < want.size() && line < got.size() && want[line] == got[line]) ++line;
  std::ostringstream out;
  out << "  First difference, in line " << line + 1 << ":\n    expected: ";
  out << (line < want.size() ? quotedText(want[line]) : "the end of the output");
  // `at` and `line` both count from zero; only the printed number is one higher.
  for (const auto& [at, cause] : expected.causeLines())
    if (at == line) out << "\n      which is " << cause.facts();
  out << "\n    actual:   " << (line < got.size() ? quotedText(got[line]) : "the end of the output");
  if (line < got.size()) {
    const std::string kinds = kindsOfLine(got[line]);
    if (!kinds.empty()) out << "\n      whose words are those of " << kinds;
  }
  return out.str();
}

// The text line by line, each quoted.
std::string quotedLines(const std::string& text) {
  std::string out;
  for (const std::string& line : linesOf(text)) out += "    " + quotedText(line) + "\n";
  return out.empty() ? "    \"\"\n" : out;
}

}  // namespace

::testing::AssertionResult outputIs(const char* actualText, const char* expectedText, const std::string& actual,
                                    const Expected& expected) {
  // The first two arguments are the source texts of the compared expressions, as GoogleTest passes
  // them to a predicate formatter.
  if (matches(actual, expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actualText << " is not " << expectedText << "\n"
                                       << "  Expected, each cause line by its facts:\n"
                                       << expected.shown() << "  Actual:\n"
                                       << quotedLines(actual) << firstDifference(actual, expected);
}

::testing::AssertionResult outputHolds(const char* actualText, const char* expectedText, const std::string& actual,
                                       const Expected& expected) {
  // No first difference is given here: the expected part may begin anywhere in the output, so
  // there is no line to pair it with. Its full text is printed instead, beside the facts.
  if (holds(actual, expected)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actualText << " does not hold " << expectedText << "\n"
                                       << "  Expected within it, each cause line by its facts:\n"
                                       << expected.shown() << "  which reads:\n"
                                       << quotedLines(expected.text()) << "  Actual:\n"
                                       << quotedLines(actual);
}

}  // namespace qtest
