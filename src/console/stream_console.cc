#include "console/stream_console.h"

#include "console/cp437.h"
#include "console/printable_utf8.h"
#include "console/screen.h"

namespace quorvex {

void StreamConsole::setColour(int foreground, int background) {
  // Nothing reaches the stream, but the range check is the same.
  ScreenModel::checkColour(foreground, background);
}

void StreamConsole::lineEnd() {
  // Each line is written out as it ends: nothing printed is left in the
  // buffer when a signal ends the run.
  out_.append("\r\n");
  out_.flush();
  column_ = 1;
}

void StreamConsole::write(std::string_view text) { put(text, false); }

void StreamConsole::writeName(std::string_view text) { put(text, true); }

void StreamConsole::put(std::string_view text, bool shown) {
  if (ScreenModel::needsLineEnd(column_, text.size())) lineEnd();
  // The column counts the bytes of the text, whatever the stream makes of
  // them.
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<uint8_t>(text[i]);
    if (byte >= 0x80) {
      const std::size_t length = printableUtf8Length(text.substr(i));
      if (length > 0) {
        out_.append(text.substr(i, length));
        column_ += static_cast<int>(length);
        i += length;
      } else {
        out_.append(cp437ToUtf8(byte));
        ++column_;
        ++i;
      }
      continue;
    }
    ++i;
    // NUL, the line ends and tab act, except in a name.
    if (!shown && byte == 0) continue;
    if (!shown && byte >= 10 && byte <= 13) {
      lineEnd();
      continue;
    }
    if (!shown && byte == 9) {
      out_.append('\t');
      column_ = ScreenModel::nextTabStop(column_);
      continue;
    }
    // No other control byte reaches the stream: it is shown as its glyph.
    if (byte < 32 || byte == 127) {
      out_.append(cp437ToUtf8(byte));
      ++column_;
      continue;
    }
    // A run of printable ASCII goes out as it is, in one piece.
    const std::size_t start = i - 1;
    while (i < text.size() && text[i] >= 32 && text[i] < 127) ++i;
    out_.append(text.substr(start, i - start));
    column_ += static_cast<int>(i - start);
  }
}

void StreamConsole::writeLine(std::string_view text) {
  write(text);
  lineEnd();
}

void StreamConsole::writeNameLine(std::string_view text) {
  writeName(text);
  lineEnd();
}

void StreamConsole::writeInteger(int16_t n) { write(ScreenModel::integerText(n)); }

void StreamConsole::writeReport(std::string_view bytes) {
  out_.flush();
  sink_.put(bytes);
}

}  // namespace quorvex
