// Feeds arbitrary bytes to numberFromText, and both what it gives back and
// the first eight bytes taken as a double to numberToText at both widths.
// A RunError is an ordinary outcome.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/run_error.h"
#include "text/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size >= 8) {
    double bits;
    std::memcpy(&bits, data, 8);
    if (quorvex::numberToText(bits, 64).size() < 2 || quorvex::numberToText(bits, 32).size() < 2)
      __builtin_trap();
  }
  double value;
  try {
    value = quorvex::numberFromText(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const quorvex::RunError& error) {
    if (error.number() != 6 && error.number() != 13) __builtin_trap();
    return 0;
  }
  if (quorvex::numberToText(value, 64).size() < 2 || quorvex::numberToText(value, 32).size() < 2)
    __builtin_trap();
  return 0;
}
