#include "run/error_handler.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "host/keyboard.h"
#include "host/terminal.h"
#include "text/console.h"
#include "text/line_file.h"

namespace quorvex {

namespace {

// Closes the job file's channel; a failure here cannot be handled again.
void closeJobChannel(RunState& state) {
  try {
    closeChannel(1);
  } catch (const RunError& error) {
    reportFatalAndEnd(state, error);
  }
}

std::string fatalLocation(Step step) {
  const auto value = static_cast<unsigned>(step);
  char text[16];
  snprintf(text, sizeof text, "%04X:%04X", (value >> 16) & 0xFFFF, value & 0xFFFF);
  return text;
}

}  // namespace

void receive(RunState& state, const RunError& error) {
  ErrorState& errors = state.errors;
  if (error.number() < 256 && errors.inForce && !errors.active && !state.ending) {
    errors.active = true;
    StepScope step(Step::ErrorHandler);
    handleError(state, error);
    return;
  }
  reportFatalAndEnd(state, error);
}

bool skipsTheJob(const RunError& error) {
  switch (error.code) {
    case ErrorCode::PermissionDenied:
      return error.cause == Cause::LockHeld || error.cause == Cause::KeepsBeingReplaced ||
             error.cause == Cause::OthersCanChange;
    case ErrorCode::BadFileName:
      return error.cause == Cause::NameAmbiguous;
    default:
      return false;
  }
}

namespace {

void writeGeneralLine(Console& console, ErrorCode code) {
  console.write("ERROR ");
  console.writeInteger(static_cast<int16_t>(code));
  console.writeLine(": Unknown Error Occured, Contact Coder.");
}

}  // namespace

void handleError(RunState& state, const RunError& error) {
  Console& console = state.console;
  const ErrorCode code = error.code;
  if (code == ErrorCode::PathFileAccessError) {
    console.setColour(kWriteErrorColour);
    console.writeLine("");
    console.writeLine("ERROR: Can't Write QUORVEX.DAT.");
    console.writeLine("       Make Sure You'Re On A Harddisk Or Writable Floppy Drive.");
    console.setColour(kPlainColour);
    console.writeLine("");
    printUsageAndEnd(state, kExitFailed);
  }
  if (code == ErrorCode::FileNotFound || skipsTheJob(error)) {
    closeJobChannel(state);
    releaseHeldFile();
    if (code == ErrorCode::FileNotFound) {
      console.write(kStatusMark);
      console.write(state.currentName());
      console.writeLine(" Not Found Or Incomplete.");
    } else {
      writeGeneralLine(console, code);
      // The next reading line in the colour of every status line.
      console.setColour(kStatusColour);
    }
    // The run goes on with the next job file; the exit status tells of it.
    state.jobSkipped = true;
    state.errors.active = false;
    return;
  }
  closeJobChannel(state);
  writeGeneralLine(console, code);
  console.setColour(kPlainColour);
  endRun(state, kExitFailed);
}

void reportFatalAndEnd(RunState& state, const RunError& error) {
  state.ending = true;
  // The terminal is handed back first, so the report stands where the
  // console's output ended and stays there.
  state.console.finish();
  const char* message = errorMessage(error.code);
  std::string report = "\r\n";
  report += message ? message : "Unprintable error";
  report += " in line 0 of module QUORVEX2 at address ";
  report += fatalLocation(error.step);
  report += "\r\n";
  host::writeOrDrop(STDOUT_FILENO, report);
  try {
    closeAllChannels();
  } catch (const RunError&) {
    // Nothing more can be reported; the files are closed all the same.
  }
  releaseHeldFile();
  if (host::standardInputAndOutputAreTerminals()) {
    host::writeOrDrop(STDOUT_FILENO, "\r\nHit any key to return to system");
    host::waitForKey();
    host::writeOrDrop(STDOUT_FILENO, "\r\n");
  }
  exit(kExitFailed);
}

}  // namespace quorvex
