// RunError: the one way an operation reports failure. Every failing
// operation raises one with a named code; the error handler is the only
// place that catches it.
#pragma once

#include <string>

#include "base/step.h"

namespace quorvex {

// Every code an operation of the utility can raise. errorMessage() switches
// over all of them without a default, so a new code cannot lack its text.
enum class ErrorCode : int {
  IllegalFunctionCall = 5,
  Overflow = 6,
  OutOfMemory = 7,
  TypeMismatch = 13,
  OutOfStringSpace = 14,
  DeviceTimeout = 24,
  DeviceFault = 25,
  OutOfPaper = 27,
  BadFileNameOrNumber = 52,
  FileNotFound = 53,
  DeviceIoError = 57,
  DiskFull = 61,
  InputPastEndOfFile = 62,
  BadFileName = 64,
  TooManyFiles = 67,
  DeviceUnavailable = 68,
  // 70 stands for several causes (Cause says which): a lock that another
  // process holds, a job file that keeps being replaced while it is opened,
  // one that someone other than the runner and root could change (a mount
  // of another user's on its path included), a directory that will not let
  // the record replace what stands at a vacated name, and a read-only file
  // system. All but the last skip the job.
  PermissionDenied = 70,
  DiskNotReady = 71,
  DiskMediaError = 72,
  PathFileAccessError = 75,
  PathNotFound = 76,
};

// Why a code was raised, where one code has several causes that a report or
// a decision must tell apart. What is printed stays the code alone.
enum class Cause {
  Unspecified,
  // 5
  CommandTooLong,
  InterpreterFailed,
  LineTooLong,
  ColourOutOfRange,
  DateUnknown,  // the clock's time has no local date
  // 64 and 68: the name rule that refused a name
  NameAmbiguous,
  NameControlCharacter,
  NameRefusedCharacter,
  NameWildcard,
  NameAboveRoot,
  NameTooLong,  // a component over the limit, or a name the host finds too long
  NameDevice,
  NameOtherDrive,
  NameLinkLoop,  // more links on the way than the kernel follows
  // 70
  LockHeld,
  KeepsBeingReplaced,
  OthersCanChange,  // someone other than the runner and root could change the job
  ReadOnlyFileSystem,
  ReplaceRefused,  // the directory would not let the record replace what stands at the name
  // 53
  FileMissing,  // nothing at the name: the plain absence that the not-found line tells
  // 62
  TooFewLines,
  // 75
  IsDirectory,   // the name is a directory, not a job file
  CannotRecord,  // a due job's file could not be rewritten: its command would run every time
  // 6 and 13: the line whose number it is
  IntervalLine,
  LastDayLine,
};

struct RunError {
  ErrorCode code;
  Step step = Step::Unstamped;  // the step it was raised in, stamped by the run's guard
  Cause cause = Cause::Unspecified;
  std::string detail;  // optional words on the cause, for the cause line under the error line
  int hostError = 0;   // the host's errno behind it, where there is one

  int number() const { return static_cast<int>(code); }
};

// Throws a RunError; the run's guard stamps it with the step under way.
[[noreturn]] void raise(ErrorCode code, Cause cause = Cause::Unspecified, std::string detail = {});

// The fixed message of a code, or nullptr when its number is no code of ours
// (a code may carry any number: the handler takes them all).
const char* errorMessage(ErrorCode code);

}  // namespace quorvex
