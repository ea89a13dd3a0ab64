/*
 * Keeps a table of error causes with the words each one is reported in, and uses it in two
 * directions. From an error to its words, wordsOf has formOf narrow the table to a single row,
 * partsOf cut that row's sample sentence into fixed text and places for variable values, and then
 * puts the error's own values in those places. From words back to a row, couldBe tests whether a
 * sentence fits a row's parts with other values in the places. The table is built once and then
 * only read, so the row pointers passed between these functions stay good.
 */
#include "support/cause_table.h"

#include <errno.h>

#include <algorithm>

#include "host/error_words.h"

namespace qtest {

namespace {

using quorvex::Cause;
using quorvex::ErrorCode;
using quorvex::RunError;
using quorvex::Step;
using C = Cause;
using E = ErrorCode;

// Shared by the read-only file system row and the row for a job file that may not be written, so
// both end in the same words.
constexpr const char* kNeverRecorded = "its command would run, and then run again at every start, never recorded";
// Begins with a space because it is appended directly to a number, as in "has 125" or "more than
// 124".
constexpr const char* kPutInAScript = " characters, at most 124 can run; put it in a script and run the script";

// A row with a detail or host error spells out its words for that sample value. The value has to
// stand in the words exactly once, letter for letter, or partsOf takes it for fixed text. Rows of
// one code and cause must also differ in whether they have a detail, in their host error or in
// their step, because formOf gives no row when two are left.
std::vector<CauseForm> makeForms() {
  // The constants are copied into std::string because + cannot join a string literal to a plain
  // character pointer.
  const std::string neverRecorded = kNeverRecorded;
  const std::string script = kPutInAScript;
  return {
      {E::IllegalFunctionCall, C::CommandTooLong, {}, "the command has more than 124" + script},
      {E::IllegalFunctionCall, C::CommandTooLong, {.detail = "125"}, "the command has 125" + script},
      {E::IllegalFunctionCall, C::InterpreterFailed, {}, "the command interpreter cannot be started"},
      {E::IllegalFunctionCall, C::InterpreterFailed, {.detail = "sh: not found on PATH"},
       "the command interpreter cannot be started (sh: not found on PATH)"},
      {E::IllegalFunctionCall, C::LineTooLong, {}, "a line of the job file is longer than 32,766 characters"},
      {E::IllegalFunctionCall, C::DateUnknown, {}, "the system clock gives no date"},
      {E::IllegalFunctionCall, C::Unspecified, {}, "illegal function call"},

      {E::Overflow, C::IntervalLine, {}, "the number on line 1, the interval, is too large"},
      {E::Overflow, C::LastDayLine, {}, "the number on line 3, the last day, is too large"},
      {E::Overflow, C::Unspecified, {}, "a number of the job file is too large"},
      {E::TypeMismatch, C::IntervalLine, {},
       "the number on line 1, the interval, has a type mark (% or &) that it does not fit"},
      {E::TypeMismatch, C::LastDayLine, {},
       "the number on line 3, the last day, has a type mark (% or &) that it does not fit"},
      {E::TypeMismatch, C::Unspecified, {}, "a number of the job file has a type mark (% or &) that it does not fit"},

      {E::OutOfMemory, C::Unspecified, {}, "no memory left"},
      {E::OutOfStringSpace, C::Unspecified, {}, "a line too long for the memory that holds texts"},

      {E::FileNotFound, C::FileMissing, {}, "no such file, in any case"},
      {E::FileNotFound, C::Unspecified, {}, "the job file cannot be opened"},
      {E::FileNotFound, C::Unspecified, {.hostError = EMFILE}, "the job file cannot be opened (Too many open files)"},
      {E::PathNotFound, C::Unspecified, {}, "a directory in the name does not exist"},
      {E::InputPastEndOfFile, C::Unspecified, {}, "fewer than three lines"},
      {E::InputPastEndOfFile, C::Unspecified, {.detail = "the first line ends at a CR, so an LF alone ends no line"},
       "fewer than three lines (the first line ends at a CR, so an LF alone ends no line)"},

      {E::BadFileName, C::NameAmbiguous, {},
       "several entries of one directory match the name, in any case; keep one"},
      {E::BadFileName, C::NameAmbiguous, {.detail = "DAILY.CFG, daily.cfg"},
       "several entries of one directory match the name, in any case (DAILY.CFG, daily.cfg); keep one"},
      {E::BadFileName, C::NameControlCharacter, {}, "the name holds a control character"},
      {E::BadFileName, C::NameRefusedCharacter, {}, "the name holds a colon other than a drive's (C:)"},
      {E::BadFileName, C::NameWildcard, {}, "the last part of the name holds * or ?"},
      {E::BadFileName, C::NameAboveRoot, {}, "the name's .. leads above the root directory"},
      {E::BadFileName, C::NameTooLong, {}, "a part of the name is longer than 239 bytes, or the name is too long"},
      {E::BadFileName, C::NameLinkLoop, {}, "the name leads through more than 40 symbolic links"},
      {E::BadFileName, C::Unspecified, {}, "the name breaks the file-name rules"},
      {E::DeviceUnavailable, C::NameDevice, {}, "a device name of the original system, which Linux does not have"},
      {E::DeviceUnavailable, C::Unspecified, {}, "a drive other than C:, which is the root file system"},

      {E::PermissionDenied, C::LockHeld, {}, "another process holds the job file's lock"},
      {E::PermissionDenied, C::LockHeld, {.hostError = ETXTBSY, .hostChooses = true},
       "the job file is a program that is running, and cannot be written"},
      {E::PermissionDenied, C::LockHeld, {.detail = "held by process 4321"}, "held by process 4321"},
      {E::PermissionDenied, C::KeepsBeingReplaced, {}, "the job file keeps being replaced while it is opened"},
      {E::PermissionDenied, C::KeepsBeingReplaced, {.detail = "/srv/jobs no longer leads to the file that was read"},
       "/srv/jobs no longer leads to the file that was read"},
      {E::PermissionDenied, C::OthersCanChange, {}, "someone other than you and root could change the job file"},
      {E::PermissionDenied, C::OthersCanChange, {.detail = "the job file is writable by every user"},
       "the job file is writable by every user"},
      {E::PermissionDenied, C::ReadOnlyFileSystem, {}, "the file system is read-only: " + neverRecorded},
      {E::PermissionDenied, C::ReplaceRefused, {}, "the directory does not let the record replace the job file"},
      {E::PermissionDenied, C::ReplaceRefused, {.hostError = EACCES},
       "the directory does not let the record replace the job file (Permission denied)"},
      {E::PermissionDenied, C::ReplaceRefused,
       {.detail = "something was put at the name while the record was made, and is left as it is"},
       "something was put at the name while the record was made, and is left as it is"},
      {E::PermissionDenied, C::Unspecified, {}, "permission denied"},
      {E::PermissionDenied, C::Unspecified, {.hostError = EACCES}, "permission denied (Permission denied)"},

      {E::PathFileAccessError, C::IsDirectory, {}, "the name is a directory, not a job file"},
      {E::PathFileAccessError, C::CannotRecord, {}, "you may not write the job file: " + neverRecorded},
      {E::PathFileAccessError, C::Unspecified, {.step = Step::RecordRun}, "you may not write the job file"},
      {E::PathFileAccessError, C::Unspecified, {.hostError = EACCES, .step = Step::RecordRun},
       "you may not write the job file (Permission denied)"},
      {E::PathFileAccessError, C::Unspecified, {}, "you may not read the job file"},
      {E::PathFileAccessError, C::Unspecified, {.hostError = EACCES},
       "you may not read the job file (Permission denied)"},

      {E::DeviceIoError, C::Unspecified, {}, "an input/output error of the disk or device"},
      {E::DeviceIoError, C::Unspecified, {.hostError = EIO},
       "an input/output error of the disk or device (Input/output error)"},
      {E::TooManyFiles, C::Unspecified, {}, "no more files can be opened or made"},
      {E::TooManyFiles, C::Unspecified, {.hostError = EMFILE},
       "no more files can be opened or made (Too many open files)"},
      {E::DiskFull, C::Unspecified, {}, "the disk is full, or your share of it is used up"},
      {E::DiskFull, C::Unspecified, {.hostError = ENOSPC},
       "the disk is full, or your share of it is used up (No space left on device)"},
      {E::DiskFull, C::Unspecified, {.hostError = EFBIG, .hostChooses = true},
       "the run's file-size limit (ulimit -f) is too small for the job file (File too large)"},
      {E::DiskNotReady, C::Unspecified, {}, "the disk is not ready"},
      {E::DiskNotReady, C::Unspecified, {.hostError = ENOMEDIUM}, "the disk is not ready (No medium found)"},
      {E::DiskMediaError, C::Unspecified, {}, "the medium in the drive is of the wrong type"},
      {E::DiskMediaError, C::Unspecified, {.hostError = EMEDIUMTYPE},
       "the medium in the drive is of the wrong type (Wrong medium type)"},
      {E::DeviceTimeout, C::Unspecified, {}, "the device is not ready"},
      {E::DeviceTimeout, C::Unspecified, {.hostError = ETIMEDOUT}, "the device is not ready (Connection timed out)"},

      // The codes that have only the system's own message.
      {E::BadFileNameOrNumber, C::Unspecified, {}, "Bad file name or number"},
      {E::BadFileNameOrNumber, C::Unspecified, {.detail = "channel 0"}, "Bad file name or number (channel 0)"},
      {E::DeviceFault, C::Unspecified, {}, "Device fault"},
      {E::DeviceFault, C::Unspecified, {.detail = "LPT1:"}, "Device fault (LPT1:)"},
      {E::OutOfPaper, C::Unspecified, {}, "Out of paper"},
      {E::OutOfPaper, C::Unspecified, {.detail = "LPT1:"}, "Out of paper (LPT1:)"},
      {kNotACode, C::Unspecified, {}, "an error of no known kind"},
      {kNotACode, C::Unspecified, {.detail = "code 200"}, "an error of no known kind (code 200)"},
  };
}

// The forms of the error's kind, or of its code where the kind has none of
// its own, or those of no code.
std::vector<const CauseForm*> formsOfKind(const RunError& error) {
  // One pass fills all three lists, since a fallback may be needed. An Overflow error with cause
  // NameWildcard, for instance, has no row of its own and gets Overflow's Unspecified row.
  std::vector<const CauseForm*> kind, code, none;
  for (const CauseForm& form : causeForms()) {
    if (form.code == error.code && form.cause == error.cause) kind.push_back(&form);
    if (form.code == error.code && form.cause == Cause::Unspecified) code.push_back(&form);
    if (form.code == kNotACode) none.push_back(&form);
  }
  // The fallback is decided on code and cause alone. A kind that has a row keeps to its own rows
  // even if formOf then finds that none of them fits the detail or host error.
  return !kind.empty() ? kind : !code.empty() ? code : none;
}

// Those of `forms` that `chosen` picks, or where it picks none, those that
// `any` does.
template <typename Chosen, typename Any>
std::vector<const CauseForm*> narrowed(const std::vector<const CauseForm*>& forms, Chosen chosen, Any any) {
  // The result may be empty, when neither test picks a row; formOf then ends with a null pointer.
  std::vector<const CauseForm*> out;
  for (const CauseForm* form : forms)
    if (chosen(*form)) out.push_back(form);
  if (!out.empty()) return out;
  for (const CauseForm* form : forms)
    if (any(*form)) out.push_back(form);
  return out;
}

// Where `part` stands in `words` when it stands there once.
std::optional<std::size_t> placeOnce(const std::string& words, const std::string& part) {
  // The search is case-sensitive: "Permission denied" in "permission denied (Permission denied)"
  // is found only at 19, inside the parentheses.
  const std::size_t at = words.find(part);
  // An empty part would be found at 0, so it is turned away here. A part that stands twice has no
  // clear place and is left as fixed text.
  if (part.empty() || at == std::string::npos || words.find(part, at + 1) != std::string::npos) return std::nullopt;
  return at;
}

// Matches the parts from index `part` on against all of `words`, by recursion. Fixed text must
// stand at the front; a variable part takes one character or more, the shortest stretch first, and
// grows until the rest fits. With the parts "Device fault (", detail and ")", the words "Device
// fault (a)b)" fail with the detail "a", because "b)" is left over, and match with "a)b".
bool matchParts(const std::vector<WordsPart>& parts, std::size_t part, std::string_view words) {
  if (part == parts.size()) return words.empty();
  if (parts[part].kind == WordsPart::Text) {
    const std::string& text = parts[part].text;
    // The comparison comes first for a reason: once it holds, `words` is at least as long as the
    // text, so the second substr cannot throw.
    return words.substr(0, text.size()) == text && matchParts(parts, part + 1, words.substr(text.size()));
  }
  // Starting at 1 means an empty detail never matches: "Device fault ()" is refused.
  for (std::size_t length = 1; length <= words.size(); ++length)
    if (matchParts(parts, part + 1, words.substr(length))) return true;
  return false;
}

}  // namespace

const std::vector<CauseForm>& causeForms() {
  // A function-local static, built at the first call. Callers hold pointers to its elements, so it
  // must not be changed afterwards.
  static const std::vector<CauseForm> forms = makeForms();
  return forms;
}

// Narrows the rows by kind, then by detail, host error and step, and returns the one left, or null
// when none or several are.
const CauseForm* formOf(const RunError& error) {
  std::vector<const CauseForm*> forms;
  // Only the presence of a detail counts, not its value: the row with sample "125" also serves a
  // command of 300 characters.
  for (const CauseForm* form : formsOfKind(error))
    if (form->choice.detail.empty() == error.detail.empty()) forms.push_back(form);
  const int host = error.hostError;
  // A row marked hostChooses serves its own host error alone. DiskFull with EFBIG gets the
  // file-size limit row; with any other nonzero host error it gets the ENOSPC row, which then
  // stands for host errors in general.
  forms = narrowed(
      forms, [host](const CauseForm& f) { return host != 0 && f.choice.hostChooses && f.choice.hostError == host; },
      [host](const CauseForm& f) { return (f.choice.hostError == 0) == (host == 0) && !f.choice.hostChooses; });
  const Step step = error.step;
  // A row for the error's own step wins over the unstamped ones. PathFileAccessError without a
  // cause says "may not write" at RecordRun and "may not read" at other steps.
  forms = narrowed(
      forms, [step](const CauseForm& f) { return step != Step::Unstamped && f.choice.step == step; },
      [](const CauseForm& f) { return f.choice.step == Step::Unstamped; });
  return forms.size() == 1 ? forms.front() : nullptr;
}

// Finds the sample detail and the sample host error's words in the row's sentence and splits it
// around them. The row with detail "125" has it at 16, which gives the text "the command has ", a
// Detail part, and the text from 19 on.
std::vector<WordsPart> partsOf(const CauseForm& form) {
  struct Place {
    std::size_t at, length;
    WordsPart::Kind kind;
  };
  std::vector<Place> places;
  if (const auto at = placeOnce(form.words, form.choice.detail))
    places.push_back({*at, form.choice.detail.size(), WordsPart::Detail});
  if (form.choice.hostError != 0) {
    const std::string host = quorvex::host::errorWords(form.choice.hostError);
    if (const auto at = placeOnce(form.words, host)) places.push_back({*at, host.size(), WordsPart::HostWords});
  }
  // The detail was looked up first but may stand after the host's words, and the loop below walks
  // the sentence from left to right.
  std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) { return a.at < b.at; });
  std::vector<WordsPart> parts;
  std::size_t from = 0;
  for (const Place& place : places) {
    // With no parts, wordsOf gives an empty string and couldBe accepts only empty words.
    if (place.at < from) return {};  // the two overlap: no parts the table can use
    // No empty text part is made when a place starts right where the last one ended; isDetailAlone
    // counts on this.
    if (place.at > from) parts.push_back({WordsPart::Text, form.words.substr(from, place.at - from)});
    // The sample value is dropped here; only the kind of the place is kept.
    parts.push_back({place.kind, {}});
    from = place.at + place.length;
  }
  if (from < form.words.size()) parts.push_back({WordsPart::Text, form.words.substr(from)});
  return parts;
}

