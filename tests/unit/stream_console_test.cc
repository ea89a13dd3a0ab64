#include "text/stream_console.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/run_error_code.h"
#include "text/cp437.h"
#include "text/printable_utf8.h"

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
  EXPECT_EQ(s.bytes(),
            title + "\r\nsecond\r\n\r\n \xE2\x96\xA0 Reading \r\n" + std::string(75, 'N') + "...\r\n");
}

// The code-page-437 glyph of each byte, in UTF-8.
std::string glyphs(const std::string& bytes) {
  std::string out;
  for (char c : bytes) out += quorvex::cp437ToUtf8(static_cast<uint8_t>(c));
  return out;
}

TEST(StreamConsole, PrintableUtf8PassesAndEveryOtherByteIsAGlyph) {
  struct Case {
    std::string text;
    std::string stream;
  };
  const std::vector<Case> cases = {
      {std::string("a\0b\rc\nd", 8), "ab\r\nc\r\nd"},
      {"a\vb\fc", "a\r\nb\r\nc"},                       // VT and FF end the line
      {"\x1b[2J\a\x7f\x01", glyphs("\x1b") + "[2J" + glyphs("\a\x7f\x01")},
      {"\xFE \x82", "\xE2\x96\xA0 \xC3\xA9"},             // 254 and a lone 130
      {"caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x98\x80"},
      {"\xC2\x85\xC2\x9B", glyphs("\xC2\x85\xC2\x9B")},    // C1 controls
      {"\xC0\xAF\xE0\x80\xAF", glyphs("\xC0\xAF\xE0\x80\xAF")},  // overlong forms
      {"\xE2\x80\xAE\xE2\x81\xA6\xD8\x9C", glyphs("\xE2\x80\xAE\xE2\x81\xA6\xD8\x9C")},  // bidi
      {"\xE2\x80\x8B\xEF\xBB\xBF\xEF\xBF\xBB", glyphs("\xE2\x80\x8B\xEF\xBB\xBF\xEF\xBF\xBB")},
      {"\xF3\xA0\x80\x81", glyphs("\xF3\xA0\x80\x81")},   // a tag character
      {"\xEF\xB7\x90\xEF\xBF\xBE\xF0\x9F\xBF\xBF", glyphs("\xEF\xB7\x90\xEF\xBF\xBE\xF0\x9F\xBF\xBF")},
      {"\xED\xA0\x80\xF4\x90\x80\x80", glyphs("\xED\xA0\x80\xF4\x90\x80\x80")},  // surrogate, > U+10FFFF
      {"\xE2\x96", glyphs("\xE2\x96")},                      // cut short
      {"\xE2\x96\xA0\xA0", "\xE2\x96\xA0" + glyphs("\xA0")},
      {"\xC2\xA0\xEF\xBF\xBD\xF4\x8F\xBF\xBD", "\xC2\xA0\xEF\xBF\xBD\xF4\x8F\xBF\xBD"},
  };
  for (const auto& c : cases) {
    Stream s;
    s.console.write(c.text);
    EXPECT_EQ(s.bytes(), c.stream) << testing::PrintToString(c.text);
  }
}

// The code point of the well-formed UTF-8 sequence that `text` begins with,
// and its length: a length of 0 when the sequence is ill-formed, overlong, a
// surrogate or past U+10FFFF. Decoded here, apart from the console's rule.
std::pair<char32_t, std::size_t> decodeUtf8(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || lead > 0xF4 || text.size() < length) return {0, 0};
  char32_t point = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {0, 0};
    point = point << 6 | (byte(i) & 0x3F);
  }
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < kLeast[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return {0, 0};
  return {point, length};
}

// C1 controls, the line and paragraph separators, and the marks that turn
// the direction of text.
bool isControlPoint(char32_t point) {
  return (point >= 0x80 && point < 0xA0) || point == 0x061C || point == 0x200E || point == 0x200F ||
         point == 0x2028 || point == 0x2029 || (point >= 0x202A && point <= 0x202E) ||
         (point >= 0x2066 && point <= 0x2069);
}

TEST(StreamConsole, EveryByteGivesUtf8WithoutControlCharacters) {
  // Every single byte, and every pair of bytes behind a lead byte.
  std::string text;
  for (int b = 0; b < 256; ++b) text += static_cast<char>(b);
  for (int lead = 0xC0; lead < 0x100; ++lead)
    for (int next = 0x80; next < 0x100; next += 3) text += {static_cast<char>(lead), static_cast<char>(next), 'x'};
  Stream s;
  s.console.write(text);
  const std::string out = s.bytes();
  std::size_t i = 0;
  while (i < out.size()) {
    const auto c = static_cast<unsigned char>(out[i]);
    if (c < 0x80) {
      EXPECT_TRUE(c >= 32 ? c != 127 : c == '\t' || c == '\r' || c == '\n') << "control byte " << int(c);
      ++i;
      continue;
    }
    const auto [point, length] = decodeUtf8(std::string_view(out).substr(i));
    ASSERT_GT(length, 0u) << "not well-formed UTF-8 at " << i;
    EXPECT_FALSE(isControlPoint(point)) << "control character U+" << std::hex << static_cast<unsigned>(point);
    // And it is what the console's own rule lets through as it stands.
    EXPECT_EQ(quorvex::printableUtf8Length(std::string_view(out).substr(i)), length) << "at " << i;
    i += length;
  }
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
      {"\a", 2},         {"caf\xC3\xA9", 6}, {"\xFE\x82", 3},   // the bytes of the text count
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
