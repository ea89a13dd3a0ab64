#include "text/stream_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_error_code.h"

namespace {

using qtest::codeOf;
using quorvex::StreamConsole;
using quorvex::StringSink;

struct Stream {
  StringSink sink;
  StreamConsole console{sink};
  std::string bytes() {
    console.flush();
    return sink.bytes;
  }
};

TEST(StreamConsole, HeaderAndStatusLines) {
  Stream s;
  const std::string title = " Quorvex 2.0  :  Maintenance Util" + std::string(47, ' ');
  s.console.setColour(7, 0);
  s.console.clearScreen();
  s.console.setColour(15, 4);
  s.console.write(title);
  s.console.setColour(15, 0);
  s.console.writeLine("second");
  s.console.writeLine("");
  s.console.write(" \xFE Reading ");
  s.console.write(std::string(75, 'N'));
  s.console.writeLine("...");
  EXPECT_EQ(s.bytes(), title + "\r\nsecond\r\n\r\n \xFE Reading \r\n" + std::string(75, 'N') + "...\r\n");
}

TEST(StreamConsole, BytesAsTheyAre) {
  Stream s;
  s.console.write(std::string("a\0b\rc\nd\x1b\xFE\a", 10));
  EXPECT_EQ(s.bytes(), std::string("ab\r\nc\r\nd\x1b\xFE\a"));
}

TEST(StreamConsole, NoWrappingOfLongItems) {
  Stream s;
  s.console.write(std::string(100, 'a'));
  s.console.write("b");
  EXPECT_EQ(s.bytes(), std::string(100, 'a') + "\r\nb");
}

TEST(StreamConsole, StreamColumn) {
  struct Case {
    std::string text;
    int column;
  };
  const std::vector<Case> cases = {
      {"abc", 4},        {"\t", 9},       {"12345678\t", 17}, {"1234567\t", 9},
      {"ab\v", 1},       {"ab\fc", 2},    {"ab\r", 1},        {std::string("a\0", 2), 2},
      {"\a", 2},
  };
  for (const auto& c : cases) {
    Stream s;
    s.console.write(c.text);
    EXPECT_EQ(s.console.streamColumn(), c.column) << testing::PrintToString(c.text);
  }
  // The tab stop decides the fit: at column 73 after a tab, 8 bytes fit.
  Stream s;
  s.console.write(std::string(70, 'x') + "\t");
  s.console.write(std::string(8, 'y'));
  s.console.write("z");
  EXPECT_EQ(s.bytes(), std::string(70, 'x') + "\t" + std::string(8, 'y') + "\r\nz");
}

TEST(StreamConsole, IntegersAndColours) {
  Stream s;
  s.console.write("ERROR ");
  s.console.writeInteger(57);
  s.console.writeInteger(-3);
  s.console.writeInteger(0);
  // Colours out of range are 5, as on the screen; the edges of the range
  // are colours.
  struct Case {
    int foreground, background, code;
  };
  for (const auto& c : std::vector<Case>{
           {32, 0, 5}, {7, 16, 5}, {-1, 0, 5}, {0, -1, 5}, {31, 15, 0}, {0, 0, 0}})
    EXPECT_EQ(codeOf([&] { s.console.setColour(c.foreground, c.background); }), c.code)
        << c.foreground << " on " << c.background;
  s.console.setColour(20, 0);
  s.console.clearScreen();
  s.console.suspendForCommand();
  s.console.resumeAfterCommand();
  EXPECT_EQ(s.bytes(), "ERROR  57 -3  0 ");
  EXPECT_EQ(s.console.streamColumn(), 17);
}

}  // namespace
