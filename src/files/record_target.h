// Record target: where the record of a job goes, found once its command has
// run (and may have deleted, moved or replaced its job file, or let someone
// else plant a file, a link or a directory at its name).
//
// - When the name still names the file that was read (the same device and
//   inode, at the entry itself or through links that the runner or root
//   owns, resolved by the walk of path_walk.h), that file gets the record,
//   where it really is.
// - Otherwise the record is written under the name itself: the entry the
//   name matches now, or the name as written when nothing matches. What
//   stands there and belongs to neither the runner nor root is left as it
//   is: 70, the job skipped, whatever the kernel would let root do with it.
//   What is the runner's or root's is replaced by a rename, never written
//   through and never rewritten in place; where nothing stands, the new file
//   goes in only if nothing stands there still. A symbolic link standing
//   there is followed only when it and every link after it belong to the
//   runner or to root and the file it leads to passes the trust check of
//   job files (trusted_path.h); another of theirs, and a dangling one, is
//   replaced. A directory there cannot be replaced: 70, the job skipped.
// - When the last component has become ambiguous, the file that was read
//   gets the record if it is one of the entries; otherwise 64.
// - The directory the record goes into passes the trust check of the
//   directories on a job file's path, as it is now: 70 otherwise.
// - Owner and mode of a new file come from the file that was read.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "files/job_file_ref.h"
#include "files/walk_rules.h"
#include "host/fd.h"
#include "host/files.h"

namespace quorvex {

// Where a record goes, each case with what it needs.

// The file that was read, at the name itself or where links of the runner
// or root lead; the hold keeps it locked. `file` is open for writing only
// when the permissions could not tell whether it may be (a file that someone
// may execute), else it is opened only for a rewrite in place.
struct FileThatWasRead {
  host::FileInfo info;
  host::Fd file;
};
// A regular file at the name that no hold of this run keeps (its job file
// was not read under a lock): open for writing, locked by the record.
struct ExistingFile {
  host::FileInfo info;
  host::Fd file;
};
// A character or block device at the name: open for writing, each line
// goes to it as it ends.
struct Device {
  host::FileInfo info;
  host::Fd file;
};
// At a name the command vacated, a link of the runner or root that leads to
// a file no one else could change: that file is replaced by a rename, never
// rewritten in place. Open for its lock.
struct LinkedFile {
  host::FileInfo info;
  host::Fd file;
};
// At a name the command vacated, a regular file of the runner's or root's
// that was not read: replaced by the rename, open for its lock meanwhile.
struct StandingFile {
  host::FileInfo info;
  host::Fd locked;
};
// Something of the runner's or root's at the name that the rename replaces:
// a link of theirs that leads nowhere or to what someone else could change,
// a FIFO or a socket at a name the command vacated.
struct OwnEntry {
  host::FileInfo info;
};
// Nothing at the name: the new file goes in only where nothing stands there
// still (replacement.h).
struct NewFile {};

using RecordCase = std::variant<FileThatWasRead, ExistingFile, Device, LinkedFile, StandingFile, OwnEntry, NewFile>;

struct RecordTarget {
  host::Fd dir;         // the directory that holds the entry, links resolved
  std::string dirPath;  // its path
  std::string base;     // the entry's name in it
  RecordCase where;
  // Whose permission bits, owner and group a new file takes; none: the
  // usual ones of a new file.
  std::optional<host::FileInfo> ownership;
};

// 70 unless the directory that the read held (the reference's), which the
// record works in, passes the trust check of the directories on a job
// file's path as it is now, and its path still leads to it: a command may
// have let someone else put another one in its place. 52 when no directory
// is held.
void checkRecordDirectory(const WalkRules& rules, const JobFileRef& ref);

// Where the record of the job file of `ref` goes, in the directory that the
// read held, once checkRecordDirectory passed: its entries now (`listing`,
// taken while the file that was read is held) are matched with the name's
// last part again (the command may have changed them).
// Raises 64 (the name has come to match several entries, none the file that
// was read; more than 40 links), 75, 70 (the name keeps leading elsewhere,
// something of another user's or a directory stands at a vacated name, or
// someone else could change a directory a link of the runner's leads it
// to), hardware codes. The reference's directory goes to the target.
RecordTarget locateRecord(const WalkRules& rules, JobFileRef& ref, const std::vector<host::DirEntry>& listing);

// The existing file `expected` at the entry `base` of `dir`, opened for
// writing now, never through a link: 70 when the entry no longer is that
// file, the code of the open's failure otherwise.
host::Fd openForRewrite(const host::Fd& dir, const std::string& base, const host::FileInfo& expected);

}  // namespace quorvex
