#include "console/stream_console.h"

#include "base/byte_runs.h"
#include "console/cp437.h"
#include "console/printable_utf8.h"
#include "console/screen.h"
#include "host/signals.h"
#include "host/terminal.h"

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
  setLineOpen(false);
}

void StreamConsole::setLineOpen(bool open) {
  if (open == lineOpen_ || journalLines_) return;
  lineOpen_ = open;
  host::setStopLineLead("\r\n", open ? 2 : 0);
}

void StreamConsole::flush() {
  out_.flush();
  written();
}

void StreamConsole::suspendForCommand() { flush(); }

void StreamConsole::resumeAfterCommand() {
  afterCommand_ = true;
  // What the command wrote is not known.
  setLineOpen(true);
}

void StreamConsole::startOwnLine() {
  const bool unended = afterCommand_ && !host::standardOutputEndsALine();
  afterCommand_ = false;
  if (column_ != 1 || unended) lineEnd();
}

void StreamConsole::write(std::string_view text) { put(text, false); }

void StreamConsole::writeName(std::string_view text) { put(text, true); }

namespace {

// The status mark in the stream: the small square as its UTF-8.
constexpr std::string_view kStatusMarkBytes = " \xE2\x96\xA0 ";

}  // namespace

inline void StreamConsole::startItem(std::size_t width) {
  afterCommand_ = false;
  if (!journalLines_ && ScreenModel::needsLineEnd(column_, width)) lineEnd();
}

// The column counts the bytes of the text, whatever the stream makes of
// them. The status mark goes out as its bytes.
inline void StreamConsole::putStatusMark() {
  out_.append(kStatusMarkBytes);
  column_ += static_cast<int>(kStatusMark.size());
}

void StreamConsole::put(std::string_view text, bool shown) {
  startItem(text.size());
  // The status mark opens most texts.
  std::size_t i = 0;
  if (text.starts_with(kStatusMark)) {
    putStatusMark();
    i = kStatusMark.size();
  }
  putFrom(text, i, shown);
}

void StreamConsole::putStatus(std::string_view text) {
  startItem(kStatusMark.size() + text.size());
  putStatusMark();
  putFrom(text, 0, false);
}

inline void StreamConsole::putFrom(std::string_view text, std::size_t i, bool shown) {
  while (i < text.size()) {
    // A run of printable ASCII goes out as it is, in one piece.
    const std::size_t plain = nextNotPlain(text, i);
    if (plain > i) {
      out_.append(text.substr(i, plain - i));
      column_ += static_cast<int>(plain - i);
      i = plain;
      if (i == text.size()) return;
    }
    i = putOther(text, i, shown);
  }
}

// The byte at `i` of `text` that is no printable ASCII, with the rest of
// its character: the index after it. Kept out of line: what a routine run
// writes is printable ASCII but for the status mark.
std::size_t StreamConsole::putOther(std::string_view text, std::size_t i, bool shown) {
  const auto byte = static_cast<uint8_t>(text[i]);
  const std::size_t length = leadsUtf8(byte) ? printableUtf8Length(text.substr(i)) : 0;
  if (length > 0) {
    out_.append(text.substr(i, length));
    column_ += static_cast<int>(length);
    return i + length;
  }
  // NUL, the line ends and tab act, except in a name.
  if (!shown && byte == 0) return i + 1;
  if (!shown && byte >= 10 && byte <= 13) {
    lineEnd();
    return i + 1;
  }
  if (!shown && byte == 9) {
    out_.append('\t');
    column_ = ScreenModel::nextTabStop(column_);
    return i + 1;
  }
  // No other byte reaches the stream as it is: it is shown as its glyph.
  out_.append(cp437ToUtf8(byte));
  ++column_;
  return i + 1;
}

void StreamConsole::writeLine(std::string_view text) {
  write(text);
  lineEnd();
}

void StreamConsole::writeStatus(std::string_view text) { putStatus(text); }

void StreamConsole::writeStatusLine(std::string_view text) {
  putStatus(text);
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

std::string StreamConsole::rawText(std::string_view text) const {
  // Printable ASCII alone (the usual name) is as it is.
  std::size_t plain = nextNotPlain(text, 0);
  if (plain == text.size()) return std::string(text);
  std::string bytes(text.substr(0, plain));
  for (std::size_t i = plain; i < text.size();) {
    const auto byte = static_cast<uint8_t>(text[i]);
    const std::size_t length = leadsUtf8(byte) ? printableUtf8Length(text.substr(i)) : 0;
    if (length > 0) {
      bytes.append(text.substr(i, length));
      i += length;
      continue;
    }
    if (!byte_runs::isPlain(text[i])) {
      bytes.append(cp437ToUtf8(byte));
      ++i;
      continue;
    }
    // A run of printable ASCII as it is, in one piece.
    plain = nextNotPlain(text, i);
    bytes.append(text.substr(i, plain - i));
    i = plain;
  }
  return bytes;
}

}  // namespace quorvex
