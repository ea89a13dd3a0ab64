// Lock table: who holds a whole-file lock on a file, as the kernel's table of
// locks (/proc/locks) shows it. Reading the table takes no lock and changes
// nothing, so a look at a job file never stands in the way of a run.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "host/fd.h"
#include "host/files.h"

namespace quorvex::host {

// The process id that holds a whole-file (flock) lock on the open file, 0
// when the holder cannot be named (another pid namespace, a lock that
// belongs to an open file rather than a process); nothing when no such lock
// is held or the table cannot be read. Those are the locks a run's own lock
// meets. `info` is what fstat says of the file.
std::optional<long> wholeFileLockHolder(const Fd& file, const FileInfo& info);

// The holders of the whole-file locks that the text of the table shows for
// the inode on the device with this major and minor number, in the order of
// the table; 0 for a holder it does not name.
std::vector<long> wholeFileLockHoldersIn(std::string_view table, unsigned major, unsigned minor,
                                         ino_t inode);

// The table names a file by the device of its file system and its inode
// number, and on some file systems that is not what stat gives, nor unique:
// each btrfs subvolume has a device of its own for stat and numbers its
// inodes afresh, while the table shows the file system's one device. So the
// file system's device is looked at too (the mount of an open descriptor
// from its /proc/self/fdinfo text, that mount's device from the
// /proc/self/mountinfo text), and a holder whose descriptors can be seen is
// taken only when one of them is the file.
std::optional<unsigned long> mountIdIn(std::string_view fdinfo);
std::optional<std::pair<unsigned, unsigned>> mountDeviceIn(std::string_view mountinfo, unsigned long mountId);

}  // namespace quorvex::host
