// Command line: the job-file names, cut from the command tail.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

// The tail as the system would pass it: the arguments joined by single
// blanks.
std::string commandTail(int argc, const char* const* argv);

// Leading blanks skipped, cut at the first CR or NUL, a..z upper-cased.
std::string normaliseTail(std::string_view tail);

// At most `limit` words of the normalised tail, separated by blanks and tabs.
std::vector<std::string> splitArguments(std::string_view tail, int limit);

}  // namespace quorvex
