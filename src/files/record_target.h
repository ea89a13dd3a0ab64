// Record target: where the record of a job goes, found once its command has
// run (and may have deleted, moved or replaced its job file, or let someone
// else plant a file, a link or a directory at its name).
//
// - When the name still names the file that was read (the same device and
//   inode, at the entry itself or through links that the runner or root
//   owns, resolved by the walk of path_walk.h), that file gets the record,
//   where it really is.
// - Otherwise the record is written under the name itself: the entry the
//   name matches now, or the name as written when nothing matches, is
//   replaced by a rename, whatever stands there, never written through and
//   never rewritten in place. A symbolic link standing there is followed
//   only when it and every link after it belong to the runner or to root
//   and the file it leads to passes the trust check of job files
//   (trusted_path.h); any other link, and a dangling one, is replaced. A
//   directory there cannot be replaced: 70, the job skipped.
// - When the last component has become ambiguous, the file that was read
//   gets the record if it is one of the entries; otherwise 64.
// - The directory the record goes into passes the trust check of the
//   directories on a job file's path, as it is now: 70 otherwise.
// - Owner and mode of a new file come from the file that was read.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/fd.h"
#include "host/files.h"

namespace quorvex {

struct RecordTarget {
  host::Fd dir;         // the directory that holds the entry
  std::string dirPath;  // its path, links resolved
  std::string base;     // the entry's name in it
  // An existing file gets the record (a device, or a regular file that may
  // be replaced or rewritten in place): `info` says what it is, and `file`
  // has it open for writing. The file that was read, a regular file at the
  // entry itself that no one could be running, is only asked whether it may
  // be written, and opened (openForRewrite) only to be rewritten in place.
  bool existing = false;
  host::Fd file;
  host::FileInfo info;
  // The name no longer names the file that was read: the entry is only
  // ever replaced by a rename.
  bool vacated = false;
  // A regular file standing at a vacated entry, open for its lock.
  host::Fd standing;
  host::FileInfo standingInfo;
  // Whose permission bits, owner and group the new file takes; none: the
  // usual ones of a new file.
  std::optional<host::FileInfo> ownership;
};

// `held` is the file that was read for this record, if any. Raises 64 and
// 68 (the name), 76, 75, 70 (the name keeps leading elsewhere, a directory
// stands at a vacated name, or someone else could change the directory),
// hardware codes.
RecordTarget locateRecord(std::string_view name, const host::FileInfo* held);

// The existing file `expected` at the entry `base` of `dir`, opened for
// writing now, never through a link: 70 when the entry no longer is that
// file, the code of the open's failure otherwise.
host::Fd openForRewrite(const host::Fd& dir, const std::string& base, const host::FileInfo& expected);

}  // namespace quorvex
