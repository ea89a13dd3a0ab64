#include "console/display_console.h"

#include <gtest/gtest.h>

#include <string>

#include "console/display_renderer.h"

namespace {

using quorvex::DisplayConsole;
using quorvex::DisplayRenderer;
using quorvex::StringSink;

TEST(DisplayRenderer, SgrMapsThePcPalette) {
  const std::vector<std::tuple<uint8_t, bool, std::string>> cases = {
      {0x07, true, "\x1b[0;37;40m"},   {0x4F, true, "\x1b[0;97;41m"}, {0x0F, true, "\x1b[0;97;40m"},
      {0x84, true, "\x1b[0;5;31;40m"}, {0x16, true, "\x1b[0;33;44m"}, {0x3E, true, "\x1b[0;93;46m"},
      {0x59, true, "\x1b[0;94;45m"},   {0x84, false, "\x1b[0;5m"},    {0x4F, false, "\x1b[0m"},
  };
  for (const auto& [attribute, colour, sgr] : cases)
    EXPECT_EQ(DisplayRenderer::sgrFor(attribute, colour), sgr) << int(attribute);
}

struct Display {
  explicit Display(bool answers, int row = 0, int column = 0)
      : console(sink, 25, true, [=, this](int& r, int& c) {
          ++queries;
          r = row;
          c = column;
          return answers;
        }) {}
  std::string take() {
    console.flush();
    std::string bytes = sink.bytes;
    sink.bytes.clear();
    return bytes;
  }
  StringSink sink;
  int queries = 0;
  DisplayConsole console;
};

TEST(DisplayConsole, StartClearAndGlyphs) {
  Display d(false);
  d.console.setColour(7, 0);
  d.console.clearScreen();
  d.console.setColour(15, 4);
  d.console.write("\xFE\x1b[31m");
  std::string bytes = d.take();
  EXPECT_EQ(bytes,
            "\x1b[1;24r\x1b[?25l"
            "\x1b[0;37;40m\x1b[2J\x1b[H"
            "\x1b[0;97;41m\xE2\x96\xA0\xE2\x86\x90[31m");
}

TEST(DisplayConsole, ScrollUsesTheRegionAndTheFillColour) {
  Display d(false);
  d.console.clearScreen();
  for (int i = 0; i < 24; ++i) d.console.writeLine("");
  d.take();
  d.console.setColour(15, 1);
  d.console.writeLine("");
  // The cursor already stands on the region's last row after the scrolls.
  EXPECT_EQ(d.take(), "\x1b[0;97;44m\x1b" "D");
}

TEST(DisplayConsole, CommandGetsTheWholeScreenAndTheCursor) {
  Display d(true, 25, 7);
  d.console.clearScreen();
  d.console.writeLine("abc");
  d.console.write("de");
  d.take();
  d.console.suspendForCommand();
  EXPECT_EQ(d.sink.bytes, "\x1b[0m\x1b[r\x1b[2;3H\x1b[?25h");  // flushed at once
  d.sink.bytes.clear();
  d.console.resumeAfterCommand();
  EXPECT_EQ(d.queries, 1);
  // The reported position is on the last row: one line end.
  EXPECT_EQ(d.console.screen().row(), 24);
  EXPECT_EQ(d.console.screen().column(), 1);
  // The modes the console relies on are set again after the report.
  EXPECT_EQ(d.take(), "\x1b(B\x0f\x1b[?7h\x1b[0m\x1b[?6l\x1b[1;24r\x1b[?25l\x1b[0;37;40m\x1b[24;1H\x1b" "D");
}

TEST(DisplayConsole, LineFullSurvivesACommandThatPrintsNothing) {
  Display d(true, 1, 80);
  d.console.clearScreen();
  d.console.write(std::string(80, 'x'));
  d.take();
  d.console.suspendForCommand();
  // The last cell is drawn again so the terminal waits to wrap.
  EXPECT_EQ(d.take(), "\x1b[0m\x1b[r\x1b[1;80H\x1b[0;37;40mx\x1b[0m\x1b[?25h");
  d.console.resumeAfterCommand();
  EXPECT_EQ(d.console.screen().column(), 81);
}

TEST(DisplayConsole, NoAnswerGoesOnBelowWhatTheCommandPrinted) {
  // Without a report the position from before the command could lie on the
  // command's output: a line end on the bottom row of the whole screen moves
  // that output up, and the console goes on as after a command that ended
  // on the last row.
  Display d(false);
  d.console.clearScreen();
  d.console.write("abcd");
  d.console.suspendForCommand();
  d.take();
  d.console.resumeAfterCommand();
  EXPECT_EQ(d.console.screen().row(), 24);
  EXPECT_EQ(d.console.screen().column(), 1);
  EXPECT_EQ(d.take(),
            "\x1b(B\x0f\x1b[?7h\x1b[0m\x1b[?6l\x1b[r\x1b[25;1H\n\x1b[1;24r\x1b[?25l\x1b[0;37;40m\x1b[24;1H\x1b" "D");
  d.console.write("e");
  EXPECT_EQ(d.take(), "e");
}

TEST(DisplayConsole, FinishLeavesTheTerminalAsAShellExpectsIt) {
  Display d(false);
  d.console.clearScreen();
  d.console.write(std::string(80, 'x'));
  d.take();
  d.console.finish();
  EXPECT_EQ(d.take(), "\x1b(B\x0f\x1b[?7h\x1b[0m\x1b[?6l\x1b[r\x1b[2;1H\x1b[0m\x1b[?25h");
  d.console.finish();
  EXPECT_EQ(d.take(), "");
}

// The stop line takes a name of printable ASCII as its raw text without
// asking the console: on the display too it is its own.
TEST(DisplayConsole, PrintableAsciiIsItsOwnRawText) {
  std::string ascii;
  for (char c = ' '; c < '\x7F'; ++c) ascii.push_back(c);
  Display d(true);
  EXPECT_EQ(d.console.rawText(ascii), ascii);
}

}  // namespace
