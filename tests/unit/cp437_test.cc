/*
 * Checks the table that turns code page 437 bytes into Unicode, first as code points for chosen
 * bytes, then as UTF-8, where the glyphs must also be distinct and printable.
 */
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using quorvex::cp437ToUnicode;
using quorvex::cp437ToUtf8;

TEST(Cp437, GlyphsOfTheTable) {
  const std::vector<std::pair<int, char32_t>> cases = {
      {0x00, U' '},     {0x01, U'\u263A'}, {0x07, U'\u2022'}, {0x08, U'\u25D8'}, {0x1B, U'\u2190'},
      {0x1F, U'\u25BC'}, {'A', U'A'},      {0x7E, U'~'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'},
      {0x9E, U'\u20A7'}, {0xB3, U'\u2502'}, {0xC5, U'\u253C'}, {0xDB, U'\u2588'}, {0xE1, U'\u00DF'},
      {0xE6, U'\u00B5'}, {0xF9, U'\u2219'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
  };
  for (const auto& [code, unicode] : cases)
    EXPECT_EQ(cp437ToUnicode(static_cast<uint8_t>(code)), unicode) << code;
}

TEST(Cp437, Utf8Forms) {
  EXPECT_EQ(cp437ToUtf8(254), "\xE2\x96\xA0");
  EXPECT_EQ(cp437ToUtf8(27), "\xE2\x86\x90");
  EXPECT_EQ(cp437ToUtf8(0x82), "\xC3\xA9");
  EXPECT_EQ(cp437ToUtf8('z'), "z");
  // Every code from 1 has a glyph of its own, and none is a control byte.
  std::set<std::string> seen;
  // Starts at 1 because code 0 shows as a blank, just like code 32, and would be a duplicate. The
  // counter is an int since a uint8_t would wrap to 0 and never reach 256.
  for (int code = 1; code < 256; ++code) {
    std::string glyph(cp437ToUtf8(static_cast<uint8_t>(code)));
    // insert reports false in `second` when an earlier code already gave this glyph.
    EXPECT_TRUE(seen.insert(glyph).second) << code;
    unsigned char first = static_cast<unsigned char>(glyph[0]);
    EXPECT_FALSE(first < 0x20 || first == 0x7F) << code;
  }
}

}  // namespace
