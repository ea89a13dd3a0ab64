// Error handler: the one place that receives every RunError of a run and
// decides from its code, and for some codes its cause, what is printed and
// whether the run goes on.
#pragma once

#include <new>
#include <utility>

#include "run/run_driver.h"
#include "base/run_error.h"

namespace quorvex {

// Hands a failure to the handler. Returns only when the run goes on (a job
// file that is not there, or one skipped); every other outcome ends the run.
void receive(RunState& state, const RunError& error);

// Whether a failure skips its job and lets the run go on: a job file that
// another process holds, one that keeps being replaced while it is opened,
// one that someone else could change, and a name that matches several
// entries. None of them is the job's own fault, and any of them could be
// brought about by another user to stop the runner's later jobs.
bool skipsTheJob(const RunError& error);

// The handler's branches: 75 (write error and usage text), 53 (not found,
// the run goes on), a skipped job (the general error line, the run goes on),
// and the general error line that ends the run for everything else. In a
// check, every failure of a job file gets the line a run would print for it
// (the write error's first line, the not-found line or the general error
// line) and a line that says why, and the check goes on.
void handleError(RunState& state, const RunError& error);

// The last resort, for a failure the handler cannot take: the report goes
// straight to standard output, then the run ends.
[[noreturn]] void reportFatalAndEnd(RunState& state, const RunError& error);

// The same report before the run state exists (no console, nothing open).
[[noreturn]] void reportFatalBeforeRun(const RunError& error);

// Runs a step; a failure in it goes to the handler. Running out of memory
// where no step translates it is code 7, "Out of memory".
template <typename Step>
void guard(RunState& state, Step&& step) {
  try {
    std::forward<Step>(step)();
  } catch (const RunError& error) {
    receive(state, error);
  } catch (const std::bad_alloc&) {
    receive(state, RunError{ErrorCode::OutOfMemory, StepScope::current(), Cause::Unspecified, {}});
  }
}

}  // namespace quorvex
