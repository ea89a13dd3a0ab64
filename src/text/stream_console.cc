/*
 * Text enters through write, which may end the line first, then passes through put byte by byte;
 * both keep column_ in step with out_ for the next fit test.
 */
#include "text/stream_console.h"

#include "text/screen.h"

namespace quorvex {

void StreamConsole::setColour(int foreground, int background) {
  // Nothing reaches the stream, but the range check is the same.
  ScreenModel::checkColour(foreground, background);
}

void StreamConsole::lineEnd() {
  out_.append("\r\n");
  column_ = 1;
}

void StreamConsole::put(uint8_t byte) {
  switch (byte) {
    case 0:
      return;
    // Each ends a line by itself, so CR LF inside a text gives two line ends.
    case 10:
    case 13:
      lineEnd();
      return;
    case 9:
      out_.append('\t');
      column_ = ScreenModel::nextTabStop(column_);
      return;
    case 11:
    case 12:
      out_.append(static_cast<char>(byte));
      column_ = 1;
      return;
    default:
      out_.append(static_cast<char>(byte));
      // Counts bytes: a two-byte UTF-8 character moves the column by 2.
      ++column_;
  }
}

void StreamConsole::write(std::string_view text) {
  // Tested once, with the whole text's size, control bytes included.
  if (ScreenModel::needsLineEnd(column_, text.size())) lineEnd();
  for (char c : text) put(static_cast<uint8_t>(c));
}

void StreamConsole::writeLine(std::string_view text) {
  write(text);
  lineEnd();
}

void StreamConsole::writeInteger(int16_t n) { write(ScreenModel::integerText(n)); }

}  // namespace quorvex
