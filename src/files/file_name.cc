#include "files/file_name.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <sys/stat.h>

#include "base/run_error.h"
#include "files/file_layer.h"
#include "files/file_name_rules.h"
#include "files/mount_view.h"
#include "files/path_walk.h"

namespace quorvex {

namespace {

unsigned char typeOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return DT_DIR;
  if (S_ISLNK(mode)) return DT_LNK;
  if (S_ISREG(mode)) return DT_REG;
  return DT_UNKNOWN;
}

// The entries of the directory that the part names: the first, and how
// many there are. Valid until the directory is matched again.
struct Matches {
  const host::DirEntry* first = nullptr;
  std::size_t count = 0;
  std::vector<std::string> several;  // their names, when there are several
};

// The entries that the part names in the directory's listing, or, for a
// directory that can be searched but not listed, its forms as they are.
const std::vector<host::DirEntry>& candidatesIn(Directory& dir, const NamePart& part, FileOp op) {
  int err = 0;
  if (const std::vector<host::DirEntry>* entries = fileLayer().listings.entriesOf(dir, err)) return *entries;
  // Any other failure (no descriptor left, a listing that fails midway and
  // could hide an entry) is the open's own.
  if (err != EACCES) raiseFileError(op, err);
  dir.probed.clear();
  for (const std::string& form : {part.written, part.fitted}) {
    if (!dir.probed.empty() && dir.probed[0].name == form) continue;
    host::FileInfo info;
    if (host::statAt(dir.fd, form, info, false) == 0) dir.probed.push_back({form, typeOfMode(info.mode)});
  }
  return dir.probed;
}

Matches matchIn(const std::vector<host::DirEntry>& candidates, const NamePart& part) {
  Matches found;
  for (const host::DirEntry& e : candidates) {
    if (!partNames(e.name, part)) continue;
    if (found.count++ == 0) found.first = &e;
  }
  return found;
}

std::vector<std::string> namesMatching(const std::vector<host::DirEntry>& candidates, const NamePart& part) {
  std::vector<std::string> names;
  for (const host::DirEntry& e : candidates)
    if (partNames(e.name, part)) names.push_back(e.name);
  return names;
}

// Of several entries that the part names, those of the runner and root,
// each file once (hard links to one file are one entry): another user's
// entry is no candidate for the name, so whoever can add entries to the
// directory can neither make the name ambiguous nor take it. An entry that
// cannot be looked at stays a candidate; one gone meanwhile does not.
std::vector<const host::DirEntry*> ownEntries(Directory& dir, const std::vector<host::DirEntry>& candidates,
                                              const NamePart& part) {
  const uid_t runner = fileLayer().runner;
  std::vector<const host::DirEntry*> own;
  std::vector<host::FileInfo> files;
  for (const host::DirEntry& e : candidates) {
    if (!partNames(e.name, part)) continue;
    host::FileInfo info;
    const int err = host::statAt(dir.fd, e.name, info, false);
    if (err == ENOENT || (err == 0 && info.owner != runner && info.owner != 0)) continue;
    if (err == 0) {
      bool seen = false;
      for (const host::FileInfo& file : files) seen = seen || file.sameFile(info);
      if (seen) continue;
      files.push_back(info);
    }
    own.push_back(&e);
  }
  return own;
}

// The entries the part names, several of them narrowed to the runner's and
// root's; 70 when every one is another user's.
Matches matchOwn(Directory& dir, const std::vector<host::DirEntry>& candidates, const NamePart& part) {
  const Matches found = matchIn(candidates, part);
  if (found.count < 2) return found;
  const std::vector<const host::DirEntry*> own = ownEntries(dir, candidates, part);
  if (own.empty())
    raise(ErrorCode::PermissionDenied, Cause::OthersCanChange,
          "every entry of " + dir.path + " that the name matches is another user's (" +
              entryList(namesMatching(candidates, part)) + ")");
  Matches narrowed{own.front(), own.size(), {}};
  if (own.size() > 1)
    for (const host::DirEntry* e : own) narrowed.several.push_back(e->name);
  return narrowed;
}

// Adds a component to a path that may still be empty (the root then).
void append(std::string& path, std::string_view name) {
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
}

// The current directory, as the listings keep it.
const DosStart* currentStart() { return fileLayer().listings.currentStart(); }

[[noreturn]] void refuseForeignMount(std::string words) {
  raise(ErrorCode::PermissionDenied, Cause::OthersCanChange, std::move(words));
}

// The directory held by `object` (O_PATH, its mount looked at), at `path`,
// opened for its listing and kept by the listings.
Directory* openedFrom(const std::string& path, const host::Fd& object, const host::FileInfo& info, int& err) {
  DirectoryListings& listings = fileLayer().listings;
  if (Directory* dir = listings.held(path)) return dir;
  host::Fd fd;
  bool readable = false;
  if ((err = host::reopenDirectory(object, fd, readable)) != 0) return nullptr;
  Directory* dir = listings.keep(path, std::move(fd), readable);
  dir->identity = info;
  return dir;
}

// The directory at `path`, the entry `name` of `parent`, as the listings
// hold it or opened now: on the parent's mount at once; where it is the
// mount point of another, held first and that mount looked at (70 for one
// that someone else controls). Nothing, with `err` set, when it cannot be
// opened (ELOOP or ENOTDIR: no directory stands there now).
Directory* openedBelow(Directory& parent, const std::string& path, const std::string& name, int& err) {
  DirectoryListings& listings = fileLayer().listings;
  if (Directory* dir = listings.held(path)) return dir;
  host::Fd fd;
  bool readable = false;
  err = host::openDirectoryAt(parent.fd, name, fd, readable);
  if (err == 0) return listings.keep(path, std::move(fd), readable);
  if (err != EXDEV) return nullptr;
  const host::FileInfo* parentInfo = listings.identityOf(parent, err);
  if (parentInfo == nullptr) return nullptr;
  HeldEntry entry = holdEntry(parent.fd, *parentInfo, name, path);
  if (entry.refusal) refuseForeignMount(std::move(*entry.refusal));
  err = entry.error != 0 ? entry.error : entry.info.isSymlink() ? ELOOP : entry.info.isDirectory() ? 0 : ENOTDIR;
  return err == 0 ? openedFrom(path, entry.object, entry.info, err) : nullptr;
}

// The current directory, at `path`: held as what the process stands in,
// which no one can swap under it, and its mount looked at before it is
// opened for its listing.
Directory* openedCurrent(const std::string& path, int& err) {
  host::Fd object;
  host::FileInfo info;
  err = host::openCurrentPath(object);
  if (err == 0) err = host::mountOf(object.get(), info);
  if (err == EACCES && object.isOpen()) refuseForeignMount(MountView::shutOut(path));
  if (err != 0) return nullptr;
  if (auto words = fileLayer().mounts.refusing(object, info, path)) refuseForeignMount(std::move(*words));
  if ((err = host::statFd(object.get(), info)) != 0) return nullptr;
  Directory* dir = openedFrom(path, object, info, err);
  if (dir != nullptr) fileLayer().listings.makeCurrent(*dir);
  return dir;
}

// Any other directory a name starts in, the root or one above the current
// directory: walked to from the root, every mount on the way looked at.
Directory* openedByWalk(const std::string& path, int& err) {
  WalkEnd end = walkFromRoot(path, true, nullptr);
  if (end.distrust) refuseForeignMount(std::move(end.distrust->detail));
  if (end.error == ELOOP) raise(ErrorCode::BadFileName, Cause::NameLinkLoop);
  err = end.error != 0 ? end.error : end.info.isDirectory() ? 0 : ENOTDIR;
  return err == 0 ? openedFrom(path, end.object, end.info, err) : nullptr;
}

// The directory the host part of a name ends in (`hostPath`): the current
// directory or one above it, or the root.
Directory* startDirectory(const std::string& hostPath, FileOp op) {
  // `hostPath` as the listings name it: the root is "/".
  const std::string path = hostPath.empty() ? "/" : hostPath;
  DirectoryListings& listings = fileLayer().listings;
  if (Directory* dir = listings.held(path)) return dir;
  const std::optional<std::string_view> current = listings.currentDirectory();
  int err = 0;
  Directory* dir = current && *current == path ? openedCurrent(path, err) : openedByWalk(path, err);
  if (dir == nullptr) raiseFileError(op, err, err == ENOENT);
  return dir;
}

// The directory an entry of `dir` that is not the last component leads to:
// itself, or where its link leads; nothing with `unreached` set when it
// leads nowhere usable.
Directory* descend(Directory& dir, const host::DirEntry& entry, int& unreached) {
  const std::string here = pathIn(dir.path, entry.name);
  unsigned char type = entry.type;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (type == DT_UNKNOWN) {
      host::FileInfo info;
      if (const int err = host::statAt(dir.fd, entry.name, info, false)) {
        unreached = err;
        return nullptr;
      }
      type = typeOfMode(info.mode);
      if (type == DT_UNKNOWN) break;
    }
    if (type == DT_DIR) {
      int err = 0;
      Directory* next = openedBelow(dir, here, entry.name, err);
      if (next != nullptr) return next;
      // Replaced by a link since it was listed: looked at again.
      if (err != ELOOP && err != ENOTDIR) {
        unreached = err;
        return nullptr;
      }
      type = DT_UNKNOWN;
      continue;
    }
    if (type != DT_LNK) break;
    WalkEnd end = walkPath(dir.fd, dir.path, {entry.name}, true, nullptr);
    if (end.distrust) refuseForeignMount(std::move(end.distrust->detail));
    if (end.error == ELOOP) raise(ErrorCode::BadFileName, Cause::NameLinkLoop);
    if (end.error != 0) {
      unreached = end.error;
      return nullptr;
    }
    if (!end.info.isDirectory()) break;
    int err = 0;
    Directory* next = openedFrom(end.shown, end.object, end.info, err);
    if (next == nullptr) unreached = err;
    return next;
  }
  unreached = ENOTDIR;
  return nullptr;
}

}  // namespace

