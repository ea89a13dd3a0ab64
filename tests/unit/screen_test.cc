/*
 * Writes text, numbers, colours and cursor moves to a model of an 80-column screen and checks the
 * cells, attributes and cursor they leave. Column 81 is the line-full state: the row is filled,
 * but the line end waits for the next item that needs it. An item too long for the rest of its row
 * starts on the next one, and control codes count towards its length. Scrolling moves the rows
 * above the last one, so ordinary output leaves the last row alone. Tests that count bells, clears
 * or scrolls hand the model a recorder of its events.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/run_error.h"

namespace {

using quorvex::Cell;
using quorvex::RunError;
using quorvex::ScreenModel;

// Puts the cursor at column `column` of row 1 after a clear.
ScreenModel atColumn(int column) {
  ScreenModel s;
  s.clearScreen();
  // Column 1 writes an empty string, which moves nothing; column 81 writes 80 characters and
  // leaves row 1 in the line-full state.
  s.write(std::string(static_cast<std::size_t>(column - 1), 'x'));
  return s;
}

std::string blanks(std::size_t n) { return std::string(n, ' '); }

// The title fills row 1 and its line end stays pending, so the next text starts on row 2 instead
// of leaving that row empty. Foreground 15 on background 4 gives 0x4F. The line end does not
// recolour the rest of row 2, which keeps the 0x07 of the clear.
TEST(ScreenModel, TitleThenLineLeavesNoEmptyRow) {
  ScreenModel s;
  s.setColour(7, 0);
  s.clearScreen();
  s.setColour(15, 4);
  s.write(std::string(80, 'T'));
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.column(), 81);
  s.setColour(15, 0);
  s.writeLine(std::string(40, 'L'));
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(s.cell(1, c), (Cell{'T', 0x4F})) << c;
  EXPECT_EQ(s.rowText(2), std::string(40, 'L') + blanks(40));
  EXPECT_EQ(s.cell(2, 40).attribute, 0x0F);
  EXPECT_EQ(s.cell(2, 41).attribute, 0x07);
  EXPECT_EQ(s.row(), 3);
  EXPECT_EQ(s.column(), 1);
}

// From column 81 the pending line end and the one of writeLine become a single one, to row 2. The
// second call starts at column 1 and makes its own, to row 3.
TEST(ScreenModel, EmptyLineInLineFullStateMakesOneLineEnd) {
  ScreenModel s = atColumn(1);
  s.write(std::string(80, 'a'));
  s.writeLine("");
  EXPECT_EQ(s.row(), 2);
  EXPECT_EQ(s.column(), 1);
  s.writeLine("");
  EXPECT_EQ(s.row(), 3);
}

struct FitCase {
  int start_column;
  std::string text;
  int row;  // where the cursor ends
  int column;
};

// From column 75 six places are left, so six characters stay and ten move to row 2, ending at
// column 11. From column 12 a hundred characters first take a line end, then fill row 2 and put
// twenty on row 3. Seven bells at column 75 are too long as well, so they cause a line end
// although they fill no cell.
TEST(ScreenModel, FitRule) {
  const std::vector<FitCase> cases = {
      {75, std::string(10, 'a'), 2, 11},   // does not fit: next row first
      {75, std::string(6, 'a'), 1, 81},    // fills 75..80, line full
      {1, std::string(100, 'a'), 2, 21},   // broken by character
      {12, std::string(100, 'a'), 3, 21},  // line end, then broken
      {81, "", 1, 81},                     // empty item never moves
      {40, "", 1, 40},
      {75, "\a\a\a\a\a\a\a", 2, 1},        // control codes count as bytes
      {81, "b", 2, 2},                     // line-full: next row
  };
  for (const auto& fc : cases) {
    ScreenModel s = atColumn(fc.start_column);
    s.write(fc.text);
    EXPECT_EQ(s.row(), fc.row) << fc.start_column << " len " << fc.text.size();
    EXPECT_EQ(s.column(), fc.column) << fc.start_column << " len " << fc.text.size();
  }
}

TEST(ScreenModel, LongItemBreaksAtColumn80) {
  ScreenModel s = atColumn(1);
  std::string text;
  for (int i = 0; i < 100; ++i) text.push_back(static_cast<char>('A' + i % 26));
  s.write(text);
  EXPECT_EQ(s.rowText(1), text.substr(0, 80));
  EXPECT_EQ(s.rowText(2), text.substr(80) + blanks(60));
}

TEST(ScreenModel, ScrollingStaysAboveTheLastRowAndFillsWithTheCurrentAttribute) {
  ScreenModel s;
  s.setColour(7, 0);
  s.clearScreen();
  std::vector<uint8_t> attribute_of_line(31);
  for (int line = 1; line <= 30; ++line) {
    s.setColour(line % 16, line % 8);
    attribute_of_line[static_cast<std::size_t>(line)] = s.attribute();
    s.writeLine("line " + std::to_string(line));
  }
  EXPECT_EQ(s.row(), 24);
  EXPECT_EQ(s.column(), 1);
  for (int row = 1; row <= 23; ++row) {
    std::string text = "line " + std::to_string(row + 7);
    EXPECT_EQ(s.rowText(row), text + blanks(80 - text.size())) << row;
    // Rows that came in by scrolling carry the attribute of their scroll
    // (the line end after the line before); the others that of the clear.
    uint8_t fill = row + 7 >= 25 ? attribute_of_line[static_cast<std::size_t>(row + 6)] : 0x07;
    EXPECT_EQ(s.cell(row, 80).attribute, fill) << row;
  }
  EXPECT_EQ(s.rowText(24), blanks(80));
  EXPECT_EQ(s.cell(24, 1).attribute, attribute_of_line[30]);
  EXPECT_EQ(s.rowText(25), blanks(80));
  EXPECT_EQ(s.cell(25, 1).attribute, 0x07);
}

TEST(ScreenModel, RowsAreConfigurable) {
  ScreenModel s(10);
  s.clearScreen();
  for (int i = 0; i < 12; ++i) s.writeLine("x");
  EXPECT_EQ(s.row(), 9);
  EXPECT_EQ(s.rowText(9), blanks(80));
  EXPECT_EQ(s.rowText(10), blanks(80));
}

TEST(ScreenModel, WriteInteger) {
  const std::vector<std::pair<int16_t, std::string>> cases = {
      {57, " 57 "}, {-3, "-3 "}, {0, " 0 "}, {32767, " 32767 "}, {-32768, "-32768 "}};
  // A number that is not negative has a blank where the minus sign would stand, and each number
  // ends with a blank.
  for (const auto& [n, text] : cases) EXPECT_EQ(ScreenModel::integerText(n), text) << n;

  ScreenModel s = atColumn(1);
  s.write("ERROR ");
  s.writeInteger(57);
  EXPECT_EQ(s.rowText(1).substr(0, 11), "ERROR  57  ");
  EXPECT_EQ(s.column(), 11);

  // The trailing blank counts for the fit rule.
  ScreenModel t = atColumn(78);
  // Columns 78 to 80 have room for three characters and the item has four, so it moves to row 2
  // and ends at column 5.
  t.writeInteger(57);
  EXPECT_EQ(t.row(), 2);
  EXPECT_EQ(t.column(), 5);
}

// The low four bits of the foreground and the low three of the background, shifted up by four,
// form the attribute; a foreground of 16 or more adds 0x80. So 20 on 0 is 0x84, and 7 on 12 is
// 0x47. Outside 0 to 31 and 0 to 15 error 5 is thrown and the attribute stays as it was.
TEST(ScreenModel, SetColour) {
  struct Case {
    int fg, bg;
    uint8_t attribute;
  };
  for (const auto& c : std::vector<Case>{{7, 0, 0x07}, {15, 4, 0x4F}, {15, 0, 0x0F}, {20, 0, 0x84},
                                         {31, 15, 0xFF}, {7, 12, 0x47}, {16, 8, 0x80}}) {
    ScreenModel s;
    s.setColour(c.fg, c.bg);
    EXPECT_EQ(s.attribute(), c.attribute) << c.fg << "," << c.bg;
  }
  for (const auto& [fg, bg] : std::vector<std::pair<int, int>>{{32, 0}, {7, 16}, {-1, 0}, {0, -1}}) {
    ScreenModel s;
    s.setColour(15, 4);
    try {
      s.setColour(fg, bg);
      ADD_FAILURE() << "no error for " << fg << "," << bg;
    } catch (const RunError& e) {
      EXPECT_EQ(e.number(), 5);
    }
    EXPECT_EQ(s.attribute(), 0x4F);
  }
}

TEST(ScreenModel, TabWritesBlanksToTheNextStop) {
  struct Case {
    int start_column;
    int row, column;
  };
  // Stops are at columns 9, 17 and so on, with 81 after 73. From column 81 the line end comes
  // first, so the blanks run from column 1 of row 2 to its stop at 9.
  for (const auto& c : std::vector<Case>{{1, 1, 9}, {8, 1, 9}, {9, 1, 17}, {73, 1, 81}, {80, 1, 81}, {81, 2, 9}}) {
    ScreenModel s = atColumn(c.start_column);
    s.setColour(15, 1);
    s.write("\t");
    EXPECT_EQ(s.row(), c.row) << c.start_column;
    EXPECT_EQ(s.column(), c.column) << c.start_column;
    int first = c.start_column == 81 ? 1 : c.start_column;
    EXPECT_EQ(s.cell(c.row, first), (Cell{' ', 0x1F})) << c.start_column;
  }
}

struct Recorder : quorvex::ScreenEvents {
  void cellWritten(int, int, Cell) override { ++cells; }
  void areaScrolled(uint8_t) override { ++scrolls; }
  void screenCleared(uint8_t) override { ++clears; }
  void bellSounded() override { ++bells; }
  int cells = 0, scrolls = 0, clears = 0, bells = 0;
};

TEST(ScreenModel, ControlCodesAct) {
  Recorder events;
  ScreenModel s(25, &events);
  s.clearScreen();
  s.write("ab\a");
  EXPECT_EQ(events.bells, 1);
  EXPECT_EQ(events.cells, 2);
  EXPECT_EQ(s.column(), 3);
  // A carriage return and a line feed each make a full line end alone, so writing both moves down
  // two rows.
  s.write("\r");
  EXPECT_EQ(s.row(), 2);
  EXPECT_EQ(s.column(), 1);
  s.write("\n");
  EXPECT_EQ(s.row(), 3);
  s.write("cd\v");
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.column(), 1);
  s.write("\f");
  // One clear is the test's own and one the form feed's, so the vertical tab before it moved the
  // cursor home without clearing.
  EXPECT_EQ(events.clears, 2);
  EXPECT_EQ(s.rowText(1), blanks(80));

  // Backspace, escape and NUL are shown, not obeyed.
  s.write(std::string("\b\x1b\0", 3));
  // The length is given because the NUL would otherwise end the string after two characters.
  EXPECT_EQ(s.rowText(1).substr(0, 3), std::string("\b\x1b\0", 3));
  EXPECT_EQ(s.column(), 4);
}

TEST(ScreenModel, ShownTextPutsEveryCodeIntoACell) {
  // A name: no control code acts; each takes its cell, and the fit rule
  // and the line-full state are a text's.
  Recorder events;
  ScreenModel s(25, &events);
  s.clearScreen();
  std::string codes;
  for (int c = 0; c < 32; ++c) codes += static_cast<char>(c);
  s.write(std::string(40, 'x'));
  s.writeShown(codes);
  EXPECT_EQ(events.bells, 0);
  EXPECT_EQ(events.clears, 1);
  // Forty characters and 32 codes fill 72 cells, which leaves eight blanks and the cursor at
  // column 73.
  EXPECT_EQ(s.rowText(1), std::string(40, 'x') + codes + blanks(8));
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.column(), 73);
  s.writeShownLine(std::string("ab\r\n", 4) + std::string(4, 'y'));
  EXPECT_EQ(s.rowText(1), std::string(40, 'x') + codes + "ab\r\nyyyy");
  EXPECT_EQ(s.row(), 2);
  EXPECT_EQ(s.column(), 1);
  s.write(std::string(75, 'z'));
  // Five places are left after column 75, so six shown line feeds go to row 3 as one item.
  s.writeShown("\n\n\n\n\n\n");
  EXPECT_EQ(s.rowText(2), std::string(75, 'z') + blanks(5));
  EXPECT_EQ(s.rowText(3), "\n\n\n\n\n\n" + blanks(74));
}

TEST(ScreenModel, CursorMoveCodes) {
  struct Case {
    int row, column;
    char code;
    int to_row, to_column;
  };
  // From the line-full state the fit rule makes a line end before the code.
  const std::vector<Case> cases = {
      {5, 10, 28, 5, 11},  {5, 80, 28, 6, 1},   {24, 80, 28, 24, 80}, {5, 81, 28, 6, 2},
      {5, 10, 29, 5, 9},   {5, 1, 29, 4, 80},   {1, 1, 29, 1, 1},     {5, 81, 29, 5, 80},
      {5, 10, 30, 4, 10},  {1, 10, 30, 1, 10},  {5, 10, 31, 6, 10},   {24, 10, 31, 24, 10},
  };
  // Codes 28 to 31 move right, left, up and down. Right and left wrap between rows, but the cursor
  // stops at the corners of rows 1 to 24. From column 81 of row 5 the line end leads to row 6,
  // column 1, so left then wraps back to row 5, column 80.
  for (const auto& c : cases) {
    ScreenModel s;
    s.clearScreen();
    s.takeCursor(c.row, c.column);
    s.write(std::string(1, c.code));
    EXPECT_EQ(s.row(), c.to_row) << c.row << "," << c.column << " code " << int(c.code);
    EXPECT_EQ(s.column(), c.to_column) << c.row << "," << c.column << " code " << int(c.code);
  }
}

TEST(ScreenModel, TakeCursorOnTheLastRowScrollsTheArea) {
  Recorder events;
  ScreenModel s(25, &events);
  s.clearScreen();
  s.writeLine("top");
  // The last row is not kept as a position: the area scrolls once, which takes "top" off row 1,
  // and the cursor goes to row 24, column 1, whatever column was given.
  s.takeCursor(25, 17);
  EXPECT_EQ(events.scrolls, 1);
  EXPECT_EQ(s.row(), 24);
  EXPECT_EQ(s.column(), 1);
  EXPECT_EQ(s.rowText(1), blanks(80));

  s.takeCursor(30, 200);  // clamped to the screen, then the last row rule
  EXPECT_EQ(s.row(), 24);
  EXPECT_EQ(s.column(), 1);
  // Columns are clamped to 81, not 80, so a cursor taken over can be in the line-full state.
  s.takeCursor(7, 200);
  EXPECT_EQ(s.column(), 81);
}

}  // namespace
