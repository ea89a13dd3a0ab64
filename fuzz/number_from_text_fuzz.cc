// Feeds arbitrary bytes to numberFromText, and what it gives back to
// numberToText at both widths. A RunError is an ordinary outcome.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "run/run_error.h"
#include "text/number_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  double value;
  try {
    value = quorvex::numberFromText(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const quorvex::RunError& error) {
    if (error.code != 6 && error.code != 13) __builtin_trap();
    return 0;
  }
  if (quorvex::numberToText(value, 64).size() < 2 || quorvex::numberToText(value, 32).size() < 2)
    __builtin_trap();
  return 0;
}
