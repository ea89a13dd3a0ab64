// ScreenModel: the 80-column colour text screen as the console sees it —
// cells, cursor with its line-full state, current attribute, scrolling of
// every row but the last, the fit rule and the control codes. It knows
// nothing of terminals; it reports each change to a ScreenEvents listener
// so that a renderer can mirror it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

struct Cell {
  uint8_t code = ' ';
  uint8_t attribute = 0x07;
  bool operator==(const Cell&) const = default;
};

// Changes of the screen, in the order they happen.
class ScreenEvents {
 public:
  virtual ~ScreenEvents() = default;
  // A character was put into the cell at row, column (both from 1).
  virtual void cellWritten(int row, int column, Cell cell) = 0;
  // The scrolling area (rows 1 to rows-1) moved up one row; the new bottom
  // row of the area is blank in `fill`.
  virtual void areaScrolled(uint8_t fill) = 0;
  // Every cell became a blank in `fill`.
  virtual void screenCleared(uint8_t fill) = 0;
  virtual void bellSounded() = 0;
};

class ScreenModel {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kLineFull = kColumns + 1;

  explicit ScreenModel(int rows = 25, ScreenEvents* events = nullptr);

  int rows() const { return rows_; }
  int row() const { return row_; }
  int column() const { return column_; }  // 81 is the line-full state
  uint8_t attribute() const { return attribute_; }
  Cell cell(int row, int column) const;
  // The codes of a row's 80 cells.
  std::string rowText(int row) const;

  // Raises RunError 5 for a foreground outside 0..31 or a background
  // outside 0..15.
  void setColour(int foreground, int background);
  void clearScreen();
  void write(std::string_view text);
  void writeLine(std::string_view text);
  // The same with every code shown as its glyph, control codes included.
  void writeShown(std::string_view text);
  void writeShownLine(std::string_view text);
  void writeInteger(int16_t n);
  void lineEnd();

  // Takes a cursor position reported by the terminal (clamped to the
  // screen). A position on the last row makes one line end, leaving the
  // cursor at column 1 of the row above it.
  void takeCursor(int row, int column);

  // The rules the screen and the stream share. checkColour raises
  // RunError 5 for a foreground outside 0..31 or a background outside 0..15.
  // The fit rule: an item of `length` bytes at `column` takes a line end
  // first when it does not fit in what is left of the line and the line is
  // not empty. A tab goes on to the column after the next multiple of 8.
  static void checkColour(int foreground, int background);
  static bool needsLineEnd(int column, std::size_t length) {
    return static_cast<std::size_t>(column - 1) + length > kColumns && column != 1;
  }
  static int nextTabStop(int column) { return ((column - 1) / 8 + 1) * 8 + 1; }
  // The text of writeInteger: sign position, digits, one blank.
  static std::string integerText(int16_t n);
  // The attribute of a colour pair already checked to be in range.
  static uint8_t attributeOf(int foreground, int background);

 private:
  void fit(std::size_t length);
  void put(uint8_t code);
  void putCharacter(uint8_t code);
  Cell& at(int row, int column);

  int rows_;
  ScreenEvents* events_;
  std::vector<Cell> cells_;
  int row_ = 1;
  int column_ = 1;
  uint8_t attribute_ = 0x07;
};

}  // namespace quorvex
