// Replacement: the crash-safe way a job file gets its new content. The bytes
// go into a temporary file beside it, which is flushed to the disk and then
// renamed over the job file, and the directory is flushed after it, so that
// a run killed at any moment leaves the old file or the new one, never a
// part of either. What a killed run leaves is a temporary file, which the
// next rewrite of the same file sweeps away. Every call returns 0 or the
// errno of the failure (the caller turns it into a code); nothing raises.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "host/fd.h"
#include "host/files.h"

namespace quorvex {

// Overwrites the file from its start with `content` and cuts it there, after
// making room for all of it, so that a full disk leaves the old content be.
int rewriteInPlace(int fd, std::string_view content);

class Replacement {
 public:
  // `names` gives the random parts of its temporary file's name.
  explicit Replacement(host::TempNames& names) : names_(names) {}
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  // A temporary file that is still there is removed.
  ~Replacement() { abandon(); }

  // Makes the temporary file for replacing the entry `base` of `dir` and
  // registers it for removal should a break end the run. `nothingThere`:
  // no entry stands at `base`, and none may be replaced by the new file.
  int create(host::Fd dir, const std::string& base, bool nothingThere = false);
  // Gives the temporary file the permission bits, owner and group of the
  // file it replaces, and the attributes a copy keeps (kept_attributes.h),
  // read through `source`, a descriptor open on that file; or the usual mode
  // for a new file. `kept` tells whether the temporary file has all of them
  // now (a user may not give a file away, nor to a group that is not
  // theirs). Where the replaced file's ACL cannot be given, the group class
  // gets no access at all: the new file never lets anyone in whom the old
  // one kept out.
  int takeOwnershipOf(const host::FileInfo& replaced, int source, bool& kept);
  int takeNewFileMode();

  // Appends bytes to the temporary file.
  int write(std::string_view bytes);

  // The end of the sequence: the temporary file is flushed, closed and
  // renamed over the target, and the directory is flushed. Where the
  // directory refuses the rename (a sticky directory, another owner, an
  // append-only target, a directory standing at the name), the temporary
  // file is removed and the failure returned, as any other is. Where
  // nothing was there, the new file goes in only where nothing stands at
  // the name still (EEXIST, refused, when something does): renamed with
  // RENAME_NOREPLACE, or, on a file system that takes no flags with a
  // rename, linked to the name and its temporary name removed; never by a
  // plain rename. Once the new file is in place the record stands: a
  // directory that cannot be flushed is no failure.
  int commit();
  // The directory refused the rename: the target may be rewritten in place.
  bool renameWasRefused() const { return renameRefused_; }

  // The directory and the name of the target in it.
  const host::Fd& directory() const { return dir_; }
  const std::string& target() const { return base_; }

  // Removes the temporary file, if any.
  void abandon();

 private:
  int putInPlace();

  host::TempNames& names_;
  host::Fd dir_;
  host::Fd file_;
  std::string base_;
  std::string name_;  // the temporary file's name in dir_, empty once gone
  // Gives the owner and the group of `replaced`, and its permission bits.
  int takeOwnerAndMode(const host::FileInfo& replaced, bool& kept);

  mode_t setIdMode_ = 0;  // a mode with set-id bits, set again once the content is written
  bool renameRefused_ = false;
  bool nothingThere_ = false;
};

}  // namespace quorvex
