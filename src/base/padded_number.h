// paddedNumber: a whole number in decimal, zeros in front up to a width, as
// printf's %0Nd writes it ("-05" for -5 in three), for dates.
#pragma once

#include <string>

namespace quorvex {

inline std::string paddedNumber(long value, std::size_t width) {
  const bool negative = value < 0;
  std::string digits = std::to_string(negative ? -value : value);
  const std::size_t room = width > (negative ? 1u : 0u) ? width - (negative ? 1 : 0) : 0;
  if (digits.size() < room) digits.insert(0, room - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

}  // namespace quorvex
