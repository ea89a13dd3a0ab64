/*
 * Raises failures as RunError and keeps the mark of the step they arose in. A StepScope sets the
 * mark on entry and puts the earlier one back on a normal exit; when an exception unwinds nested
 * scopes, none of them restores, so the innermost mark survives. The throw itself carries
 * Unstamped, so raising needs no tracker.
 */
#include "base/run_error.h"

#include <exception>
#include <utility>

namespace quorvex {

// The count of exceptions in flight is taken at entry because a scope may open in a destructor
// during unwinding: with 1 before and 1 after, it ends normally and still restores its step.
StepScope::StepScope(StepTracker& steps, Step step)
    : steps_(steps), saved_(steps.step_), failuresUnderWay_(std::uncaught_exceptions()) {
  steps_.step_ = step;
}

StepScope::~StepScope() {
  // Left by a failure: the step that failed stays marked for the guard.
  if (std::uncaught_exceptions() > failuresUnderWay_) return;
  steps_.step_ = saved_;
}

void raise(ErrorCode code, Cause cause, std::string detail) {
  throw RunError{code, Step::Unstamped, cause, std::move(detail)};
}

const char* errorMessage(ErrorCode code) {
  switch (code) {
    case ErrorCode::IllegalFunctionCall: return "Illegal function call";
    case ErrorCode::Overflow: return "Overflow";
    case ErrorCode::OutOfMemory: return "Out of memory";
    case ErrorCode::TypeMismatch: return "Type mismatch";
    case ErrorCode::OutOfStringSpace: return "Out of string space";
    case ErrorCode::DeviceTimeout: return "Device timeout";
    case ErrorCode::DeviceFault: return "Device fault";
    case ErrorCode::OutOfPaper: return "Out of paper";
    case ErrorCode::BadFileNameOrNumber: return "Bad file name or number";
    case ErrorCode::FileNotFound: return "File not found";
    case ErrorCode::DeviceIoError: return "Device I/O error";
    case ErrorCode::DiskFull: return "Disk full";
    case ErrorCode::InputPastEndOfFile: return "Input past end of file";
    case ErrorCode::BadFileName: return "Bad file name";
    case ErrorCode::TooManyFiles: return "Too many files";
    case ErrorCode::DeviceUnavailable: return "Device unavailable";
    case ErrorCode::PermissionDenied: return "Permission denied";
    case ErrorCode::DiskNotReady: return "Disk not ready";
    case ErrorCode::DiskMediaError: return "Disk-media error";
    case ErrorCode::PathFileAccessError: return "Path/File access error";
    case ErrorCode::PathNotFound: return "Path not found";
  }
  // A value such as 99 cast to ErrorCode matches no case and lands here, so callers must test for
  // null before using the text.
  return nullptr;
}

}  // namespace quorvex
