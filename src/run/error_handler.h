// Error handler: the one place that receives every RunError of a run and
// decides from its code, and for some codes its cause, what is printed and
// what the run does next. It returns that as a verdict; the run driver acts
// on it (run_driver.h).
#pragma once

#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "base/byte_sink.h"
#include "base/run_error.h"
#include "run/run_driver.h"
#include "run/verdict.h"

namespace quorvex {

class Console;

// Hands a failure to the handler and gives its verdict.
Verdict receive(RunState& state, const RunError& error);

// Whether a failure skips its job and lets the run go on: a job file that
// another process holds, one that keeps being replaced while it is opened,
// one that someone else could change, and a name that matches several
// entries. None of them is the job's own fault, and any of them could be
// brought about by another user to stop the runner's later jobs.
bool skipsTheJob(const RunError& error);

// The handler's branches: 75 (write error and usage text, the run ends), 53
// (not found, the run goes on), a skipped job (the general error line, the
// run goes on), and the general error line that ends the run for
// everything else. In a check, every failure of a job file is noted as the
// run state's check failure, for the check's report (check_report.h), and
// the check goes on.
Verdict handleError(RunState& state, const RunError& error);

// The system's own error lines: "ERROR  N : Unknown Error Occured, Contact
// Coder." and " ■ NAME Not Found Or Incomplete.".
void writeGeneralLine(Console& console, ErrorCode code);
void writeNotFoundLine(Console& console, std::string_view name);

// The last resort, for a failure the handler cannot take: the verdict that
// ends the run with the report.
Verdict reportFatalAndEnd(const RunError& error);

// The same report before the run state exists (no console, nothing open):
// written at once to `out` (standard output, or standard error for a check
// that gives JSON), and the process ends.
[[noreturn]] void reportFatalBeforeRun(const RunError& error, ByteSink& out);

// Runs a step; a failure in it, stamped with the step under way, goes to
// the handler, whose verdict comes back (nothing when the step went
// through). Running out of memory where no step translates it is code 7,
// "Out of memory". Afterwards the run stands in the step it stood in before.
template <typename Body>
std::optional<Verdict> guard(RunState& state, Body&& body) {
  const Step standing = state.steps.current();
  std::optional<Verdict> verdict;
  try {
    std::forward<Body>(body)();
  } catch (RunError& error) {
    // Stamped where it is: a copy could need memory that is gone.
    if (error.step == Step::Unstamped) error.step = state.steps.current();
    verdict = receive(state, error);
  } catch (const std::bad_alloc&) {
    verdict = receive(state, RunError{ErrorCode::OutOfMemory, state.steps.current(), Cause::Unspecified, {}});
  }
  state.steps.resume(standing);
  return verdict;
}

}  // namespace quorvex
