#include "files/file_name.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <sys/stat.h>

#include "base/run_error.h"
#include "files/file_layer.h"
#include "files/file_name_rules.h"
#include "files/path_walk.h"

namespace quorvex {

namespace {

unsigned char typeOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return DT_DIR;
  if (S_ISLNK(mode)) return DT_LNK;
  if (S_ISREG(mode)) return DT_REG;
  return DT_UNKNOWN;
}

// Every entry of the directory that the part names.
std::vector<host::DirEntry> matchIn(Directory& dir, const NamePart& part, FileOp op) {
  std::vector<host::DirEntry> found;
  int err = 0;
  if (const std::vector<host::DirEntry>* entries = fileLayer().listings.entriesOf(dir, err)) {
    for (const host::DirEntry& e : *entries)
      if (partNames(e.name, part)) found.push_back(e);
    return found;
  }
  // A directory that can be searched but not listed: the forms as they are.
  // Any other failure (no descriptor left, a listing that fails midway and
  // could hide an entry) is the open's own.
  if (err != EACCES) raiseFileError(op, err);
  for (const std::string& form : {part.written, part.fitted}) {
    if (!found.empty() && found[0].name == form) continue;
    host::FileInfo info;
    if (host::statAt(dir.fd, form, info, false) == 0) found.push_back({form, typeOfMode(info.mode)});
  }
  return found;
}

std::vector<std::string> namesOf(const std::vector<host::DirEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

// Adds a component to a path that may still be empty (the root then).
void append(std::string& path, std::string_view name) {
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
}

// The current directory, as the listings keep it.
std::optional<std::string> currentDirectory() { return fileLayer().listings.currentDirectory(); }

[[noreturn]] void refuseForeignMount(std::string words) {
  raise(ErrorCode::PermissionDenied, Cause::OthersCanChange, std::move(words));
}

// The directory the host part of a name ends in: the current directory or
// one above it, or the root. Every directory on its way is checked against
// the foreign mounts by its path, which the host gave with its links
// resolved.
Directory* startDirectory(const std::vector<NamePart>& parts, std::size_t hostParts, FileOp op) {
  std::string path = "/";
  for (std::size_t i = 0; i < hostParts; ++i) {
    append(path, parts[i].written);
    if (auto words = foreignMountRefusing(path)) refuseForeignMount(std::move(*words));
  }
  int err = 0;
  Directory* dir = fileLayer().listings.opened(path, nullptr, path, err);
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
      Directory* next = fileLayer().listings.opened(here, &dir.fd, entry.name, err);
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
    Directory* next = fileLayer().listings.opened(end.shown, end.object, err);
    if (next == nullptr) unreached = err;
    return next;
  }
  unreached = ENOTDIR;
  return nullptr;
}

}  // namespace

std::string fullFileName(std::string_view name) {
  return fitFileName(name, currentDirectory).full;
}

LocatedName locateName(std::string_view name, FileOp op) {
  DosName dos = fitFileName(name, currentDirectory);
  LocatedName located;
  std::size_t hostParts = 0;
  while (hostParts < dos.parts.size() && dos.parts[hostParts].fromHost) ++hostParts;
  std::string& path = located.path;
  for (std::size_t i = 0; i < hostParts; ++i) append(path, dos.parts[i].written);

  Directory* dir = startDirectory(dos.parts, hostParts, op);
  for (std::size_t i = hostParts; i < dos.parts.size(); ++i) {
    const NamePart& part = dos.parts[i];
    const bool last = i + 1 == dos.parts.size();
    if (dir == nullptr) {
      append(path, part.written);
      continue;
    }
    std::vector<host::DirEntry> found = matchIn(*dir, part, op);
    if (found.size() > 1) {
      // Picking one of several would let whoever can add an entry to the
      // directory choose which job file runs.
      if (!last) raise(ErrorCode::BadFileName, Cause::NameAmbiguous, entryList(namesOf(found)));
      located.dir = dir;
      located.ambiguous = namesOf(found);
      path.clear();
      break;
    }
    const std::string entry = found.empty() ? part.written : found[0].name;
    append(path, entry);
    if (found.empty()) {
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
    if (auto words = foreignMountRefusing(pathIn(dir->path, entry))) refuseForeignMount(std::move(*words));
    if (last) {
      located.dir = dir;
      located.entry = entry;
      located.exists = true;
      located.type = found[0].type;
      continue;
    }
    dir = descend(*dir, found[0], located.unreached);
  }
  if (dos.parts.size() == hostParts) {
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
