// Not reached: the job files that a run which stops short did not read.
// A line names them after an error line that ends the run and after the
// last-resort report; a break signal that ends the run has its handler
// write the same news in its own line, made ready beforehand.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

class Console;

// The names from `first` (0-based) on: all of them joined by ", " when
// `lead`, the names and `trail` fit on one 80-column line, else the first
// and "and N more" ("B.JOB and 3 more"); empty when there are none.
std::string namesWords(const std::vector<std::string>& names, std::size_t first, std::size_t lead,
                       std::size_t trail);

// "Not reached: B.JOB, C.JOB." (without the status mark); empty when every
// name was reached.
std::string notReachedWords(const std::vector<std::string>& names, std::size_t first);

// "Stopped by signal 15 (TERM): B.JOB not reached." or "Stopped by signal
// 15 (TERM)." when nothing is left (without the status mark).
std::string stoppedWords(int sig, const std::vector<std::string>& names, std::size_t first);

// Makes the line a break signal's handler writes when it ends the run now,
// in the console's bytes, naming the job files from `first` on
// (host::setStopLine).
void readyStopLine(const Console& console, const std::vector<std::string>& names, std::size_t first);

}  // namespace quorvex
