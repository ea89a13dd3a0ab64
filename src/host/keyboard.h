// Keyboard: the one key press awaited after a fatal report.
#pragma once

namespace quorvex::host {

// Someone at a terminal can be asked for a key: standard input and
// standard output are both terminals, and this process is in the
// foreground of its input's.
bool keyCanBeAsked();

// After a short pause, discards every key typed so far and waits for one key
// press, read without echo. The terminal's modes are put back afterwards.
void waitForKey();

}  // namespace quorvex::host
