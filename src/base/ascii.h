// ASCII case: the letters a to z and A to Z, and nothing else, change case;
// every other byte (bytes above 127 included) stays as it is.
#pragma once

#include <string_view>

namespace quorvex {

constexpr char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Two texts of the same length that differ only in the case of ASCII letters.
constexpr bool sameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
  return true;
}

}  // namespace quorvex
