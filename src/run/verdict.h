// Verdict: what a run does once a failure has been handled (error
// handler), or once a step has ended it: go on with the next job file, or
// end with an exit status, after the last-resort report when there is one.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/run_error.h"

namespace quorvex {

// Exit statuses: a run that did all it was asked, and one that did not.
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;

// The last-resort report of a failure, made in a fixed buffer: it must not
// need memory, since running out of it is one of the failures it reports.
class FatalReport {
 public:
  FatalReport() = default;
  explicit FatalReport(const RunError& error);
  std::string_view bytes() const { return {text_, length_}; }
  bool empty() const { return length_ == 0; }

 private:
  char text_[128] = {};
  std::size_t length_ = 0;
};

struct Verdict {
  bool goOn = false;
  int status = kExitFailed;
  FatalReport fatal;

  static Verdict goingOn() { return {true, kExitDone, {}}; }
  static Verdict ending(int status) { return {false, status, {}}; }
};

}  // namespace quorvex
