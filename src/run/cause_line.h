// Cause line: the line of plain words that a run and a check print under
// an error line of a job file, saying why it came and, where there is
// something to do, what. Chosen from the error's code and cause, with its
// detail and the host's error where it has them.
#pragma once

#include <string>
#include <string_view>

#include "base/run_error.h"

namespace quorvex {

// The words alone.
std::string causeWords(const RunError& error);

// The line as it is printed: indented, naming `subject` (the job file's
// path, or its name where no path was found) when there is one.
std::string causeLine(const RunError& error, std::string_view subject);

// The same line of words found already.
std::string causeLine(std::string_view subject, std::string_view words);

}  // namespace quorvex
