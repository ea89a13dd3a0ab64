#include "text/console.h"

#include "host/terminal.h"
#include "text/display_console.h"
#include "text/stream_console.h"

namespace quorvex {

std::unique_ptr<Console> Console::forStandardOutput() {
  static terminal::StandardOutput standard_output;
  if (!terminal::displayWanted()) return std::make_unique<StreamConsole>(standard_output);
  int rows = terminal::windowRows();
  if (rows < 2) rows = 25;
  return std::make_unique<DisplayConsole>(
      standard_output, rows, terminal::colourWanted(),
      [](int& row, int& column) { return terminal::readCursorPosition(row, column); });
}

}  // namespace quorvex
