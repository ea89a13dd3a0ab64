// Error words: the host's own words for an errno, for the lines a user reads.
#pragma once

#include <string>

namespace quorvex::host {

// The C library's description of the errno ("No space left on device"), or
// "error N" for a number it has no words for (a FUSE daemon may answer any
// number from 1 to 511).
std::string errorWords(int error);

}  // namespace quorvex::host
