#include "text/stream_console.h"

#include "base/run_error.h"
#include "text/screen.h"

namespace quorvex {

void StreamConsole::setColour(int foreground, int background) {
  // Nothing reaches the stream, but the range check is the same.
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15)
    raise(ErrorCode::IllegalFunctionCall, Cause::ColourOutOfRange);
}

void StreamConsole::lineEnd() {
  out_.append("\r\n");
  column_ = 1;
}

void StreamConsole::put(uint8_t byte) {
  switch (byte) {
    case 0:
      return;
    case 10:
    case 13:
      lineEnd();
      return;
    case 9:
      out_.append('\t');
      column_ = ((column_ - 1) / 8 + 1) * 8 + 1;
      return;
    case 11:
    case 12:
      out_.append(static_cast<char>(byte));
      column_ = 1;
      return;
    default:
      out_.append(static_cast<char>(byte));
      ++column_;
  }
}

void StreamConsole::write(std::string_view text) {
  if (static_cast<std::size_t>(column_ - 1) + text.size() > ScreenModel::kColumns && column_ != 1) lineEnd();
  for (char c : text) put(static_cast<uint8_t>(c));
}

void StreamConsole::writeLine(std::string_view text) {
  write(text);
  lineEnd();
}

void StreamConsole::writeInteger(int16_t n) { write(ScreenModel::integerText(n)); }

}  // namespace quorvex
