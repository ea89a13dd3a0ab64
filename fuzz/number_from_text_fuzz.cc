// Feeds arbitrary bytes to numberFromText, and both what it gives back and
// the first eight bytes taken as a double to numberToText at both widths.
// A RunError is an ordinary outcome. A whole number small enough to be
// written with all its digits parses back from its text to the same value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/run_error.h"
#include "numbers/number_text.h"

namespace {

using quorvex::ErrorCode;

// Whole numbers below 10^16 are written without an exponent at width 64,
// below 10^7 at width 32.
void checkWholeRoundTrip(double value) {
  if (!(std::fabs(value) < 1e16) || std::trunc(value) != value) return;
  const double parsed = quorvex::numberFromText(quorvex::numberToText(value, 64));
  if (parsed != value) __builtin_trap();
  const float single = static_cast<float>(value);
  if (std::fabs(single) < 1e7f && std::trunc(single) == single &&
      quorvex::numberFromText(quorvex::numberToText(single, 32)) != static_cast<double>(single))
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 8) {
    double bits;
    std::memcpy(&bits, data, 8);
    if (quorvex::numberToText(bits, 64).size() < 2 || quorvex::numberToText(bits, 32).size() < 2)
      __builtin_trap();
    checkWholeRoundTrip(bits);
  }
  double value;
  try {
    value = quorvex::numberFromText(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const quorvex::RunError& error) {
    if (error.code != ErrorCode::Overflow && error.code != ErrorCode::TypeMismatch) __builtin_trap();
    return 0;
  }
  if (quorvex::numberToText(value, 64).size() < 2 || quorvex::numberToText(value, 32).size() < 2)
    __builtin_trap();
  checkWholeRoundTrip(value);
  return 0;
}
