#include "run/run_driver.h"

#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <new>

#include "host/clock.h"
#include "host/keyboard.h"
#include "host/signals.h"
#include "host/terminal.h"
#include "inputs/command_line.h"
#include "inputs/day_of_year.h"
#include "jobs/job.h"
#include "run/error_handler.h"
#include "base/run_error.h"
#include "text/console.h"
#include "text/line_file.h"

namespace quorvex {

namespace {

constexpr int kMaxNames = 10;

void printHeader(Console& console) {
  StepScope step(Step::Header);
  console.setColour(kPlainColour);
  console.clearScreen();
  console.setColour(kTitleColour);
  console.write(titleBar());
  console.setColour(kStatusColour);
  console.writeLine(" Runs the maintenance jobs that are due, one job file after another.");
  console.writeLine("");
}

bool asksForUsage(const std::vector<std::string>& names) {
  return names.empty() || names[0] == "/?" || names[0] == "-?";
}

Today readToday() {
  StepScope step(Step::Today);
  const std::string date = host::systemDateText();
  Today today;
  today.day = dayOfYear(date);
  if (const auto year = yearOf(date)) today.previousYearDays = daysInYear(*year - 1);
  return today;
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
  exit(status);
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
  const FirstWordOption option = firstWordOption(argc, argv);
  if (option == FirstWordOption::Version) {
    // Straight to standard output: no header, nothing sent to a terminal.
    host::writeOrDrop(STDOUT_FILENO, "quorvex " QUORVEX_VERSION "\n");
    exit(kExitDone);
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

  guard(state, [&] {
    printHeader(state.console);
    if (option == FirstWordOption::Help) printUsageAndEnd(state, kExitDone);
    {
      StepScope step(Step::Arguments);
      state.names = splitArguments(normaliseTail(commandTail(argc, argv)), kMaxNames);
    }
    if (asksForUsage(state.names)) printUsageAndEnd(state, kExitDone);
  });

  Today today;
  guard(state, [&] { today = readToday(); });

  const int count = static_cast<int>(state.names.size());
  for (state.jobIndex = 1; state.jobIndex <= count; ++state.jobIndex) {
    StepScope step(Step::JobLoop);
    CommandEnd end;
    guard(state, [&] { end = processJob(state.console, state.currentName(), today); });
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
