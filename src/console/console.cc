#include "console/console.h"

#include "host/terminal.h"
#include "console/display_console.h"
#include "console/journal_console.h"
#include "console/stream_console.h"

namespace quorvex {

std::unique_ptr<Console> Console::forStandardOutput(ByteSink& standard_output) {
  if (!host::displayWanted()) {
    if (host::standardOutputIsTheJournal()) return std::make_unique<JournalConsole>(standard_output);
    return std::make_unique<StreamConsole>(standard_output);
  }
  // The width is read once; a terminal narrower than the 80-column screen
  // (0 counts as 80) gets the plain text, which it wraps as it likes.
  const host::WindowSize size = host::windowSize();
  if (size.columns > 0 && size.columns < ScreenModel::kColumns)
    return std::make_unique<StreamConsole>(standard_output);
  int rows = size.rows;
  if (rows < 2) rows = 25;
  // A terminal that did not answer in time is not asked again this run.
  auto ask = [unanswered = false](int& row, int& column) mutable {
    if (unanswered) return false;
    const host::CursorReport report = host::readCursorPosition(row, column);
    if (report == host::CursorReport::NoAnswer) unanswered = true;
    return report == host::CursorReport::Given;
  };
  return std::make_unique<DisplayConsole>(standard_output, rows, host::colourWanted(), std::move(ask));
}

}  // namespace quorvex
