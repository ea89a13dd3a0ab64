#include "console/display_console.h"

#include <algorithm>
#include <string>

#include "console/cp437.h"
#include "console/note_rows.h"
#include "host/signals.h"
#include "host/terminal.h"

namespace quorvex {

namespace {

constexpr char kShowCursor[] = "\x1b[?25h";
constexpr char kHideCursor[] = "\x1b[?25l";
constexpr char kFullScreen[] = "\x1b[r";
constexpr char kResetAttributes[] = "\x1b[0m";

// The modes the console relies on and a shell expects, which a command may
// have changed: the ASCII character set designated and shifted in, autowrap
// on, attributes reset. Origin mode off (which homes the cursor) is apart.
constexpr char kPlainModes[] = "\x1b(B\x0f\x1b[?7h\x1b[0m";
constexpr char kOriginModeOff[] = "\x1b[?6l";

// Written by a break: the cursor stays where the terminal has it (saved and
// restored around the region reset, which homes it).
constexpr char kBreakRestore[] = "\x1b" "7\x1b[r\x1b" "8\x1b(B\x0f\x1b[?7h\x1b[0m\x1b[?25h";

}  // namespace

DisplayConsole::DisplayConsole(ByteSink& sink, int rows, bool colour, CursorQuery query)
    : out_(sink),
      renderer_(out_, colour, rows),
      screen_(rows, &renderer_),
      query_(std::move(query)) {
  host::setBreakRestore(kBreakRestore, sizeof kBreakRestore - 1);
  setScrollingArea();
  out_.append(kHideCursor);
}

DisplayConsole::~DisplayConsole() { finish(); }

void DisplayConsole::setScrollingArea() {
  out_.append("\x1b[1;" + std::to_string(screen_.rows() - 1) + "r");
  renderer_.forget();  // the region change homes the cursor
}

void DisplayConsole::setColour(int foreground, int background) { screen_.setColour(foreground, background); }
void DisplayConsole::clearScreen() {
  redrawAfterStop();
  screen_.clearScreen();
}
void DisplayConsole::write(std::string_view text) {
  redrawAfterStop();
  screen_.write(text);
}
void DisplayConsole::writeLine(std::string_view text) {
  redrawAfterStop();
  screen_.writeLine(text);
}
void DisplayConsole::writeName(std::string_view text) {
  redrawAfterStop();
  screen_.writeShown(text);
}
void DisplayConsole::writeNameLine(std::string_view text) {
  redrawAfterStop();
  screen_.writeShownLine(text);
}
void DisplayConsole::writeNote(std::string_view text) {
  redrawAfterStop();
  // Only what is wider than the screen is broken: a row filled to its end
  // takes its line end in the line-full state, as any line of 80.
  for (const std::string& row : noteRows(text, ScreenModel::kColumns)) screen_.writeShownLine(row);
}
void DisplayConsole::writeInteger(int16_t n) {
  redrawAfterStop();
  screen_.writeInteger(n);
}
void DisplayConsole::startOwnLine() {
  redrawAfterStop();
  if (screen_.column() != 1) screen_.lineEnd();
}
void DisplayConsole::flush() {
  redrawAfterStop();
  out_.flush();
  setStopLineLead();
}

void DisplayConsole::setStopLineLead() {
  // The terminal's cursor stands where the last cell was drawn: a break's
  // stop line goes where the screen's next line would.
  int row = screen_.row();
  if (screen_.column() != 1) row = std::min(row + 1, screen_.rows());
  const std::string lead = "\x1b[" + std::to_string(row) + ";1H";
  host::setStopLineLead(lead.data(), static_cast<unsigned>(lead.size()));
}

void DisplayConsole::redrawAfterStop() {
  // Gone on in the background (bg), the run sets no modes and draws nothing
  // anew until it is in the foreground again: its lines go on where the
  // model has them.
  if (suspended_ || finished_ || !host::resumePending() || !host::standardOutputInForeground()) return;
  if (!host::resumedAfterStop()) return;
  // Whatever the shell wrote meanwhile is covered by the model's cells.
  setScrollingArea();
  out_.append(kHideCursor);
  for (int row = 1; row <= screen_.rows(); ++row)
    for (int column = 1; column <= ScreenModel::kColumns; ++column)
      renderer_.cellWritten(row, column, screen_.cell(row, column));
}

void DisplayConsole::suspendForCommand() {
  if (suspended_ || finished_) return;
  // The command gets the whole screen and plain attributes; its output
  // starts where the console's next character would.
  out_.append(kResetAttributes);
  out_.append(kFullScreen);
  renderer_.forget();
  const int row = screen_.row();
  if (screen_.column() == ScreenModel::kLineFull) {
    // Drawing the last cell again leaves the terminal waiting to wrap, the
    // same state as the model's line-full row.
    renderer_.cellWritten(row, ScreenModel::kColumns, screen_.cell(row, ScreenModel::kColumns));
    out_.append(kResetAttributes);
  } else {
    renderer_.moveTo(row, screen_.column());
  }
  out_.append(kShowCursor);
  out_.flush();
  renderer_.forget();
  suspended_ = true;
  // The command has the terminal: a break or stop now leaves it as it is.
  host::setBreakRestore(nullptr, 0);
}

void DisplayConsole::resumeAfterCommand() {
  if (!suspended_ || finished_) return;
  suspended_ = false;
  int row = screen_.row();
  int column = screen_.column();
  int reported_row = 0;
  int reported_column = 0;
  // The report comes first: setting the modes again moves the cursor home.
  const bool reported = query_ && query_(reported_row, reported_column);
  out_.append(kPlainModes);
  out_.append(kOriginModeOff);
  if (reported) {
    // A terminal waiting to wrap reports column 80: if nothing moved, the
    // row is still full.
    bool unchanged = column == ScreenModel::kLineFull && reported_row == row &&
                     reported_column == ScreenModel::kColumns;
    if (!unchanged) {
      row = reported_row;
      column = reported_column;
    }
  } else {
    // Where the command left the cursor is not known (keys were waiting, or
    // the terminal does not answer): a line end on the bottom row moves all
    // that the command printed up, and the console goes on below it as for
    // a command that ended on the last row.
    out_.append(kFullScreen);
    out_.append("\x1b[" + std::to_string(screen_.rows()) + ";1H\n");
    row = screen_.rows();
    column = 1;
  }
  host::setBreakRestore(kBreakRestore, sizeof kBreakRestore - 1);
  // The terminal's cursor stands where the command left it until the next
  // flush.
  host::setStopLineLead("\r\n", reported && column == 1 ? 0 : 2);
  setScrollingArea();
  out_.append(kHideCursor);
  screen_.takeCursor(row, column);
}

std::string DisplayConsole::rawText(std::string_view text) const {
  // Every byte is its glyph, as the screen shows it.
  std::string bytes;
  for (char c : text) bytes.append(cp437ToUtf8(static_cast<uint8_t>(c)));
  return bytes;
}

void DisplayConsole::writeReport(std::string_view bytes) {
  out_.append(bytes);
  out_.flush();
}

void DisplayConsole::finish() {
  if (finished_) return;
  finished_ = true;
  out_.append(kPlainModes);
  if (!suspended_) {
    out_.append(kOriginModeOff);
    out_.append(kFullScreen);
    renderer_.forget();
    int row = screen_.row();
    int column = screen_.column();
    if (column == ScreenModel::kLineFull) {
      ++row;
      column = 1;
    }
    renderer_.moveTo(row, column);
  }
  out_.append(kResetAttributes);
  out_.append(kShowCursor);
  out_.flush();
  host::setBreakRestore(nullptr, 0);
}

}  // namespace quorvex
