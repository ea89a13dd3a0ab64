// Pause points: the moments at which a test's probe can stop the file layer
// to change the files under it (a swap between a check and an open), and
// the call made there. None is set in the utility.
#pragma once

namespace quorvex {

enum class PausePoint {
  BeforeLock,        // a job file opened for reading, before its lock
  BeforeRecordOpen,  // the record's target looked at, before it is opened or asked for writing
  CheckingLocks,     // a check, before it reads the kernel's table of locks
};

void setPauseHook(void (*hook)(PausePoint));

// Calls the hook, if one is set.
void pauseAt(PausePoint point);

}  // namespace quorvex
