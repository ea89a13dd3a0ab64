// Lock table: who holds a whole-file lock on a file, as the kernel's table of
// locks (/proc/locks) shows it. Reading the table takes no lock and changes
// nothing, so a look at a job file never stands in the way of a run.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>

#include "host/files.h"

namespace quorvex::host {

// The process id that holds a whole-file (flock) lock on the file, 0 when
// the holder cannot be named (another pid namespace, a lock that belongs to
// an open file rather than a process); nothing when no such lock is held or
// the table cannot be read. Those are the locks a run's own lock meets.
std::optional<long> wholeFileLockHolder(const FileInfo& file);

// The same, from the text of the table, for a file on the device with this
// major and minor number.
std::optional<long> wholeFileLockHolderIn(std::string_view table, unsigned major, unsigned minor,
                                          ino_t inode);

}  // namespace quorvex::host
