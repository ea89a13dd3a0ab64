// Number text: the exact conversions between job-file text and numbers,
// computed in 80-bit extended precision.
#pragma once

#include <string>
#include <string_view>

#include "base/run_error.h"

namespace quorvex {

// Parses text into a 64-bit value. Raises RunError 6 (overflow) or 13 (a type
// mark that does not fit the number), with `cause` (what the text is). Text
// without a number gives +0.
double numberFromText(std::string_view text, Cause cause = Cause::Unspecified);

// Decimal text of a value at width 32 (the value is a float; a double is
// first rounded to one) or 64. Infinities and NaN, which no run produces,
// give the sign position followed by "INF" or "NAN".
std::string numberToText(double value, int width);

// x times 10^q through the power-of-ten tables, -346 <= q <= 346.
long double scaleByPowerOfTen(long double x, int q);

}  // namespace quorvex
