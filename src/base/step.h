// Step: the stamp that names the step under way when a failure is raised,
// so that the fatal report can say where the run was.
#pragma once

#include <cstdint>

namespace quorvex {

// Values are fixed: the report stays the same from build to build.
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
  TrustCheck = 0x0002'0005,
  CheckJob = 0x0002'0006,
};

// Marks a step for as long as it is in scope; raise() stamps it on the error.
class StepScope {
 public:
  explicit StepScope(Step step);
  ~StepScope();
  StepScope(const StepScope&) = delete;
  StepScope& operator=(const StepScope&) = delete;

  // The step now under way.
  static Step current();

 private:
  Step saved_;
};

}  // namespace quorvex
