// Job check: what a run would do with one job file, found without doing it.
// The job file is read as a run reads it, but without its lock, and nothing
// is run, written or created.
#pragma once

#include <string_view>

#include "base/step.h"
#include "files/job_file_ref.h"

namespace quorvex {

class Console;
struct Today;

// Prints the reading line, the job's warnings as a run prints them, and
// then one outcome: " ■ Due now: COMMAND" for a
// job a run would run and record today, " ■ Not due until day N
// (YYYY-MM-DD)." or " ■ Not due on any day of the coming year." for one it
// would leave alone, or a line for a FIFO or a device, which is not read.
// Whatever the run would meet instead is raised as the run raises it: the
// reading's codes, 6 or 13 for a number, 5 for a command the run would not
// start, and for a due job whose file could not be rewritten 75 (cause
// CannotRecord) or the code of the rewrite. `today` is the run's day and
// `dateText` the date it was made from, as the clock gives it ("MM-DD-YYYY").
// `file` is the job file's reference from its lookup on. Whether a warning
// was printed.
bool checkJob(Console& console, StepTracker& steps, JobFileRef& file, std::string_view name, const Today& today,
              std::string_view dateText);

}  // namespace quorvex
