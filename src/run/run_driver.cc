#include "run/run_driver.h"

#include <stdlib.h>

#include "host/clock.h"
#include "host/signals.h"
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
  const int year = atoi(date.c_str() + 6);
  today.previousYearDays = daysInYear(year - 1);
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

void endRun(RunState& state, int status) {
  state.ending = true;
  {
    StepScope step(Step::Ending);
    guard(state, [] {
      closeAllChannels();
      releaseHeldFile();
    });
  }
  state.console.finish();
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
  host::installSignalHandlers();
  auto console = Console::forStandardOutput();
  RunState state(*console);
  state.errors.inForce = true;

  guard(state, [&] {
    printHeader(state.console);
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
    guard(state, [&] { processJob(state.console, state.currentName(), today); });
  }

  guard(state, [&] {
    StepScope step(Step::Finish);
    state.console.writeLine("");
    state.console.writeLine("Ok! Done.");
    state.console.setColour(kPlainColour);
  });
  endRun(state, state.jobSkipped ? kExitFailed : kExitDone);
}

}  // namespace quorvex
