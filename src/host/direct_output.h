// Direct output: bytes written straight to standard output, past the
// console, for the report of a failure that cannot be handled.
#pragma once

#include <string_view>

namespace quorvex {

// Writes all of the bytes, retrying after interruptions; a failure is
// ignored, as for every write to standard output.
void writeToStandardOutput(std::string_view bytes);

}  // namespace quorvex
