#include "console/stream_console.h"

#include "console/journal_console.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/run_error_code.h"
#include "support/stream_form.h"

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

TEST(JournalConsole, OneLineIsOneEntryWithThePriorityOfWhatItSays) {
  // No fit rule: the pieces of a line wider than 80 columns stay in one
  // line; the title bar, which fills a row by itself, ends its line; a
  // line of error priority is marked so.
  quorvex::StringSink sink;
  quorvex::JournalConsole journal(sink);
  const std::string title = " Quorvex 2.0  :  Maintenance Util" + std::string(47, ' ');
  journal.write(title);
  journal.writeLine("second");
  journal.writeLine("");
  journal.write(" \xFE Reading ");
  journal.write(std::string(75, 'N'));
  journal.writeLine("...");
  {
    quorvex::PriorityScope priority(journal, quorvex::LinePriority::Error);
    journal.writeStatusLine("The command of N.JOB ended with status 1.");
  }
  journal.writeLine("info again");
  journal.finish();
  EXPECT_EQ(sink.bytes, "<6> Quorvex 2.0  :  Maintenance Util\n<6>second\n<6> \xE2\x96\xA0 Reading " +
                            std::string(75, 'N') + "...\n<3> \xE2\x96\xA0 The command of N.JOB ended with status 1.\n"
                            "<6>info again\n");
}

TEST(StreamConsole, RawTextIsTheStreamsBytesWithoutLineEnds) {
  quorvex::StringSink sink;
  StreamConsole console(sink);
  // The small square and a lone byte 130 as code-page-437 characters,
  // printable UTF-8 as it is, and line-end bytes as glyphs: the text stays
  // one line.
  EXPECT_EQ(console.rawText(" \xFE caf\xC3\xA9 \x82 a\nb\rc\x1b"),
            " \xE2\x96\xA0 caf\xC3\xA9 \xC3\xA9 a\xE2\x97\x99" "b\xE2\x99\xAA" "c\xE2\x86\x90");
  quorvex::JournalConsole journal(sink);
  EXPECT_EQ(journal.rawText(" \xFE x"), " \xE2\x96\xA0 x");
  EXPECT_EQ(journal.rawLineStart(), "<3>");
  EXPECT_EQ(journal.rawLineEnd(), "\n");
  EXPECT_EQ(console.rawLineEnd(), "\r\n");
  // Printable ASCII is its own raw text (the stop line takes such a name
  // without asking the console).
  std::string ascii;
  for (char c = ' '; c < '\x7F'; ++c) ascii.push_back(c);
  EXPECT_EQ(console.rawText(ascii), ascii);
  EXPECT_EQ(journal.rawText(ascii), ascii);
}

std::string streamOf(const std::string& text) {
  Stream s;
  s.console.write(text);
  return s.bytes();
}

TEST(StreamConsole, EveryByteAloneIsItsGlyph) {
  // Alone, no byte of 128 and above is printable UTF-8; nor is a control
  // byte but the line ends, the tab and NUL.
  for (int b = 1; b < 256; ++b) {
    if (b >= 9 && b <= 13) continue;
    if (b >= 32 && b < 127) continue;
    EXPECT_EQ(streamOf(std::string(1, static_cast<char>(b))), qtest::cp437Glyph(static_cast<unsigned char>(b)))
        << "byte " << b;
  }
  EXPECT_EQ(streamOf(std::string(1, '\0')), "");
}

TEST(StreamConsole, PrintableUtf8PassesAndEveryOtherByteIsAGlyph) {
  for (const auto& c : qtest::kStreamCases) {
    EXPECT_EQ(streamOf(c.text), c.stream) << testing::PrintToString(c.text);
    // The rule the end-to-end tests build their expected lines with.
    EXPECT_EQ(qtest::streamText(c.text), c.stream) << testing::PrintToString(c.text);
  }
}

TEST(StreamConsole, NameShowsEveryControlByteAsItsGlyph) {
  // Line ends, tab and NUL included: nothing of a name acts on the stream,
  // and its column counts its bytes as a text's does.
  for (int b = 0; b < 32; ++b) {
    Stream s;
    s.console.writeName(std::string("a") + static_cast<char>(b) + "b");
    EXPECT_EQ(s.bytes(), "a" + qtest::cp437Glyph(static_cast<unsigned char>(b)) + "b") << "byte " << b;
  }
  for (const auto& c : qtest::kStreamCases) {
    Stream s;
    s.console.writeName(c.text);
    EXPECT_EQ(s.bytes(), qtest::shownText(c.text)) << testing::PrintToString(c.text);
  }
  Stream s;
  s.console.write(std::string(70, 'x'));
  s.console.writeNameLine("\n\r\t" + std::string(7, 'y'));
  s.console.writeName(std::string(80, 'z'));
  EXPECT_EQ(s.bytes(), std::string(70, 'x') + "◙♪○" + std::string(7, 'y') + "\r\n" + std::string(80, 'z'));
}

