// RunError: the one way an operation reports failure. Every failing
// operation raises one with a numeric code; the error handler is the only
// place that catches it.
#pragma once

#include <cstdint>

namespace quorvex {

// Identifies the step that was under way when a failure was raised, so the
// fatal report can name it. Values are fixed: the report stays the same from
// build to build.
enum class Step : uint32_t {
  Start = 0x0001'0001,
  Header = 0x0001'0002,
  Arguments = 0x0001'0003,
  Usage = 0x0001'0004,
  Today = 0x0001'0005,
  JobLoop = 0x0001'0006,
  Finish = 0x0001'0007,
  Ending = 0x0001'0008,
  ErrorHandler = 0x0001'0009,
  ReadJob = 0x0002'0001,
  DueRule = 0x0002'0002,
  RunCommand = 0x0002'0003,
  RecordRun = 0x0002'0004,
};

struct RunError {
  int code;
  Step step;
};

// The step now under way; raise() stamps it on the error.
Step currentStep();

// Marks a step for as long as it is in scope.
class StepScope {
 public:
  explicit StepScope(Step step);
  ~StepScope();
  StepScope(const StepScope&) = delete;
  StepScope& operator=(const StepScope&) = delete;

 private:
  Step saved_;
};

// Throws RunError{code, currentStep()}.
[[noreturn]] void raise(int code);

// The fixed message of a code, or nullptr when the code has none.
const char* errorMessage(int code);

}  // namespace quorvex
