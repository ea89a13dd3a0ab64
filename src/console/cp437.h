// Code page 437: the Unicode character shown for each of the 256 byte codes,
// and its UTF-8 form for a terminal.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quorvex {

// The glyph of a byte as drawn on the PC text display. Code 0 is a blank
// cell, so it maps to U+0020.
char32_t cp437ToUnicode(uint8_t code);

// The same glyph encoded as UTF-8 (one to three bytes), from a table made
// at compile time.
struct Cp437Utf8 {
  char bytes[4];
  uint8_t length;
};
extern const std::array<Cp437Utf8, 256> kCp437Utf8;
inline std::string_view cp437ToUtf8(uint8_t code) {
  const Cp437Utf8& u = kCp437Utf8[code];
  return {u.bytes, u.length};
}

}  // namespace quorvex
