/*
 * Words an error as one line of text; a step of 0x00020001 prints as 0002:0001.
 */
#include "run/verdict.h"

#include <stdio.h>

#include <algorithm>

namespace quorvex {

FatalReport::FatalReport(const RunError& error) {
  const char* message = errorMessage(error.code);
  const auto step = static_cast<unsigned>(error.step);
  const int n = snprintf(text_, sizeof text_, "\r\n%s in line 0 of module QUORVEX2 at address %04X:%04X\r\n",
                         message ? message : "Unprintable error", (step >> 16) & 0xFFFF, step & 0xFFFF);
  // snprintf returns the untruncated length, so it is capped at the 127 characters stored; a
  // negative result leaves the report empty.
  length_ = n < 0 ? 0 : std::min(static_cast<std::size_t>(n), sizeof text_ - 1);
}

}  // namespace quorvex
