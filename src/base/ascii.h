// ASCII case: the letters a to z and A to Z, and nothing else, change case;
// every other byte (bytes above 127 included) stays as it is.
#pragma once

#include <string_view>

namespace quorvex {

constexpr char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Two texts of the same length that differ only in the case of ASCII letters.
constexpr bool sameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] == b[i]) continue;
    // Unequal bytes match only as the two cases of one letter: they differ
    // in the case bit alone, and that bit set makes a lower-case letter.
    const char lower = static_cast<char>(a[i] | 0x20);
    if ((a[i] ^ b[i]) != 0x20 || lower < 'a' || lower > 'z') return false;
  }
  return true;
}

}  // namespace quorvex
