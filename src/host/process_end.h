// Process end: how a run's process ends once the run has ended.
#pragma once

namespace quorvex::host {

// Ends the process with the status at once. Everything the run writes has
// been written and every file it opened closed by then, so nothing is left
// for the C library's teardown or the static destructors: skipping them
// keeps the end from running code the run never needed. Under the address
// sanitizer the normal exit runs, so that its leak check does.
[[noreturn]] void endProcess(int status);

}  // namespace quorvex::host
