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

// Whether a whole-file (flock) lock is held on the open file, as a run's
// own lock would meet it: nothing when the table shows none (or cannot be
// read), else the process that holds it when that process still has the
// file open, and 0 when no holder can be named (it forked and let its own
// descriptor go, it is in another pid namespace, the lock belongs to an
// open file rather than a process). Every lock the table shows on the
// file's device and inode counts. On a file system whose table device is
// not the one stat gives (btrfs, whose subvolumes number their inodes
// afresh), a lock on those numbers may be another file's: it counts unless
// the holder's open files can be seen and none is this one. A holder's
// files are looked at through the names and the fdinfo text under /proc
// alone, never through a call that reaches their file system. `info` is
// what fstat says of the file.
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
// The inode number an fdinfo text names ("ino:" line).
std::optional<unsigned long long> inodeIn(std::string_view fdinfo);
std::optional<std::pair<unsigned, unsigned>> mountDeviceIn(std::string_view mountinfo, unsigned long mountId);

}  // namespace quorvex::host
