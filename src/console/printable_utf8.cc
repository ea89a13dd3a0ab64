/*
 * Decodes the one UTF-8 sequence at the front of a text and gives its length in bytes, or 0 when
 * it is malformed, cut short or not printable. The lead byte fixes the length, and the range and
 * printability checks run on the decoded value.
 */
#include "console/printable_utf8.h"

namespace quorvex {

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

bool isPrintable(char32_t c) {
  if (c <= 0x9F) return false;  // only sequences of two or more bytes come here
  if (c == 0x061C || c == 0xFEFF) return false;
  if (c >= 0x200B && c <= 0x200F) return false;
  if (c >= 0x2028 && c <= 0x202E) return false;
  if (c >= 0x2060 && c <= 0x206F) return false;
  if (c >= 0xFFF9 && c <= 0xFFFB) return false;
  if (c >= 0xE0000 && c <= 0xE007F) return false;
  if (c >= 0xFDD0 && c <= 0xFDEF) return false;
  // The mask drops the plane and the lowest bit: 0x1FFFE and 0x1FFFF both give 0xFFFE.
  if ((c & 0xFFFE) == 0xFFFE) return false;  // U+xxFFFE and U+xxFFFF of every plane
  return true;
}

}  // namespace

std::size_t printableUtf8Length(std::string_view text) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (!leadsUtf8(lead)) return 0;
  std::size_t length;
  char32_t c;
  if (lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
  } else {
    length = 4;
    c = lead & 0x07;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if (!isContinuation(next)) return 0;
    // E2 82 AC goes 0x2, 0x82, 0x20AC.
    c = (c << 6) | (next & 0x3F);
  }
  // An overlong form decodes below its length's minimum: E0 80 AF gives 0x2F, under 0x800.
  const char32_t shortest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
  if (c < shortest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return isPrintable(c) ? length : 0;
}

}  // namespace quorvex
