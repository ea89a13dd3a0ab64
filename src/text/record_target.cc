#include "text/record_target.h"

#include <errno.h>
#include <sys/stat.h>

#include "base/run_error.h"
#include "host/ownership.h"
#include "text/directory_listing.h"
#include "text/file_errors.h"
#include "text/file_name.h"
#include "text/trusted_path.h"

namespace quorvex {

namespace {

// The host path the name gives, or, when its last component matches several
// entries, the one that is the file that was read.
std::string pathOfName(std::string_view name, const host::FileInfo* held) {
  NameLookup lookup = lookUpFileName(name, FileOp::OpenWriting);
  if (lookup.ambiguous.empty()) return std::move(lookup.name.path);
  if (held != nullptr) {
    for (const auto& path : lookup.ambiguous) {
      host::FileInfo info;
      if (host::statPath(path, info) == 0 && info.sameFile(*held)) return path;
    }
  }
  raise(ErrorCode::BadFileName, Cause::NameAmbiguous);
}

void openDirectoryOf(RecordTarget& t, const std::string& path) {
  std::string base = host::baseNameOf(path);
  // A name that ends with a slash: the directory itself.
  t.base = base.empty() ? std::string(1, '.') : std::move(base);
  t.dirPath = host::parentOf(path);
  // The directory the name was just matched in, when it was listed for it.
  t.dir = takeListedDirectory(t.dirPath);
  if (t.dir.isOpen()) return;
  const int err = host::openDirectory(t.dirPath, t.dir);
  if (err != 0) raiseFileError(FileOp::OpenWriting, err, err == ENOENT);
}

bool ownedByRunnerOrRoot(const host::FileInfo& info) {
  return info.owner == host::effectiveUser() || info.owner == 0;
}

// The file a followed link led to: no one but the runner and root could
// change it or any directory on its way, by the rule for job files.
bool linkTargetTrusted(const RecordTarget& via) {
  return !distrustOf(via.dirPath + "/" + via.base, via.info);
}

// The entry is opened for writing: `fd` gets the file, `info` what it is.
void openEntry(const host::Fd& dir, const std::string& base, const host::FileInfo& expected, host::Fd& fd,
               host::FileInfo& info) {
  const int err = host::openWriteAt(dir, base, fd, info);
  if (err == ENOENT) raise(ErrorCode::PermissionDenied, Cause::KeepsBeingReplaced);
  if (err != 0) raiseFileError(FileOp::OpenWriting, err);
  if (!info.sameFile(expected)) raise(ErrorCode::PermissionDenied, Cause::KeepsBeingReplaced);
}

// The existing file at the entry, which a final link may lead to: opened for
// writing, and the entry moved to where the file really is.
void openExisting(RecordTarget& t, const host::FileInfo& expected, bool viaLink) {
  openEntry(t.dir, t.base, expected, t.file, t.info);
  t.existing = true;
  if (!viaLink || !t.info.isRegular()) return;
  // Where the kernel says the file is; the entry found there must be it.
  const std::string real = host::pathOfOpenFile(t.file.get());
  if (real.empty()) raise(ErrorCode::PermissionDenied, Cause::KeepsBeingReplaced);
  openDirectoryOf(t, real);
  host::FileInfo there;
  if (host::statAt(t.dir, t.base, there, false) != 0 || !there.sameFile(t.info))
    raise(ErrorCode::PermissionDenied, Cause::KeepsBeingReplaced);
}

// Whether the permissions tell all that an open for writing of the file
// would meet: a regular file that no one can execute, so that no program
// runs from it (the open would meet ETXTBSY). An append-only one passes,
// but its rename is refused, and the rewrite in place meets the open's code.
bool askableWithoutOpening(const host::FileInfo& file) {
  return file.isRegular() && (file.mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0;
}

// The file that was read, standing at the entry: asked whether it may be
// written, as the open for writing would find, without opening it.
void askExisting(RecordTarget& t, const host::FileInfo& file) {
  const int err = host::writeAccessAt(t.dir, t.base);
  if (err == ENOENT) raise(ErrorCode::PermissionDenied, Cause::KeepsBeingReplaced);
  if (err != 0) raiseFileError(FileOp::OpenWriting, err);
  t.existing = true;
  t.info = file;
}

}  // namespace

host::Fd openForRewrite(const host::Fd& dir, const std::string& base, const host::FileInfo& expected) {
  host::Fd fd;
  host::FileInfo info;
  openEntry(dir, base, expected, fd, info);
  return fd;
}

RecordTarget locateRecord(std::string_view name, const host::FileInfo* held) {
  RecordTarget t;
  openDirectoryOf(t, pathOfName(name, held));

  host::FileInfo entry, file;
  const int entryErr = host::statAt(t.dir, t.base, entry, false);
  if (entryErr != 0 && entryErr != ENOENT) raiseFileError(FileOp::OpenWriting, entryErr);
  const bool isLink = entryErr == 0 && entry.isSymlink();
  // Only a link needs following; any failure to follow (a dangling link, one
  // the kernel will not follow for us) leaves the entry as it stands.
  if (entryErr == 0 && !isLink) file = entry;
  const bool fileThere = entryErr == 0 && (!isLink || host::statAt(t.dir, t.base, file, true) == 0);

  if (held != nullptr && fileThere && file.sameFile(*held)) {
    // The hold keeps its lock and keeps it open until the record stands.
    if (!isLink && askableWithoutOpening(file))
      askExisting(t, file);
    else
      openExisting(t, file, isLink);
    t.ownership = t.info;
    return t;
  }
  t.vacated = held != nullptr;
  if (held != nullptr) t.ownership = *held;
  if (entryErr == ENOENT) return t;  // a new file under the name

  if (isLink) {
    if (fileThere && ownedByRunnerOrRoot(entry)) {
      RecordTarget via;
      via.dirPath = t.dirPath;
      via.base = t.base;
      const int err = host::duplicate(t.dir.get(), via.dir);
      if (err != 0) raiseFileError(FileOp::OpenWriting, err);
      openExisting(via, file, true);
      if (linkTargetTrusted(via)) {
        via.vacated = t.vacated;
        via.ownership = t.ownership ? t.ownership : via.info;
        return via;
      }
    }
    return t;  // the link itself is replaced
  }
  if (!t.vacated) {
    openExisting(t, file, false);
    t.ownership = t.info;
    return t;
  }
  if (entry.isRegular()) {
    const int err = host::openEntryAt(t.dir, t.base, t.standing);
    if (err != 0 && err != ENOENT) raiseFileError(FileOp::OpenWriting, err);
    if (err == 0) host::statFd(t.standing.get(), t.standingInfo);
  }
  return t;
}

}  // namespace quorvex
