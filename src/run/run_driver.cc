#include "run/run_driver.h"

#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <new>

#include <string>

#include "host/clock.h"
#include "host/keyboard.h"
#include "host/process_end.h"
#include "host/process_start.h"
#include "host/signals.h"
#include "host/terminal.h"
#include "inputs/command_line.h"
#include "jobs/due_rule.h"
#include "jobs/job.h"
#include "jobs/job_check.h"
#include "run/error_handler.h"
#include "base/run_error.h"
#include "console/console.h"
#include "files/line_file.h"

namespace quorvex {

namespace {

constexpr int kMaxNames = 10;

// The second header line: what this start of the utility does.
std::string_view headerLine(bool checking) {
  return checking ? " Checks the job files; nothing is run or changed."
                  : " Runs the maintenance jobs that are due, one job file after another.";
}

void printHeader(Console& console, std::string_view line) {
  StepScope step(Step::Header);
  console.setColour(kPlainColour);
  console.clearScreen();
  console.setColour(kTitleColour);
  console.write(titleBar());
  console.setColour(kStatusColour);
  console.writeLine(line);
  console.writeLine("");
}

// A run prints the usage text for no names or for "/?" or "-?" as the first
// one; a check only for no names (every name is checked).
bool asksForUsage(const RunState& state) {
  const auto& names = state.names;
  if (names.empty()) return true;
  return !state.checking && (names[0] == "/?" || names[0] == "-?");
}

}  // namespace

std::string_view RunState::currentName() const {
  if (jobIndex < 1 || jobIndex > static_cast<int>(names.size())) return {};
  return names[static_cast<std::size_t>(jobIndex - 1)];
}

std::string titleBar() {
  std::string title = " Quorvex 2.0  :  Maintenance Util";
  title.resize(80, ' ');
  return title;
}

void endRun(RunState& state, int status, std::string_view fatalReport) {
  state.ending = true;
  const bool fatal = !fatalReport.empty();
  if (fatal) {
    // The terminal is handed back first, so the report stands where the
    // console's output ended and stays there.
    state.console.finish();
    host::writeOrDrop(STDOUT_FILENO, fatalReport);
  }
  {
    StepScope step(Step::Ending);
    if (fatal) {
      try {
        closeAllChannels();
      } catch (const RunError&) {
        // Nothing more can be reported; the files are closed all the same.
      } catch (const std::bad_alloc&) {
      }
    } else {
      guard(state, [] { closeAllChannels(); });
    }
    releaseHeldFile();
  }
  state.console.finish();
  if (fatal && host::standardInputAndOutputAreTerminals()) {
    host::writeOrDrop(STDOUT_FILENO, "\r\nHit any key to return to system");
    host::waitForKey();
    host::writeOrDrop(STDOUT_FILENO, "\r\n");
  }
  // A termination or hang-up held while a command ran, or the signal that
  // interrupted a command, ends the run by that signal.
  if (const int sig = host::stopSignal(); sig != 0) host::endBySignal(sig);
  host::endProcess(status);
}

void printUsageAndEnd(RunState& state, int status) {
  StepScope step(Step::Usage);
  Console& console = state.console;
  console.writeLine(" USAGE : Quorvex <Cfg File To Be Used>");
  console.writeLine("");
  console.writeLine(" Multiple Configurations Are Possible !");
  console.setColour(kPlainColour);
  endRun(state, status);
}

void runUtility(int argc, const char* const* argv) {
  host::openClosedStandardDescriptors();
  if (host::idsDiffer()) {
    // Started set-user-ID or set-group-ID: the environment is another
    // user's than the one whose rights every check weighs.
    host::writeOrDrop(STDERR_FILENO,
                      "quorvex: not started: the real and effective user or group ids differ, and quorvex is not a "
                      "set-user-ID or set-group-ID program\n");
    host::endProcess(kExitFailed);
  }
  const FirstWordOption option = firstWordOption(argc, argv);
  if (option == FirstWordOption::Version) {
    // Straight to standard output: no header, nothing sent to a terminal.
    host::writeOrDrop(STDOUT_FILENO, "quorvex " QUORVEX_VERSION "\n");
    host::endProcess(kExitDone);
  }
  host::installSignalHandlers();
  std::unique_ptr<Console> console;
  try {
    console = Console::forStandardOutput();
  } catch (const std::bad_alloc&) {
    // Nothing of the run exists yet, the terminal included.
    reportFatalBeforeRun(RunError{ErrorCode::OutOfMemory, Step::Start, Cause::Unspecified, {}});
  }
  RunState state(*console);
  state.errors.inForce = true;

  state.checking = option == FirstWordOption::Check;

  guard(state, [&] {
    printHeader(state.console, headerLine(state.checking));
    if (option == FirstWordOption::Help) printUsageAndEnd(state, kExitDone);
    {
      StepScope step(Step::Arguments);
      // A check's names come after its first word.
      const std::string tail = commandTail(argc, argv, state.checking ? 2 : 1);
      state.names = splitArguments(normaliseTail(tail), kMaxNames);
      setRunJobFiles(state.names);
    }
    if (asksForUsage(state)) printUsageAndEnd(state, kExitDone);
  });

  // The date is read once: every job of the run works with the one day.
  std::string date;
  Today today;
  guard(state, [&] {
    StepScope step(Step::Today);
    const std::optional<std::string> text = host::systemDateText();
    // A clock that gives no date leaves no day to judge any job by.
    if (!text) raise(ErrorCode::IllegalFunctionCall, Cause::DateUnknown);
    date = *text;
    today = todayOf(date);
  });

  const int count = static_cast<int>(state.names.size());
  for (state.jobIndex = 1; state.jobIndex <= count; ++state.jobIndex) {
    StepScope step(Step::JobLoop);
    CommandEnd end;
    guard(state, [&] {
      if (state.checking) {
        checkJob(state.console, state.currentName(), today, date);
      } else {
        end = processJob(state.console, state.currentName(), today);
      }
    });
    if (end.failed) state.commandFailed = true;
    if (end.stopSignal != 0) {
      host::setStopSignal(end.stopSignal);
      endRun(state, kExitFailed);
    }
  }

  guard(state, [&] {
    StepScope step(Step::Finish);
    state.console.writeLine("");
    state.console.writeLine("Ok! Done.");
    state.console.setColour(kPlainColour);
  });
  endRun(state, state.jobSkipped || state.commandFailed ? kExitFailed : kExitDone);
}

}  // namespace quorvex
