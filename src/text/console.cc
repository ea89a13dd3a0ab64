/*
 * Chooses between a plain stream and a display sized to the window, both writing to one sink that
 * outlives the call.
 */
#include "text/console.h"

#include "host/terminal.h"
#include "text/display_console.h"
#include "text/stream_console.h"

namespace quorvex {

std::unique_ptr<Console> Console::forStandardOutput() {
  static host::StandardOutput standard_output;
  if (!host::displayWanted()) return std::make_unique<StreamConsole>(standard_output);
  int rows = host::windowRows();
  // A window height below 2, such as 0, is replaced by 25.
  if (rows < 2) rows = 25;
  return std::make_unique<DisplayConsole>(
      standard_output, rows, host::colourWanted(),
      [](int& row, int& column) { return host::readCursorPosition(row, column); });
}

}  // namespace quorvex
