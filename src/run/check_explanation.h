// Check explanation: the line of plain words that a check prints under the
// error line of a job file, saying why a run would meet that error. Chosen
// from the error's code and cause, with its detail where it has one.
#pragma once

#include <string>

#include "base/run_error.h"

namespace quorvex {

// The words alone, without the indent they are printed with.
std::string checkExplanation(const RunError& error);

}  // namespace quorvex
