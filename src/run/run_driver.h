// Run driver: the one pass of a run, from the header to "Ok! Done.", and
// every end of the run. Each step that can fail runs under the error
// handler's guard (error_handler.h), whose verdict the driver acts on in
// one place: go on, or end the run.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_sink.h"
#include "base/step.h"
#include "files/job_file_ref.h"
#include "files/pause_points.h"
#include "run/check_report.h"
#include "run/not_reached.h"
#include "run/verdict.h"

namespace quorvex {

class Console;

// What the error handler knows of itself.
struct ErrorState {
  bool inForce = false;
  bool active = false;
};

// The run state, alive for the whole run.
struct RunState {
  explicit RunState(Console& c) : console(c) {}
  Console& console;
  StepTracker steps;
  std::vector<std::string> names;
  int jobIndex = 0;          // 1-based while the job loop runs
  JobFileRef jobFile;        // the job file of the job under way, from its lookup on
  bool jobSkipped = false;   // a job file was not found or a job skipped: the run reports failure
  bool namesLeftOut = false;  // more than ten names were given: the run reports failure
  bool commandFailed = false;  // a command ended with a non-zero status or another signal
  bool warned = false;       // a job file's number line was most likely written wrongly
  bool checking = false;     // the job files are checked, not run ("--check")
  // Where a check's lines of JSON go ("--check --json"), standard output:
  // nothing else is written there then. None for the check's text.
  ByteSink* jsonLines = nullptr;
  std::vector<std::string> leftOut;  // a JSON check's names beyond the tenth
  std::optional<CheckFailure> checkFailure;  // the failure of the job file under check, once noted
  bool notReachedSaid = false;  // the job files the run did not read have been named
  std::optional<StopLine> stopLine;  // once the run has job files to run
  bool ending = false;       // once set, no failure reaches the handler
  ErrorState errors;

  std::string_view currentName() const;
  // The index (from 0) of the first name the run has not reached: the one
  // after the job under way, all of them before the job loop.
  std::size_t firstNotReached() const { return jobIndex > 0 ? static_cast<std::size_t>(jobIndex) : 0; }
};

// The title bar, exactly 80 characters.
std::string titleBar();

// The usage text, then colour 7 on 0: the verdict that ends the run with
// `status`. Kept out of line: a routine run never prints it.
[[gnu::cold]] Verdict printUsageAndEnd(RunState& state, int status);

// Every end of the run goes through here, in this order: no failure reaches
// the handler any more, and a break ends the run without a line of its own;
// with a fatal report, the terminal is handed back and the report written,
// then the line that names the job files not reached; every file is closed and the held job file let go (a
// failure while closing gives the fatal report, unless this is one); the
// console's closing step; after a fatal report on a terminal, one key is
// awaited; the process exits with the status, or ends by the signal that
// stopped the run (host::stopSignal).
[[noreturn]] void endRun(RunState& state, const Verdict& verdict);

// The whole run; never returns. `pause`: the file layer's pause hook, for
// the tests' probes alone (file_layer.h).
[[noreturn]] void runUtility(int argc, const char* const* argv, void (*pause)(PausePoint) = nullptr);

}  // namespace quorvex
