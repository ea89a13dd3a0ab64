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
#include "run/check_json.h"
#include "run/check_report.h"
#include "run/error_handler.h"
#include "run/not_reached.h"
#include "base/run_error.h"
#include "console/console.h"
#include "console/stream_console.h"
#include "files/file_layer.h"
#include "files/line_file.h"

namespace quorvex {

namespace {

constexpr int kMaxNames = 10;

// The second header line: what this start of the utility does.
std::string_view headerLine(bool checking) {
  return checking ? " Checks the job files; nothing is run or changed."
                  : " Runs the maintenance jobs that are due, one job file after another.";
}

void printHeader(RunState& state, std::string_view line) {
  StepScope step(state.steps, Step::Header);
  Console& console = state.console;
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

namespace {

// The last-resort report, where the console's output ended, and under it
// the job files the run did not read, unless an error line named them.
// Kept out of line, as are the other rare cases below (help, usage, a
// check, a break, names left out): a routine run never needs them.
[[gnu::cold]] void writeFatalReport(RunState& state, const FatalReport& report) {
  // The terminal is handed back first, so the report stands where the
  // console's output ended and stays there.
  state.console.finish();
  state.console.writeReport(report.bytes());
  if (state.notReachedSaid) return;
  try {
    const std::string words = notReachedWords(state.names, state.firstNotReached());
    if (words.empty()) return;
    state.notReachedSaid = true;
    state.console.writeReport(state.console.rawText(std::string(kStatusMark) + words) + "\r\n");
  } catch (const std::bad_alloc&) {
    // No memory left to name them: the report stands alone.
  }
}

}  // namespace

void endRun(RunState& state, const Verdict& verdict) {
  state.ending = true;
  host::clearStopLine();
  Verdict ended = verdict;
  if (!ended.fatal.empty()) writeFatalReport(state, ended.fatal);
  {
    StepScope step(state.steps, Step::Ending);
    const std::optional<Verdict> closing = guard(state, [] { closeAllChannels(); });
    // A close that fails makes the report, unless one is made already:
    // nothing more can be reported then, and the files are closed all the
    // same.
    if (closing && ended.fatal.empty()) {
      ended = *closing;
      writeFatalReport(state, ended.fatal);
    }
    state.jobFile.release();
  }
  state.console.finish();
  // A check's JSON is read by a program: no one is there to press a key.
  if (!ended.fatal.empty() && !state.jsonLines && host::keyCanBeAsked()) {
    host::writeOrDrop(STDOUT_FILENO, "\r\nHit any key to return to system");
    host::waitForKey();
    host::writeOrDrop(STDOUT_FILENO, "\r\n");
  }
  // A termination or hang-up held while a command ran, or the signal that
  // interrupted a command, ends the run by that signal.
  if (const int sig = host::stopSignal(); sig != 0) host::endBySignal(sig);
  host::endProcess(ended.status);
}

Verdict printUsageAndEnd(RunState& state, int status) {
  StepScope step(state.steps, Step::Usage);
  Console& console = state.console;
  console.writeLine(" USAGE : Quorvex <Cfg File To Be Used>");
  console.writeLine("");
  console.writeLine(" Multiple Configurations Are Possible !");
  console.setColour(kPlainColour);
  return Verdict::ending(status);
}

namespace {

// --help: the usage text, then what a newcomer needs to start.
[[gnu::cold]] Verdict printHelpAndEnd(RunState& state) {
  StepScope step(state.steps, Step::Usage);
  Console& console = state.console;
  console.writeLine(" USAGE : Quorvex <Cfg File To Be Used>");
  console.writeLine("");
  console.writeLine(" Multiple Configurations Are Possible !");
  console.writeLine("");
  for (const char* line : {
           " quorvex NAME...          runs the jobs of the job files that are due",
           " quorvex --check NAME...  says what a run would do with each; runs and changes nothing",
           " quorvex --check --json NAME...",
           "                          says the same as one line of JSON a job file:",
           "   name      the name, as the reading line shows it",
           "   path      the path it was found at",
           "   verdict   due, not-due, unread (a FIFO or a device), skipped (a run would",
           "             go on), error (a run would end there), not-found, left-out",
           "   code      the error's code",
           "   cause     the words of the error's cause line",
           "   interval  the interval in days, as a run reads it",
           "   last_day  the day of the year it last ran, 0 for never",
           "   next_due  the day a job that is not due is due next, YYYY-MM-DD",
           "   command   the command line",
           "   warnings  the warnings, and notes: what else the check read",
           "   Each field is there, null where there is nothing to say.",
           " quorvex --version        prints the version",
           "",
           " A job file has three lines, ending with CR LF or LF: the interval in days,",
           " the command, and the day of the year it last ran (0: never).",
           " At most ten job files a run.",
           "",
           " See quorvex(1).",
       })
    console.writeLine(line);
  console.setColour(kPlainColour);
  return Verdict::ending(kExitDone);
}

// A break signal ends the run once the job under way is dealt with: said,
// with the job files not reached, before it ends.
[[gnu::cold]] void writeStopped(RunState& state) {
  host::clearStopLine();
  Console& console = state.console;
  PriorityScope priority(console, LinePriority::Error);
  console.setColour(kStatusColour);
  console.startOwnLine();
  console.writeNote(std::string(kStatusMark) + stoppedWords(host::stopSignal(), state.names, state.firstNotReached()));
}

// The verdict of a guarded step when it ends the run.
std::optional<Verdict> endingOf(std::optional<Verdict> verdict) {
  if (verdict && !verdict->goOn) return verdict;
  return std::nullopt;
}

// More names than a run takes: the run says which it leaves out.
[[gnu::cold]] void sayNamesLeftOut(RunState& state, const LeftOut& left) {
  state.namesLeftOut = true;
  std::string words = "Only ten job files a run: " + left.first;
  if (left.more > 0) words += " and " + std::to_string(left.more) + " more";
  PriorityScope priority(state.console, LinePriority::Error);
  state.console.writeNamingStatusLine(words + " left out.");
}

// A check's JSON: the names left out are objects of their own, after the
// others; a break ends the check without a word.
[[gnu::cold]] void keepNamesLeftOut(RunState& state, std::string_view names) {
  state.leftOut = wordsBeyond(names, kMaxNames);
  state.namesLeftOut = !state.leftOut.empty();
}

// The header, then the names from the command line, or the help or usage
// text: the verdict when that ends the run.
std::optional<Verdict> startRun(RunState& state, int argc, const char* const* argv, FirstWordOption option) {
  std::optional<Verdict> ended;
  const std::optional<Verdict> failed = endingOf(guard(state, [&] {
    // A check's JSON stands alone on standard output.
    if (!state.jsonLines) printHeader(state, headerLine(state.checking));
    if (option == FirstWordOption::Help) {
      ended = printHelpAndEnd(state);
      return;
    }
    StepScope step(state.steps, Step::Arguments);
    // A check's names come after its first word, and after "--json".
    const std::string tail = commandTail(argc, argv, !state.checking ? 1 : state.jsonLines ? 3 : 2);
    const std::string names = normaliseTail(tail);
    state.names = splitArguments(names, kMaxNames);
    setRunJobFiles(state.names);
    if (asksForUsage(state)) {
      ended = printUsageAndEnd(state, kExitDone);
      return;
    }
    if (state.jsonLines) {
      keepNamesLeftOut(state, names);
      return;
    }
    // From here a break says what the run did not reach.
    state.stopLine.emplace(state.console, state.names);
    state.stopLine->ready(0);
    // A job the admin named that does not run is no success: said before
    // the first job, and the run ends with status 1.
    if (const std::optional<LeftOut> left = wordsLeftOut(names, kMaxNames)) sayNamesLeftOut(state, *left);
  }));
  return failed ? failed : ended;
}

// A line of a check's JSON. A break waits for its end: whatever reads the
// lines never gets an object cut in two.
void writeJsonLine(RunState& state, std::string_view line) {
  const host::BlockedSignals whole;
  state.jsonLines->put(line);
}

// The names a check's JSON left out, an object each, after the others.
[[gnu::cold]] void writeLeftOutJson(RunState& state) {
  for (const std::string& name : state.leftOut) writeJsonLine(state, leftOutJsonLine(name));
}

// One job file checked, then what the check found said, as the check's
// text or as its line of JSON: the verdict when that ends the run.
[[gnu::cold]] std::optional<Verdict> checkJobFile(RunState& state, const Today& today, const std::string& date) {
  JobCheck check;
  state.checkFailure.reset();
  if (std::optional<Verdict> ended = endingOf(guard(state, [&] {
        if (state.stopLine) state.stopLine->ready(state.firstNotReached());
        if (!state.jsonLines) printReadingLine(state.console, state.currentName());
        checkJob(state.steps, state.jobFile, state.currentName(), today, date, check);
      })))
    return ended;
  if (check.reading && !check.reading->warnings.empty()) state.warned = true;
  return endingOf(guard(state, [&] {
    StepScope step(state.steps, Step::CheckReport);
    const CheckReport report{state.currentName(), state.jobFile.path, check,
                             state.checkFailure ? &*state.checkFailure : nullptr};
    if (state.jsonLines) {
      writeJsonLine(state, checkJsonLine(report));
    } else {
      printCheckReport(state.console, report);
    }
  }));
}

// Each job file in turn, checked or run on the one day: the verdict when
// one of them ends the run.
std::optional<Verdict> runJobs(RunState& state, const Today& today, const std::string& date) {
  const int count = static_cast<int>(state.names.size());
  for (state.jobIndex = 1; state.jobIndex <= count; ++state.jobIndex) {
    StepScope step(state.steps, Step::JobLoop);
    if (state.checking) {
      if (std::optional<Verdict> ended = checkJobFile(state, today, date)) return ended;
      continue;
    }
    JobOutcome outcome;
    if (std::optional<Verdict> ended = endingOf(guard(state, [&] {
          if (state.stopLine) state.stopLine->ready(state.firstNotReached());
          outcome = processJob(state.console, state.steps, state.jobFile, state.currentName(), today);
        })))
      return ended;
    const CommandEnd& end = outcome.command;
    if (end.failed) state.commandFailed = true;
    if (outcome.warned) state.warned = true;
    if (end.stopSignal != 0) {
      host::setStopSignal(end.stopSignal);
      if (std::optional<Verdict> ended = endingOf(guard(state, [&] { writeStopped(state); }))) return ended;
      return Verdict::ending(kExitFailed);
    }
  }
  return std::nullopt;
}

// The run's steps, from the header to the final line: the verdict that ends
// the run.
Verdict runSteps(RunState& state, int argc, const char* const* argv, FirstWordOption option) {
  if (std::optional<Verdict> ended = startRun(state, argc, argv, option)) return *ended;

  // The date is read once: every job of the run works with the one day.
  std::string date;
  Today today;
  if (std::optional<Verdict> ended = endingOf(guard(state, [&] {
        StepScope step(state.steps, Step::Today);
        const std::optional<std::string> text = host::systemDateText();
        // A clock that gives no date leaves no day to judge any job by.
        if (!text) raise(ErrorCode::IllegalFunctionCall, Cause::DateUnknown);
        date = *text;
        today = todayOf(date);
      })))
    return *ended;

  if (std::optional<Verdict> ended = runJobs(state, today, date)) return *ended;

  if (std::optional<Verdict> ended = endingOf(guard(state, [&] {
        StepScope step(state.steps, Step::Finish);
        if (state.jsonLines) {
          writeLeftOutJson(state);
          return;
        }
        if (state.stopLine) state.stopLine->ready(state.names.size());
        state.console.writeLine("");
        state.console.writeLine("Ok! Done.");
        state.console.setColour(kPlainColour);
      })))
    return *ended;
  const bool failed = state.jobSkipped || state.commandFailed || state.namesLeftOut || state.warned;
  return Verdict::ending(failed ? kExitFailed : kExitDone);
}

// Started set-user-ID or set-group-ID: the environment is another user's
// than the one whose rights every check weighs.
[[gnu::cold, noreturn]] void refuseDifferingIds() {
  host::writeOrDrop(STDERR_FILENO,
                    "quorvex: not started: the real and effective user or group ids differ, and quorvex is not a "
                    "set-user-ID or set-group-ID program\n");
  host::endProcess(kExitFailed);
}

// --version: straight to standard output, with no header and nothing sent
// to a terminal.
[[gnu::cold, noreturn]] void printVersionAndEnd() {
  host::writeOrDrop(STDOUT_FILENO, "quorvex " QUORVEX_VERSION "\n");
  host::endProcess(kExitDone);
}

// The console of a check that gives JSON: a plain stream on standard error.
[[gnu::cold]] std::unique_ptr<Console> jsonConsole(ByteSink& standardError) {
  return std::make_unique<StreamConsole>(standardError);
}

}  // namespace

void runUtility(int argc, const char* const* argv, void (*pause)(PausePoint)) {
  host::openClosedStandardDescriptors();
  if (host::idsDiffer()) refuseDifferingIds();
  const FirstWordOption option = firstWordOption(argc, argv);
  if (option == FirstWordOption::Version) printVersionAndEnd();
  host::installSignalHandlers();
  // A check that gives JSON writes it to standard output, and everything
  // else (the usage text, an error that ends it) to standard error.
  const bool json = option == FirstWordOption::Check && checkAsksForJson(argc, argv);
  // The run's own objects, alive until the process ends: where its output
  // goes, its console, the file layer's state and the run state.
  host::StandardOutput standardOutput;
  host::StandardError standardError;
  std::unique_ptr<Console> console;
  std::unique_ptr<FileLayer> files;
  // In the program's zeroed data rather than on the heap or the stack:
  // only the start a read writes is ever given memory, and placed after
  // the other zeroed data (.lbss follows .bss), so that this start shares
  // their page.
  [[gnu::section(".lbss")]] static host::ReadBlock readBlock;
  try {
    console = json ? jsonConsole(standardError) : Console::forStandardOutput(standardOutput);
    files = std::make_unique<FileLayer>(readBlock);
  } catch (const std::bad_alloc&) {
    // Nothing of the run exists yet, the terminal included.
    reportFatalBeforeRun(RunError{ErrorCode::OutOfMemory, Step::Start, Cause::Unspecified, {}},
                         json ? static_cast<ByteSink&>(standardError) : standardOutput);
  }
  files->pause = pause;
  FileLayerScope filesInForce(*files);
  RunState state(*console);
  state.errors.inForce = true;
  state.checking = option == FirstWordOption::Check;
  if (json) state.jsonLines = &standardOutput;
  endRun(state, runSteps(state, argc, argv, option));
}

}  // namespace quorvex
