// Error words: the host's own words for an errno, as the lines that name a
// failure show them.
#pragma once

#include <string>

namespace quorvex::host {

// The C library's description of `err` ("Input/output error"), or "error N"
// for a number it has no words for: a file system (a FUSE daemon, a network
// file system) may answer with any errno the kernel passes on, and the C
// library names fewer.
std::string errorWords(int err);

}  // namespace quorvex::host
