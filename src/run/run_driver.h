// Run driver: the one pass of a run, from the header to "Ok! Done.", and
// every end of the run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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
  std::vector<std::string> names;
  int jobIndex = 0;          // 1-based while the job loop runs
  bool jobSkipped = false;   // a job file was not found or a job skipped: the run reports failure
  bool commandFailed = false;  // a command ended with a non-zero status or another signal
  bool checking = false;     // the job files are checked, not run ("--check")
  bool ending = false;       // once set, no failure reaches the handler
  ErrorState errors;

  std::string_view currentName() const;
};

// Exit statuses: a run that did all it was asked, and one that did not.
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;

// The title bar, exactly 80 characters.
std::string titleBar();

// Every end of the run goes through here, in this order: no failure reaches
// the handler any more; with a fatal report, the terminal is handed back and
// the report written; every file is closed and the held job file let go (a
// failure while closing goes to the fatal report, unless this is it); the
// console's closing step; after a fatal report on a terminal, one key is
// awaited; the process exits with the status, or ends by the signal that
// stopped the run (host::stopSignal).
[[noreturn]] void endRun(RunState& state, int status, std::string_view fatalReport = {});

// The usage text, then colour 7 on 0 and the end of the run.
[[noreturn]] void printUsageAndEnd(RunState& state, int status);

// The whole run; never returns.
[[noreturn]] void runUtility(int argc, const char* const* argv);

}  // namespace quorvex
