// Directory listings: the directories that names are matched in, each held
// open on a descriptor of its own and listed once, then reused until the
// directories may have changed; and the current directory's path, asked
// once in the same way. Only a command run by the utility (which may do
// anything) or a record that adds or removes a name changes them within a
// run, and the file layer forgets them then (forget()). Listing a directory
// on ext4 costs more than everything else a job file that is not due needs.
//
// The current directory, held as ".", is the one directory kept across a
// forget(): no one can swap what the process stands in, so only its
// listing and its path are taken again.
//
// A directory is held where the walk to it found it, so a record in it
// works in the very directory whose names it matched, without opening it
// again by its path.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "files/file_name_rules.h"
#include "host/fd.h"
#include "host/files.h"

namespace quorvex {

struct Directory {
  std::string path;  // absolute, every link resolved
  host::Fd fd;       // readable where it could be, else held for names alone
  bool readable = false;
  bool listed = false;
  std::vector<host::DirEntry> entries;
  // The mark its last listing was taken at; 0 while it has never been
  // listed (a listing again, after a forget(), starts from the top).
  unsigned long taken = 0;
  // Opened as "." (the current directory).
  bool current = false;
  // Its device, inode and mount, asked once: what a descriptor holds never
  // changes.
  std::optional<host::FileInfo> identity;
  // The entries found by name, for a directory held for names alone.
  std::vector<host::DirEntry> probed;
};

// What a held directory is (device, inode, mount), asked once; nothing,
// with `err` set, when it cannot be asked.
const host::FileInfo* identityOf(Directory& dir, int& err);

class DirectoryListings {
 public:
  // `block`: the run's read block, which the listings are read through.
  explicit DirectoryListings(host::ReadBlock& block) : block_(block) {}

  // The directory at the absolute path `path` when it is held, else
  // nothing. The pointer holds until forget().
  Directory* held(std::string_view path) { return find(path); }
  // Keeps the directory at `path`, opened by the caller (who looked at its
  // mount) on `fd`, readable or held for names alone. The pointer holds
  // until forget().
  Directory* keep(const std::string& path, host::Fd fd, bool readable);

  // The entries of the directory, listed now or before; nothing with `err`
  // set when it cannot be listed (EACCES for one held for names alone).
  const std::vector<host::DirEntry>* entriesOf(Directory& dir, int& err);

  // A moment in the run: listings taken after it are newer than the mark.
  unsigned long mark() const { return taken_; }
  // The entries of the directory at `path` if they were listed after
  // `mark`, else nothing. The pointer holds until forget().
  const std::vector<host::DirEntry>* listedSince(const std::string& path, unsigned long mark) const;

  // The directory opened as "." is the current directory, kept across a
  // forget(); one held as the current directory before is let go.
  void makeCurrent(Directory& dir);

  // A descriptor of its own of the directory at `path` for the caller (a
  // record that works in it); none when it is not held.
  host::Fd copyOf(const std::string& path);


  // The current directory as an absolute path, asked of the host once in
  // the same way; nothing when it cannot be found. The text holds until
  // forget().
  std::optional<std::string_view> currentDirectory();
  // The same in DOS form, made once; nullptr when it cannot be found.
  const DosStart* currentStart();

  // Every directory, listing and the current directory's path are taken
  // afresh when next asked; the current directory's descriptor stays.
  void forget();

  // Where a lookup brings each name into its DOS form: the memory of one
  // name's form serves the next's.
  DosName& nameForm() { return nameForm_; }

 private:
  Directory* find(std::string_view path);
  Directory* heldCurrent();

  // A job file's name has few components, so a short list serves; a deque
  // keeps every directory where it is while more are added.
  host::ReadBlock& block_;
  std::deque<Directory> directories_;
  unsigned long taken_ = 0;
  std::optional<std::string> currentDir_;
  bool currentDirKnown_ = false;
  std::optional<DosStart> currentStart_;
  DosName nameForm_;
};

}  // namespace quorvex
