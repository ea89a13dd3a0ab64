// Error handler: the one place that receives every RunError of a run and
// decides from its code what is printed and whether the run goes on.
#pragma once

#include <utility>

#include "run/run_driver.h"
#include "base/run_error.h"

namespace quorvex {

// Hands a failure to the handler. Returns only when the run goes on (a job
// file that is not there); every other outcome ends the run.
void receive(RunState& state, const RunError& error);

// The handler's three branches: 75 (write error and usage text), 53 (not
// found, the run goes on), and the general error line for every other code.
void handleError(RunState& state, ErrorCode code);

// The last resort, for a failure the handler cannot take: the report goes
// straight to standard output, then the run ends.
[[noreturn]] void reportFatalAndEnd(RunState& state, const RunError& error);

// Runs a step; a failure in it goes to the handler.
template <typename Step>
void guard(RunState& state, Step&& step) {
  try {
    std::forward<Step>(step)();
  } catch (const RunError& error) {
    receive(state, error);
  }
}

}  // namespace quorvex
