#include "run/cause_line.h"

#include <errno.h>

#include "host/error_words.h"

namespace quorvex {

namespace {

using E = ErrorCode;

// The host's own words for its error, in parentheses, when there is one.
std::string hostWords(const RunError& error) {
  return error.hostError == 0 ? std::string() : " (" + host::errorWords(error.hostError) + ")";
}

// The detail in parentheses after the text, when there is one.
std::string withDetail(std::string text, const std::string& detail) {
  return detail.empty() ? text : text + " (" + detail + ")";
}

std::string numberLine(const RunError& error) {
  if (error.cause == Cause::IntervalLine) return "the number on line 1, the interval,";
  if (error.cause == Cause::LastDayLine) return "the number on line 3, the last day,";
  return "a number of the job file";
}

std::string badName(const RunError& error) {
  switch (error.cause) {
    case Cause::NameAmbiguous:
      return withDetail("several entries of one directory match the name, in any case", error.detail) +
             "; keep one";
    case Cause::NameControlCharacter: return "the name holds a control character";
    case Cause::NameRefusedCharacter: return "the name holds a colon other than a drive's (C:)";
    case Cause::NameWildcard: return "the last part of the name holds * or ?";
    case Cause::NameAboveRoot: return "the name's .. leads above the root directory";
    case Cause::NameTooLong: return "a part of the name is longer than 239 bytes, or the name is too long";
    case Cause::NameLinkLoop: return "the name leads through more than 40 symbolic links";
    default: return "the name breaks the file-name rules";
  }
}

// What a due job whose record fails comes to.
constexpr const char* kNeverRecorded = "its command would run, and then run again at every start, never recorded";

std::string permissionDenied(const RunError& error) {
  switch (error.cause) {
    case Cause::LockHeld:
      // A running program cannot be opened for writing: no lock, but the
      // same wait for another process.
      if (error.hostError == ETXTBSY) return "the job file is a program that is running, and cannot be written";
      return error.detail.empty() ? "another process holds the job file's lock" : error.detail;
    case Cause::KeepsBeingReplaced:
      return error.detail.empty() ? "the job file keeps being replaced while it is opened" : error.detail;
    case Cause::OthersCanChange:
      return error.detail.empty() ? "someone other than you and root could change the job file"
                                  : error.detail;
    case Cause::ReadOnlyFileSystem: return std::string("the file system is read-only: ") + kNeverRecorded;
    case Cause::ReplaceRefused:
      return error.detail.empty()
                 ? "the directory does not let the record replace the job file" + hostWords(error)
                 : error.detail;
    default: return "permission denied" + hostWords(error);
  }
}

std::string accessError(const RunError& error) {
  switch (error.cause) {
    case Cause::IsDirectory: return "the name is a directory, not a job file";
    case Cause::CannotRecord:
      return std::string("you may not write the job file: ") + kNeverRecorded;
    default:
      // The record is the one write of a run; everything before it reads.
      return (error.step == Step::RecordRun ? "you may not write the job file" : "you may not read the job file") +
             hostWords(error);
  }
}

std::string illegalFunction(const RunError& error) {
  switch (error.cause) {
    case Cause::CommandTooLong:
      return "the command has " + (error.detail.empty() ? "more than 124" : error.detail) +
             " characters, at most 124 can run; put it in a script and run the script";
    case Cause::InterpreterFailed:
      return withDetail("the command interpreter cannot be started", error.detail);
    case Cause::LineTooLong: return "a line of the job file is longer than 32,766 characters";
    case Cause::DateUnknown: return "the system clock gives no date";
    default: return "illegal function call";
  }
}

}  // namespace

std::string causeWords(const RunError& error) {
  switch (error.code) {
    case E::IllegalFunctionCall: return illegalFunction(error);
    case E::Overflow: return numberLine(error) + " is too large";
    case E::TypeMismatch: return numberLine(error) + " has a type mark (% or &) that it does not fit";
    case E::OutOfMemory: return "no memory left";
    case E::OutOfStringSpace: return "a line too long for the memory that holds texts";
    case E::FileNotFound:
      return error.cause == Cause::FileMissing ? "no such file, in any case"
                                                : "the job file cannot be opened" + hostWords(error);
    case E::PathNotFound: return "a directory in the name does not exist";
    case E::InputPastEndOfFile: return withDetail("fewer than three lines", error.detail);
    case E::BadFileName: return badName(error);
    case E::DeviceUnavailable:
      return error.cause == Cause::NameDevice
                 ? "a device name of the original system, which Linux does not have"
                 : "a drive other than C:, which is the root file system";
    case E::PermissionDenied: return permissionDenied(error);
    case E::PathFileAccessError: return accessError(error);
    case E::DeviceIoError: return "an input/output error of the disk or device" + hostWords(error);
    case E::TooManyFiles: return "no more files can be opened or made" + hostWords(error);
    case E::DiskFull:
      if (error.hostError == EFBIG)
        return "the run's file-size limit (ulimit -f) is too small for the job file" + hostWords(error);
      return "the disk is full, or your share of it is used up" + hostWords(error);
    case E::DiskNotReady: return "the disk is not ready" + hostWords(error);
    case E::DiskMediaError: return "the medium in the drive is of the wrong type" + hostWords(error);
    case E::DeviceTimeout: return "the device is not ready" + hostWords(error);
    case E::BadFileNameOrNumber:
    case E::DeviceFault:
    case E::OutOfPaper: break;
  }
  const char* message = errorMessage(error.code);
  return withDetail(message ? message : "an error of no known kind", error.detail);
}

std::string causeLine(const RunError& error, std::string_view subject) { return causeLine(subject, causeWords(error)); }

std::string causeLine(std::string_view subject, std::string_view words) {
  std::string line = "   ";
  // A device's name ends in its own colon ("LPT1:").
  if (!subject.empty()) line.append(subject).append(subject.back() == ':' ? " " : ": ");
  return line.append(words);
}

}  // namespace quorvex
