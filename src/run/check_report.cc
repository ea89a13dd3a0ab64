#include "run/check_report.h"

#include <new>

#include "run/cause_line.h"
#include "run/error_handler.h"
#include "console/console.h"

namespace quorvex {

namespace {

void printFailure(Console& console, std::string_view name, const CheckFailure& failure) {
  // The check goes on: no error of a job file ends it; its status is 1.
  PriorityScope priority(console, LinePriority::Error);
  if (failure.code == ErrorCode::PathFileAccessError) {
    console.setColour(kWriteErrorColour);
    console.writeLine("ERROR: Can't Write QUORVEX.DAT.");
  } else if (failure.code == ErrorCode::FileNotFound) {
    writeNotFoundLine(console, name);
  } else {
    writeGeneralLine(console, failure.code);
  }
  console.setColour(kStatusColour);
  // With no memory left to put the line together, the words that say so
  // stand alone.
  try {
    console.writeNote(causeLine(failure.subject, failure.words));
  } catch (const std::bad_alloc&) {
    console.writeLine("   no memory left");
  }
}

}  // namespace

void printCheckReport(Console& console, const CheckReport& report) {
  printCheckWarnings(console, report.name, report.check);
  if (report.failure) {
    printFailure(console, report.name, *report.failure);
    return;
  }
  printCheckOutcome(console, report.check);
}

}  // namespace quorvex
