#include "run/error_handler.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <string_view>

#include "host/process_end.h"
#include "host/terminal.h"
#include "jobs/job.h"
#include "run/cause_line.h"
#include "run/not_reached.h"
#include "console/console.h"
#include "files/line_file.h"

namespace quorvex {

Verdict receive(RunState& state, const RunError& error) {
  ErrorState& errors = state.errors;
  if (error.number() >= 256 || !errors.inForce || errors.active || state.ending) return reportFatalAndEnd(error);
  errors.active = true;
  StepScope step(state.steps, Step::ErrorHandler);
  try {
    Verdict verdict = handleError(state, error);
    if (verdict.goOn) errors.active = false;
    return verdict;
  } catch (RunError& inside) {
    // A failure while the handler is at work (a close that fails) cannot be
    // handled again.
    if (inside.step == Step::Unstamped) inside.step = Step::ErrorHandler;
    return reportFatalAndEnd(inside);
  } catch (const std::bad_alloc&) {
    return reportFatalAndEnd(RunError{ErrorCode::OutOfMemory, Step::ErrorHandler, Cause::Unspecified, {}});
  }
}

bool skipsTheJob(const RunError& error) {
  switch (error.code) {
    case ErrorCode::PermissionDenied:
      // Each of these another user can bring about (a lock anyone who reads
      // the file can take, a file planted at a vacated name): they must not
      // stop the jobs that follow.
      return error.cause == Cause::LockHeld || error.cause == Cause::KeepsBeingReplaced ||
             error.cause == Cause::OthersCanChange || error.cause == Cause::ReplaceRefused;
    case ErrorCode::BadFileName:
      return error.cause == Cause::NameAmbiguous;
    default:
      return false;
  }
}

void writeGeneralLine(Console& console, ErrorCode code) {
  console.write("ERROR ");
  console.writeInteger(static_cast<int16_t>(code));
  console.writeLine(": Unknown Error Occured, Contact Coder.");
}

void writeNotFoundLine(Console& console, std::string_view name) {
  console.write(kStatusMark);
  console.writeName(name);
  console.writeLine(" Not Found Or Incomplete.");
}

namespace {

// Under the system's own error line, ours: why it came, naming the job
// file by its path where one was found, else by its name.
// In the colour of the status lines. With no memory left to put the line
// together, the words that say so stand alone.
void writeCauseLine(RunState& state, const RunError& error) {
  state.console.setColour(kStatusColour);
  try {
    const std::string& path = state.jobFile.path;
    state.console.writeNote(causeLine(error, path.empty() ? state.currentName() : std::string_view(path)));
  } catch (const std::bad_alloc&) {
    state.console.writeLine("   no memory left");
  }
}

// After an error line that ends the run: the job files it did not read.
// With no memory left to name them, nothing.
void writeNotReached(RunState& state) {
  try {
    const std::string words = notReachedWords(state.names, state.firstNotReached());
    if (words.empty()) return;
    state.console.writeNote(std::string(kStatusMark) + words);
    state.notReachedSaid = true;
  } catch (const std::bad_alloc&) {
  }
}

// A check notes, for the job file being checked, what the failure comes
// to, and goes on with the next one; the check's report says it.
void noteForCheck(RunState& state, const RunError& error) {
  closeChannel(kJobChannel);
  // The check goes on: no error of a job file ends it; its status is 1.
  state.jobSkipped = true;
  CheckFailure& failure = state.checkFailure.emplace();
  failure.code = error.code;
  failure.skipped = skipsTheJob(error);
  try {
    const std::string& path = state.jobFile.path;
    failure.subject = path.empty() ? state.currentName() : std::string_view(path);
    failure.words = causeWords(error);
  } catch (const std::bad_alloc&) {
    failure.subject.clear();
    failure.words = "no memory left";
  }
}

}  // namespace

namespace {

// A job file that fails to open, read or parse could be another user's
// doing, meant to end the run or make it wait: when someone other than the
// runner and root could change it, its failure is the refusal of a job
// file they could change (70, the job skipped) instead of its own code. A
// missing file ends nothing, and a skip is one already.
RunError judgedForTrust(const RunState& state, const RunError& error) {
  const bool ofTheJobFile =
      error.step == Step::ReadJob || error.step == Step::DueRule || error.step == Step::CheckJob;
  if (!ofTheJobFile || error.code == ErrorCode::FileNotFound || skipsTheJob(error)) return error;
  std::optional<Distrust> distrust = jobFileDistrust(state.jobFile);
  if (!distrust) return error;
  return RunError{ErrorCode::PermissionDenied, error.step, distrust->cause, std::move(distrust->detail)};
}

}  // namespace

Verdict handleError(RunState& state, const RunError& original) {
  Console& console = state.console;
  const RunError error = judgedForTrust(state, original);
  const ErrorCode code = error.code;
  // A failure while a check's report is made is none of the job file's.
  if (state.checking && !state.currentName().empty() && error.step != Step::CheckReport) {
    noteForCheck(state, error);
    return Verdict::goingOn();
  }
  if (code == ErrorCode::PathFileAccessError) {
    console.setPriority(LinePriority::Error);
    console.setColour(kWriteErrorColour);
    console.writeLine("");
    console.writeLine("ERROR: Can't Write QUORVEX.DAT.");
    console.writeLine("       Make Sure You'Re On A Harddisk Or Writable Floppy Drive.");
    writeCauseLine(state, error);
    writeNotReached(state);
    console.setPriority(LinePriority::Info);
    console.setColour(kPlainColour);
    console.writeLine("");
    return printUsageAndEnd(state, kExitFailed);
  }
  if (code == ErrorCode::FileNotFound || skipsTheJob(error)) {
    closeChannel(kJobChannel);
    state.jobFile.release();
    // The run goes on, and ends with status 1.
    PriorityScope priority(console, LinePriority::Error);
    if (code == ErrorCode::FileNotFound) {
      writeNotFoundLine(console, state.currentName());
      // The line tells of a missing file; any other reason is said.
      if (error.cause != Cause::FileMissing) writeCauseLine(state, error);
    } else {
      writeGeneralLine(console, code);
      writeCauseLine(state, error);
      // The next reading line in the colour of every status line.
      console.setColour(kStatusColour);
    }
    // The run goes on with the next job file; the exit status tells of it.
    state.jobSkipped = true;
    return Verdict::goingOn();
  }
  closeChannel(kJobChannel);
  PriorityScope priority(console, LinePriority::Error);
  writeGeneralLine(console, code);
  writeCauseLine(state, error);
  writeNotReached(state);
  console.setColour(kPlainColour);
  return Verdict::ending(kExitFailed);
}

Verdict reportFatalAndEnd(const RunError& error) {
  Verdict verdict = Verdict::ending(kExitFailed);
  verdict.fatal = FatalReport(error);
  return verdict;
}

void reportFatalBeforeRun(const RunError& error, ByteSink& out) {
  const FatalReport report(error);
  out.put(report.bytes());
  host::endProcess(kExitFailed);
}

}  // namespace quorvex