// Gives nothing when formOf finds no single row for the error.
std::optional<std::string> wordsOf(const RunError& error) {
  const CauseForm* form = formOf(error);
  if (form == nullptr) return std::nullopt;
  std::string words;
  for (const WordsPart& part : partsOf(*form)) {
    if (part.kind == WordsPart::Text) words += part.text;
    if (part.kind == WordsPart::Detail) words += error.detail;
    // The words come from the error's own number, not the row's sample, so a row written with
    // ENOSPC can report another host error.
    if (part.kind == WordsPart::HostWords) words += quorvex::host::errorWords(error.hostError);
  }
  return words;
}

// Indents by three spaces and puts the subject before the words: "A.JOB" gives "   A.JOB: " and
// "LPT1:" gives "   LPT1: ". An empty subject leaves just the indent and the words.
std::string causeLineOf(std::string_view subject, std::string_view words) {
  std::string line = "   ";
  // A device's name ends in its own colon ("LPT1:").
  if (!subject.empty()) line.append(subject).append(subject.back() == ':' ? " " : ": ");
  return line.append(words);
}

// A match does not single out a row: the row with detail "125" also accepts "the command has more
// than 124 characters, ...", taking "more than 124" as the detail.
bool couldBe(const CauseForm& form, std::string_view words) { return matchParts(partsOf(form), 0, words); }

// True for a row whose whole sentence is its detail, such as "held by process 4321". In couldBe
// such a row matches any words that are not empty, so a match with it tells nothing about the
// cause.
bool isDetailAlone(const CauseForm& form) {
  const auto parts = partsOf(form);
  return parts.size() == 1 && parts.front().kind == WordsPart::Detail;
}

}  // namespace qtest
