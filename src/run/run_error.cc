/*
 * Keeps the step under way in one variable, which scopes set and put back, and copies it into each
 * error at the throw. The copy matters because unwinding restores the variable before a handler
 * outside those scopes runs. A separate switch gives codes their fixed text.
 */
#include "run/run_error.h"

namespace quorvex {

namespace {
Step g_step = Step::Start;
}

Step currentStep() { return g_step; }

StepScope::StepScope(Step step) : saved_(g_step) { g_step = step; }
// Nested scopes must end in reverse order, or a stale step is put back; local objects do so even
// when an error unwinds them.
StepScope::~StepScope() { g_step = saved_; }

void raise(int code) { throw RunError{code, g_step}; }

const char* errorMessage(int code) {
  switch (code) {
    case 5: return "Illegal function call";
    case 6: return "Overflow";
    case 7: return "Out of memory";
    case 13: return "Type mismatch";
    case 14: return "Out of string space";
    case 24: return "Device timeout";
    case 25: return "Device fault";
    case 27: return "Out of paper";
    case 52: return "Bad file name or number";
    case 53: return "File not found";
    case 57: return "Device I/O error";
    case 61: return "Disk full";
    case 62: return "Input past end of file";
    case 64: return "Bad file name";
    case 67: return "Too many files";
    case 68: return "Device unavailable";
    case 70: return "Permission denied";
    case 71: return "Disk not ready";
    case 72: return "Disk-media error";
    case 75: return "Path/File access error";
    case 76: return "Path not found";
    default: return nullptr;
  }
}

}  // namespace quorvex
