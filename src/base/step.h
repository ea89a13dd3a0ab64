// Step: the stamp that names the step under way when a failure was raised,
// so that the fatal report can say where the run was and the error handler
// can tell a failure of the job file from others.
#pragma once

#include <cstdint>

namespace quorvex {

// Values are fixed: the report stays the same from build to build.
enum class Step : uint32_t {
  Unstamped = 0,  // raised, not yet stamped by the run's guard
  Start = 0x0001'0001,
  Header = 0x0001'0002,
  Arguments = 0x0001'0003,
  Usage = 0x0001'0004,
  Today = 0x0001'0005,
  JobLoop = 0x0001'0006,
  Finish = 0x0001'0007,
  Ending = 0x0001'0008,
  ErrorHandler = 0x0001'0009,
  CheckReport = 0x0001'000A,
  ReadJob = 0x0002'0001,
  DueRule = 0x0002'0002,
  RunCommand = 0x0002'0003,
  RecordRun = 0x0002'0004,
  TrustCheck = 0x0002'0005,
  CheckJob = 0x0002'0006,
};

// The step under way in a run, kept by the run.
class StepTracker {
 public:
  Step current() const { return step_; }
  // Back to a step the run knows it stands in again (after a failure was
  // handled).
  void resume(Step step) { step_ = step; }

 private:
  friend class StepScope;
  Step step_ = Step::Start;
};

// Marks a step for as long as it is in scope. A failure that leaves the
// scope leaves the step marked: the run's guard stamps it on the failure,
// then resumes the step it stands in.
class StepScope {
 public:
  StepScope(StepTracker& steps, Step step);
  ~StepScope();
  StepScope(const StepScope&) = delete;
  StepScope& operator=(const StepScope&) = delete;

 private:
  StepTracker& steps_;
  Step saved_;
  int failuresUnderWay_;
};

}  // namespace quorvex
