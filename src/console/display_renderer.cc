#include "console/display_renderer.h"

#include "console/cp437.h"

namespace quorvex {

namespace {

// PC palette index (0-7) to the ECMA-48 colour number.
constexpr int kAnsiOf[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

std::string DisplayRenderer::sgrFor(uint8_t attribute, bool colour) {
  std::string sgr = "\x1b[0";
  if (attribute & 0x80) sgr += ";5";
  if (colour) {
    int foreground = attribute & 0x0F;
    int background = (attribute >> 4) & 0x07;
    int fg = foreground < 8 ? 30 + kAnsiOf[foreground] : 90 + kAnsiOf[foreground - 8];
    sgr += ';';
    sgr += std::to_string(fg);
    sgr += ';';
    sgr += std::to_string(40 + kAnsiOf[background]);
  }
  sgr += 'm';
  return sgr;
}

void DisplayRenderer::useAttribute(uint8_t attribute) {
  if (attribute_ == attribute) return;
  out_.append(sgrFor(attribute, colour_));
  attribute_ = attribute;
}

void DisplayRenderer::moveTo(int row, int column) {
  if (row == row_ && column == column_) return;
  out_.append("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
  row_ = row;
  column_ = column;
}

void DisplayRenderer::forget() {
  row_ = 0;
  column_ = 0;
  attribute_ = -1;
}

void DisplayRenderer::cellWritten(int row, int column, Cell cell) {
  moveTo(row, column);
  useAttribute(cell.attribute);
  out_.append(cp437ToUtf8(cell.code));
  if (column < ScreenModel::kColumns) {
    column_ = column + 1;
  } else {
    // The terminal now waits to wrap; always position before the next cell.
    row_ = 0;
    column_ = 0;
  }
}

void DisplayRenderer::areaScrolled(uint8_t fill) {
  // An index at the region's last row scrolls the region on every terminal
  // that has one; the new row takes the current background.
  useAttribute(fill);
  moveTo(rows_ - 1, 1);
  out_.append("\x1b" "D");
}

void DisplayRenderer::screenCleared(uint8_t fill) {
  useAttribute(fill);
  out_.append("\x1b[2J\x1b[H");
  row_ = 1;
  column_ = 1;
}

void DisplayRenderer::bellSounded() { out_.append('\a'); }

}  // namespace quorvex