TEST(StreamConsole, AByteThatIsNotPlainIsFoundWhereverItFallsInARun) {
  // Printable ASCII goes out a word at a time: a byte that is not, at every
  // place of a run, the run after it across word ends or none, still acts or
  // shows as alone, in a text, a name and the raw text. The plain bytes
  // include the edges, blank and tilde.
  const std::vector<std::string> others = {std::string(1, '\0'), "\n", "\t",        "\x1f",
                                           "\x7f",                "\x80", "\xFE",      "\xC3\xA9",
                                           "\xE2\x9C\x93",        "\xE2\x80\xAE"};
  const std::string plain = " ~a}!{0_";
  for (const std::string& other : others) {
    for (std::size_t before = 0; before <= 24; ++before) {
      for (const std::size_t after : {0u, 1u, 2u, 3u, 7u, 8u, 9u, 17u}) {
        std::string text;
        for (std::size_t i = 0; i < before; ++i) text += plain[i % plain.size()];
        text += other;
        for (std::size_t i = 0; i < after; ++i) text += plain[(i + 3) % plain.size()];
        Stream written;
        written.console.write(text);
        EXPECT_EQ(written.bytes(), qtest::streamText(text)) << testing::PrintToString(text);
        Stream named;
        named.console.writeName(text);
        EXPECT_EQ(named.bytes(), qtest::shownText(text)) << testing::PrintToString(text);
        EXPECT_EQ(named.console.streamColumn(), static_cast<int>(text.size()) + 1) << testing::PrintToString(text);
        EXPECT_EQ(named.console.rawText(text), qtest::shownText(text)) << testing::PrintToString(text);
      }
    }
  }
}

TEST(StreamConsole, StatusMarkIsTheSquaresGlyphAsAnyOtherByteWouldBe) {
  // The mark that opens a status text goes out whole; what follows it, and
  // a text that only starts as it does, is as the byte-by-byte rule says.
  for (const std::string text : {" \xFE ", " \xFE x", " \xFE", " \xFE\xFE ", " \xFE \xFE \xFE", " \xFE \n\t\x01",
                                 " \xFE \xC3\xA9", "  \xFE "}) {
    Stream written;
    written.console.write(text);
    EXPECT_EQ(written.bytes(), qtest::streamText(text)) << testing::PrintToString(text);
    Stream named;
    named.console.writeName(text);
    EXPECT_EQ(named.console.streamColumn(), static_cast<int>(text.size()) + 1) << testing::PrintToString(text);
    EXPECT_EQ(named.bytes(), qtest::shownText(text)) << testing::PrintToString(text);
  }
}

TEST(StreamConsole, EveryCharacterPassesOrIsWrittenByteByByte) {
  // The UTF-8 form of every character from U+0080, and of the surrogates
  // and a stretch past U+10FFFF, each alone.
  int failures = 0;
  for (char32_t c = 0x80; c < 0x110400 && failures < 10; ++c) {
    std::string text;
    if (c < 0x800) {
      text = {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
    } else if (c < 0x10000) {
      text = {static_cast<char>(0xE0 | c >> 12), static_cast<char>(0x80 | (c >> 6 & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))};
    } else {
      text = {static_cast<char>(0xF0 | c >> 18), static_cast<char>(0x80 | (c >> 12 & 0x3F)),
              static_cast<char>(0x80 | (c >> 6 & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
    }
    const std::string expected = qtest::printableLength(text) > 0 ? text : qtest::cp437Glyphs(text);
    const std::string got = streamOf(text);
    if (got != expected) {
      ++failures;
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << ": " << testing::PrintToString(got)
                    << ", not " << testing::PrintToString(expected);
    }
  }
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
    // Decoded apart from the console's rule.
    const auto [point, length] = qtest::decodeUtf8(std::string_view(out).substr(i));
    ASSERT_GT(length, 0u) << "not well-formed UTF-8 at " << i;
    EXPECT_FALSE(isControlPoint(point)) << "control character U+" << std::hex << static_cast<unsigned>(point);
    // And it is what the rule lets through as it stands.
    EXPECT_EQ(qtest::printableLength(std::string_view(out).substr(i)), length) << "at " << i;
    i += length;
  }
}

TEST(StreamConsole, NoWrappingOfLongItems) {
  Stream s;
  s.console.write(std::string(100, 'a'));
  s.console.write("b");
  EXPECT_EQ(s.bytes(), std::string(100, 'a') + "\r\nb");
}

// A status text goes out as the mark and the text written as one item
// would: the fit rule takes them together (a line end before them where
// they do not fit behind what stands on the line, none where they just
// do), the mark is its glyph's bytes and the text's bytes act as a text's.
TEST(StreamConsole, StatusTextIsTheMarkAndTheTextAsOneItem) {
  const std::string texts[] = {"Reading ", "No Maintenance Needed.", "tab\there", "caf\xC3\xA9 \x01", ""};
  for (const std::size_t before : {0u, 40u, 76u, 77u, 78u, 79u}) {
    for (const std::string& text : texts) {
      for (const bool line : {false, true}) {
        Stream status;
        Stream whole;
        status.console.write(std::string(before, 'x'));
        whole.console.write(std::string(before, 'x'));
        if (line) {
          status.console.writeStatusLine(text);
          whole.console.writeLine(std::string(quorvex::kStatusMark) + text);
        } else {
          status.console.writeStatus(text);
          whole.console.write(std::string(quorvex::kStatusMark) + text);
        }
        EXPECT_EQ(status.console.streamColumn(), whole.console.streamColumn()) << before << " " << text;
        EXPECT_EQ(status.bytes(), whole.bytes()) << before << " " << text << " " << line;
      }
    }
  }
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
