/*
 * Keeps the screen as a grid of cells with a cursor and a current attribute, and reports cell
 * changes, scrolls, clears and bells to an optional listener. Text is first fitted as a whole
 * item, then goes byte by byte either through put, where control codes act, or straight to
 * putCharacter, where each byte is drawn. Both share lineEnd, which scrolls all rows but the last.
 * Cursor moves raise no event, so a listener learns positions from the cells.
 */
#include "console/screen.h"

#include <algorithm>

#include "base/run_error.h"

namespace quorvex {

// At least two rows, so that the scrolling area above the last row is never empty.
ScreenModel::ScreenModel(int rows, ScreenEvents* events)
    : rows_(std::max(rows, 2)), events_(events), cells_(static_cast<std::size_t>(rows_) * kColumns) {}

Cell& ScreenModel::at(int row, int column) {
  return cells_[static_cast<std::size_t>(row - 1) * kColumns + static_cast<std::size_t>(column - 1)];
}

Cell ScreenModel::cell(int row, int column) const {
  return cells_[static_cast<std::size_t>(row - 1) * kColumns + static_cast<std::size_t>(column - 1)];
}

std::string ScreenModel::rowText(int row) const {
  std::string text;
  for (int c = 1; c <= kColumns; ++c) text.push_back(static_cast<char>(cell(row, c).code));
  return text;
}

// Backgrounds 8 to 15 fold onto 0 to 7, since the top bit is the blink: foreground 20 on 0 gives 4
// + 128 = 132.
uint8_t ScreenModel::attributeOf(int foreground, int background) {
  int value = (background % 8) * 16 + foreground % 16;
  if (foreground >= 16) value += 128;
  return static_cast<uint8_t>(value);
}

void ScreenModel::checkColour(int foreground, int background) {
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15)
    raise(ErrorCode::IllegalFunctionCall, Cause::ColourOutOfRange);
}

void ScreenModel::setColour(int foreground, int background) {
  checkColour(foreground, background);
  attribute_ = attributeOf(foreground, background);
}

void ScreenModel::clearScreen() {
  std::fill(cells_.begin(), cells_.end(), Cell{' ', attribute_});
  row_ = 1;
  column_ = 1;
  if (events_) events_->screenCleared(attribute_);
}

void ScreenModel::lineEnd() {
  column_ = 1;
  const int last = rows_ - 1;  // bottom row of the scrolling area
  if (row_ < last) {
    ++row_;
    return;
  }
  row_ = last;
  auto area_end = cells_.begin() + static_cast<std::ptrdiff_t>(last) * kColumns;
  // With 25 rows, rows 2 to 24 move to 1 to 23, row 24 is blanked in the current attribute and row
  // 25 stays untouched.
  std::move(cells_.begin() + kColumns, area_end, cells_.begin());
  std::fill(area_end - kColumns, area_end, Cell{' ', attribute_});
  if (events_) events_->areaScrolled(attribute_);
}

void ScreenModel::fit(std::size_t length) {
  if (needsLineEnd(column_, length)) lineEnd();
}

void ScreenModel::putCharacter(uint8_t code) {
  // The wrap waits for the next character, so a row filled exactly to its end does not scroll
  // until something follows it.
  if (column_ == kLineFull) lineEnd();
  Cell cell{code, attribute_};
  at(row_, column_) = cell;
  if (events_) events_->cellWritten(row_, column_, cell);
  ++column_;
}

void ScreenModel::put(uint8_t code) {
  const int last = rows_ - 1;
  switch (code) {
    case 7:
      if (events_) events_->bellSounded();
      return;
    case 9: {
      // At least one blank: a full line first moves to the next row.
      if (column_ == kLineFull) lineEnd();
      const int stop = nextTabStop(column_);
      while (column_ < stop) putCharacter(' ');
      return;
    }
    case 10:
    // Each of the two is a whole line end, so a CR LF pair in a text ends two lines.
    case 13:
      lineEnd();
      return;
    case 11:
      row_ = 1;
      column_ = 1;
      return;
    case 12:
      clearScreen();
      return;
    case 28:
      // At the end of the area's bottom row the cursor stays put; moving right never scrolls.
      if (column_ < kColumns) {
        ++column_;
      } else if (row_ < last) {
        ++row_;
        column_ = 1;
      }
      return;
    case 29:
      if (column_ > 1) {
        // From the line-full state this lands on the last column.
        column_ = std::min(column_ - 1, kColumns);
      } else if (row_ > 1) {
        --row_;
        column_ = kColumns;
      }
      return;
    case 30:
      if (row_ > 1) --row_;
      return;
    case 31:
      if (row_ < last) ++row_;
      return;
    default:
      putCharacter(code);
  }
}

void ScreenModel::write(std::string_view text) {
  fit(text.size());
  for (char c : text) put(static_cast<uint8_t>(c));
}

void ScreenModel::writeLine(std::string_view text) {
  write(text);
  lineEnd();
}

void ScreenModel::writeShown(std::string_view text) {
  fit(text.size());
  for (char c : text) putCharacter(static_cast<uint8_t>(c));
}

void ScreenModel::writeShownLine(std::string_view text) {
  writeShown(text);
  lineEnd();
}

std::string ScreenModel::integerText(int16_t n) {
  // Widened to int first, so that -32768 can be negated; it gives "-32768 ", and 5 gives " 5 ".
  int value = n;
  std::string text(1, value < 0 ? '-' : ' ');
  text += std::to_string(value < 0 ? -value : value);
  text += ' ';
  return text;
}

void ScreenModel::writeInteger(int16_t n) { write(integerText(n)); }

void ScreenModel::takeCursor(int row, int column) {
  row_ = std::clamp(row, 1, rows_);
  column_ = std::clamp(column, 1, static_cast<int>(kLineFull));
  if (row_ == rows_) {
    // The area scrolls up and the cursor goes to column 1 of its bottom
    // row; what stands on the last row stays.
    row_ = rows_ - 1;
    // Starting from the area's bottom row makes this line end scroll.
    lineEnd();
  }
}

}  // namespace quorvex
