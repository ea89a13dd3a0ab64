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

// The line a break signal's handler writes when it ends the run
// (host::setStopLine), in the console's bytes: what stoppedWords says, with
// the status mark. Every form of it is made at once, so that making it
// ready again at each job file costs nothing but the choice.
class StopLine {
 public:
  StopLine(const Console& console, const std::vector<std::string>& names);

  // Makes the line ready, naming the job files from `first` on. The
  // handler writes the bytes this holds: it must outlive the line's use
  // (host::clearStopLine).
  void ready(std::size_t first) const;

 private:
  std::string head_;     // the line up to the signal's words
  std::string nothing_;  // what follows them when every job file was reached
  // For each name: the names joined from it on to the line's end, what
  // follows ": " when all that are left fit on the line; else the first of
  // them and how many more, to the line's end.
  struct Form {
    std::size_t start;      // where the names from this one on start in joined_
    std::size_t moreStart;  // else where this one and how many more stand in more_
    std::size_t moreLength;
    bool allFit;
  };
  std::string joined_;
  std::string more_;
  std::vector<Form> forms_;
};

}  // namespace quorvex
