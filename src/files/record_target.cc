#include "files/record_target.h"

#include <errno.h>
#include <sys/stat.h>

#include "base/run_error.h"
#include "host/ownership.h"
#include "files/file_layer.h"
#include "files/file_errors.h"
#include "files/file_name.h"
#include "files/path_walk.h"
#include "files/pause_points.h"
#include "files/trusted_path.h"
#include "files/trust_rule.h"

namespace quorvex {

namespace {

bool ownedByRunnerOrRoot(const host::FileInfo& info) {
  return info.owner == fileLayer().runner || info.owner == 0;
}

// A walk that follows only links of the runner and root: any other stops it.
std::optional<Distrust> onlyOwnLinks(PathObject kind, const host::Fd&, const host::FileInfo& info,
                                     const std::string& shown) {
  if (kind != PathObject::Link || ownedByRunnerOrRoot(info)) return std::nullopt;
  return Distrust{Cause::OthersCanChange, "link " + shown + " is another user's"};
}

// Where the entry `base` of `dir` leads when it is a link of the runner or
// root: the walk's end, reached only through such links; nothing reached
// otherwise (another user's link on the way, a dangling one).
WalkEnd followOwnLink(const host::Fd& dir, const std::string& dirPath, const std::string& base) {
  WalkEnd end = walkPath(dir, dirPath, {base}, true, onlyOwnLinks);
  if (end.error == ELOOP) raise(ErrorCode::BadFileName, Cause::NameLinkLoop);
  return end;
}

// The entry of an ambiguous last component that is the file that was read:
// the file itself, or a link of the runner or root that leads to it.
std::string entryThatWasRead(Directory& dir, const std::vector<std::string>& entries, const host::FileInfo* held) {
  if (held != nullptr) {
    for (const std::string& entry : entries) {
      host::FileInfo info;
      if (host::statAt(dir.fd, entry, info, false) != 0) continue;
      if (info.isRegular() && info.sameFile(*held)) return entry;
      if (!info.isSymlink() || !ownedByRunnerOrRoot(info)) continue;
      const WalkEnd end = followOwnLink(dir.fd, dir.path, entry);
      if (end.reached() && end.info.sameFile(*held)) return entry;
    }
  }
  raise(ErrorCode::BadFileName, Cause::NameAmbiguous);
}

// The directory the record goes into (`dir` its device and inode), as it is
// now: a command may have let someone else put another one in its place.
// 70 when someone other than the runner and root could change it or a
// directory above it.
void refuseUntrustedDirectory(const RecordTarget& t, const host::FileInfo& dir) {
  if (auto distrust = distrustOfDirectory(t.dirPath, dir))
    raise(ErrorCode::PermissionDenied, distrust->cause, std::move(distrust->detail));
}

// What stands at the record's name and is not the file that was read (`entry`)
// stays where it is unless it is the runner's or root's: its owner decides
// what becomes of it, not what the kernel lets root do in a sticky
// directory.
void refuseOthersEntry(const RecordTarget& t, const host::FileInfo& entry) {
  if (ownedByRunnerOrRoot(entry)) return;
  ObjectFacts facts;
  facts.info = entry;
  facts.owner = host::userEntry(entry.owner);
  const char* kind = entry.isSymlink()     ? "a link"
                     : entry.isDirectory() ? "a directory"
                     : entry.isRegular()   ? "a file"
                     : entry.isFifo()      ? "a FIFO"
                                           : "an entry";
  raise(ErrorCode::PermissionDenied, Cause::ReplaceRefused,
        std::string(kind) + " " + describeExposure(Exposure::OwnedByOther, facts) + " stands at " +
            pathIn(t.dirPath, t.base) + ", and is left as it is");
}

// The record goes into the directory the walk ended in, at its entry.
void moveTo(RecordTarget& t, WalkEnd& end) {
  host::Fd dir;
  bool readable = false;
  int err = end.dir.isOpen() ? host::reopenDirectory(end.dir, dir, readable) : ENOTDIR;
  if (err != 0) raiseFileError(FileOp::OpenWriting, err);
  t.dir = std::move(dir);
  t.dirPath = end.dirPath;
  t.base = end.name;
  host::FileInfo info;
  if (int statErr = host::statFd(t.dir.get(), info)) raiseFileError(FileOp::OpenWriting, statErr);
  refuseUntrustedDirectory(t, info);
}

// Whether the permissions tell all that an open for writing of the file
// would meet: a regular file that no one can execute, so that no program
// runs from it (the open would meet ETXTBSY). An append-only one passes,
// but its rename is refused, and the rewrite in place meets the open's code.
bool writeAccessTellsAll(const host::FileInfo& file) {
  return file.isRegular() && (file.mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0;
}

// The file that was read, at the target's entry: asked whether it may be
// written, or opened for writing now.
FileThatWasRead theFileThatWasRead(const RecordTarget& t, const host::FileInfo& file) {
  if (!writeAccessTellsAll(file)) return {file, openForRewrite(t.dir, t.base, file)};
  pauseAt(PausePoint::BeforeRecordOpen);
  const int err = host::writeAccessAt(t.dir, t.base);
  if (err == ENOENT) raise(ErrorCode::PermissionDenied, Cause::KeepsBeingReplaced);
  if (err != 0) raiseFileError(FileOp::OpenWriting, err);
  return {file, {}};
}

// Who the record of a file at the entry belongs to now.
RecordCase fileAtTheEntry(const RecordTarget& t, const host::FileInfo& entry) {
  host::Fd fd = openForRewrite(t.dir, t.base, entry);
  if (entry.isRegular()) return ExistingFile{entry, std::move(fd)};
  return Device{entry, std::move(fd)};
}

}  // namespace

host::Fd openForRewrite(const host::Fd& dir, const std::string& base, const host::FileInfo& expected) {
  // The entry held first and looked at, then opened through what was held:
  // what is opened is what was checked, whatever the name leads to by now.
  host::Fd object;
  host::FileInfo info;
  int err = host::openPathAt(dir, base, object);
  if (err == ENOENT) raise(ErrorCode::PermissionDenied, Cause::KeepsBeingReplaced);
  if (err == 0) err = host::statFd(object.get(), info);
  if (err != 0) raiseFileError(FileOp::OpenWriting, err);
  if (!info.sameFile(expected) || info.isSymlink())
    raise(ErrorCode::PermissionDenied, Cause::KeepsBeingReplaced);
  pauseAt(PausePoint::BeforeRecordOpen);
  host::Fd fd;
  err = host::reopenForWriting(object, fd);
  // A regular file's writes never wait; another kind waits as usual.
  if (err == 0 && !info.isRegular()) err = host::setBlocking(fd);
  if (err != 0) raiseFileError(FileOp::OpenWriting, err);
  return fd;
}

RecordTarget locateRecord(std::string_view name, const host::FileInfo* held) {
  LocatedName located = locateName(name, FileOp::OpenWriting);
  if (located.unreached != 0) raiseFileError(FileOp::OpenWriting, located.unreached, located.unreached == ENOENT);
  if (!located.ambiguous.empty()) located.entry = entryThatWasRead(*located.dir, located.ambiguous, held);

  RecordTarget t{{}, located.dir->path, located.entry, NewFile{}, std::nullopt};
  // The directory whose names were matched, on a descriptor of the record's
  // own: the listings keep theirs.
  if (int err = host::duplicate(located.dir->fd.get(), t.dir)) raiseFileError(FileOp::OpenWriting, err);
  int identityErr = 0;
  const host::FileInfo* identity = fileLayer().listings.identityOf(*located.dir, identityErr);
  if (identity == nullptr) raiseFileError(FileOp::OpenWriting, identityErr);
  refuseUntrustedDirectory(t, *identity);

  host::FileInfo entry;
  const int entryErr = host::statAt(t.dir, t.base, entry, false);
  if (entryErr != 0 && entryErr != ENOENT) raiseFileError(FileOp::OpenWriting, entryErr);
  const bool isLink = entryErr == 0 && entry.isSymlink();
  WalkEnd linked;
  if (isLink && ownedByRunnerOrRoot(entry)) linked = followOwnLink(t.dir, t.dirPath, t.base);
  const bool leads = linked.reached() && !linked.info.isDirectory();

  if (held != nullptr && ((entryErr == 0 && !isLink && entry.sameFile(*held)) ||
                          (leads && linked.info.sameFile(*held)))) {
    // The hold keeps its lock and keeps it open until the record stands.
    if (isLink) moveTo(t, linked);
    t.where = theFileThatWasRead(t, isLink ? linked.info : entry);
    t.ownership = isLink ? linked.info : entry;
    return t;
  }
  const bool vacated = held != nullptr;
  if (vacated && entryErr == 0) refuseOthersEntry(t, entry);
  if (vacated) t.ownership = *held;
  if (isLink) {
    // A link of the runner or root to a file that no one else could change
    // is followed; any other is replaced.
    t.where = OwnEntry{entry};
    if (leads && !distrustOf(pathIn(linked.dirPath, linked.name), linked.info)) {
      moveTo(t, linked);
      host::Fd fd = openForRewrite(t.dir, t.base, linked.info);
      if (!t.ownership) t.ownership = linked.info;
      if (!linked.info.isRegular()) {
        t.where = Device{linked.info, std::move(fd)};
      } else if (vacated) {
        t.where = LinkedFile{linked.info, std::move(fd)};
      } else {
        t.where = ExistingFile{linked.info, std::move(fd)};
      }
    }
    return t;
  }
  if (entryErr != 0) return t;  // a new file under the name
  if (entry.isDirectory() && vacated)
    raise(ErrorCode::PermissionDenied, Cause::ReplaceRefused,
          "a directory stands at the name the job file was read by, vacated by its command");
  if (entry.isDirectory()) raiseFileError(FileOp::OpenWriting, EISDIR);
  if (!vacated) {
    t.where = fileAtTheEntry(t, entry);
    t.ownership = entry;
    return t;
  }
  if (!entry.isRegular()) {
    t.where = OwnEntry{entry};
    return t;
  }
  // Held for its lock while the record replaces it. Gone or changed since
  // it was looked at: the name is taken as if nothing stood there, so the
  // new file goes in only where nothing does.
  StandingFile standing{{}, {}};
  const int err = host::openRegularAt(t.dir, t.base, standing.locked);
  if (err != 0 && err != ENOENT && err != ELOOP && err != EXDEV) raiseFileError(FileOp::OpenWriting, err);
  if (err == 0 && host::statFd(standing.locked.get(), standing.info) == 0 && standing.info.sameFile(entry))
    t.where = std::move(standing);
  return t;
}

}  // namespace quorvex
