// Pause points: the moments at which a test's probe can stop the file layer
// to change the files under it (a swap between a check and an open). The
// probe sets the file layer's hook (file_layer.h); the utility sets none.
#pragma once

namespace quorvex {

enum class PausePoint {
  BeforeLock,        // a job file opened for reading, before its lock
  BeforeRecordOpen,  // the record's target looked at, before it is opened or asked for writing
  BeforeRename,      // the record's new file written, before it is put in place
  CheckingLocks,     // a check, before it reads the kernel's table of locks
};

// Calls the file layer's hook, if one is set.
void pauseAt(PausePoint point);

}  // namespace quorvex