std::string fullFileName(std::string_view name) {
  return fitFileName(name, currentStart).full;
}

LocatedName locateName(std::string_view name, FileOp op) {
  DosName dos = fitFileName(name, currentStart);
  LocatedName located;
  std::string& path = located.path;
  path.reserve(dos.full.size() + 16);
  path = dos.hostPath;

  Directory* dir = startDirectory(dos.hostPath, op);
  for (std::size_t i = 0; i < dos.parts.size(); ++i) {
    const NamePart& part = dos.parts[i];
    const bool last = i + 1 == dos.parts.size();
    if (dir == nullptr) {
      append(path, part.written);
      continue;
    }
    const std::vector<host::DirEntry>& candidates = candidatesIn(*dir, part, op);
    Matches found = matchOwn(*dir, candidates, part);
    if (found.count > 1) {
      // Picking one of several would let whoever can add an entry to the
      // directory choose which job file runs.
      if (!last) raise(ErrorCode::BadFileName, Cause::NameAmbiguous, entryList(std::move(found.several)));
      located.dir = dir;
      located.ambiguous = std::move(found.several);
      path.clear();
      break;
    }
    const std::string& entry = found.count == 0 ? part.written : found.first->name;
    append(path, entry);
    if (found.count == 0) {
      // Nothing below a missing entry can match.
      if (last) {
        located.dir = dir;
        located.entry = entry;
      } else {
        located.unreached = ENOENT;
        dir = nullptr;
      }
      continue;
    }
    if (last) {
      located.dir = dir;
      located.entry = entry;
      located.exists = true;
      located.type = found.first->type;
      continue;
    }
    dir = descend(*dir, *found.first, located.unreached);
  }
  if (dos.parts.empty()) {
    // The name is the current directory or one above it, the root included.
    if (path.empty()) path.push_back('/');
    located.unreached = EISDIR;
  }
  // What the kernel would refuse as too long to look up.
  if (located.path.size() >= PATH_MAX) raise(ErrorCode::BadFileName, Cause::NameTooLong);
  located.full = std::move(dos.full);
  return located;
}

LocatedName checkFileName(std::string_view name, FileOp op) {
  LocatedName located = locateName(name, op);
  if (!located.ambiguous.empty())
    raise(ErrorCode::BadFileName, Cause::NameAmbiguous, entryList(located.ambiguous));
  return located;
}

}  // namespace quorvex
