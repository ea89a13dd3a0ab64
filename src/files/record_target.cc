#include "files/record_target.h"

#include <errno.h>
#include <sys/stat.h>

#include "base/run_error.h"
#include "host/ownership.h"
#include "files/file_errors.h"
#include "files/name_match.h"
#include "files/path_walk.h"
#include "files/pause_points.h"
#include "files/trusted_path.h"
#include "files/trust_rule.h"

namespace quorvex {

namespace {

bool ownedByRunnerOrRoot(const WalkRules& rules, const host::FileInfo& info) {
  return info.owner == rules.runner || info.owner == 0;
}

// Where the entry `base` of `dir` leads when it is a link of the runner or
// root: the walk's end, reached only through such links (any other stops
// it); nothing reached otherwise (another user's link on the way, a
// dangling one).
WalkEnd followOwnLink(const WalkRules& rules, const host::Fd& dir, const std::string& dirPath,
                      const std::string& base) {
  auto onlyOwnLinks = [&rules](PathObject kind, const host::Fd&, const host::FileInfo& info,
                               const std::string& shown) -> std::optional<Distrust> {
    if (kind != PathObject::Link || ownedByRunnerOrRoot(rules, info)) return std::nullopt;
    return Distrust{Cause::OthersCanChange, "link " + shown + " is another user's"};
  };
  WalkEnd end = walkPath(rules, dir, dirPath, {base}, true, onlyOwnLinks);
  if (end.error == ELOOP) raise(ErrorCode::BadFileName, Cause::NameLinkLoop);
  return end;
}

// The entry of an ambiguous last part that is the file that was read (held,
// if any): the file itself, or a link of the runner or root that leads to
// it; 64 when none is.
std::string readEntryAmong(const WalkRules& rules, const RecordTarget& t, const std::vector<std::string>& entries,
                           const host::FileInfo* held) {
  if (held != nullptr) {
    for (const std::string& entry : entries) {
      host::FileInfo info;
      if (host::statAt(t.dir, entry, info, false) != 0) continue;
      if (info.isRegular() && info.sameFile(*held)) return entry;
      if (!info.isSymlink() || !ownedByRunnerOrRoot(rules, info)) continue;
      const WalkEnd end = followOwnLink(rules, t.dir, t.dirPath, entry);
      if (end.reached() && end.info.sameFile(*held)) return entry;
    }
  }
  raise(ErrorCode::BadFileName, Cause::NameAmbiguous);
}

// The directory a link leads the record into (`dir` what it is), as it is
// now: 70 when someone other than the runner and root could change it or a
// directory above it, or its path no longer leads to it.
void refuseUntrustedDirectory(const WalkRules& rules, const RecordTarget& t, const host::FileInfo& dir) {
  if (auto distrust = distrustOfDirectory(rules, t.dirPath, dir))
    raise(ErrorCode::PermissionDenied, distrust->cause, std::move(distrust->detail));
}

// What stands at the record's name and is not the file that was read
// (`entry`) stays where it is unless it is the runner's or root's: its
// owner decides what becomes of it, not what the kernel lets root do in a
// sticky directory.
void refuseOthersEntry(const WalkRules& rules, const RecordTarget& t, const host::FileInfo& entry) {
  if (ownedByRunnerOrRoot(rules, entry)) return;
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
void moveTo(const WalkRules& rules, RecordTarget& t, WalkEnd& end) {
  host::Fd dir;
  bool readable = false;
  int err = end.dir.isOpen() ? host::reopenDirectory(end.dir, dir, readable) : ENOTDIR;
  if (err != 0) raiseFileError(FileOp::OpenWriting, err);
  t.dir = std::move(dir);
  t.dirPath = end.dirPath;
  t.base = end.name;
  host::FileInfo info;
  if (int statErr = host::statFd(t.dir.get(), info)) raiseFileError(FileOp::OpenWriting, statErr);
  refuseUntrustedDirectory(rules, t, info);
}

// Whether the permissions decide whether the file can be opened for
// writing: a regular file that no one can execute, so that no program runs
// from it (the open would meet ETXTBSY). An append-only one passes, but its
// rename is refused, and the rewrite in place meets the open's code.
bool modeDecidesWriting(const host::FileInfo& file) {
  return file.isRegular() && (file.mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0;
}

// The file that was read, at the target's entry: asked whether it may be
// written, or opened for writing now.
FileThatWasRead readFileCase(const RecordTarget& t, const host::FileInfo& file) {
  if (!modeDecidesWriting(file)) return {file, openForRewrite(t.dir, t.base, file)};
  pauseAt(PausePoint::BeforeRecordOpen);
  const int err = host::writeAccessAt(t.dir, t.base);
  if (err == ENOENT) raise(ErrorCode::PermissionDenied, Cause::KeepsBeingReplaced);
  if (err != 0) raiseFileError(FileOp::OpenWriting, err);
  return {file, {}};
}

// A file or a device at the entry of a record of a job file that was not
// held (a device, a FIFO): it gets the record itself.
RecordCase unheldEntryCase(const RecordTarget& t, const host::FileInfo& entry) {
  host::Fd fd = openForRewrite(t.dir, t.base, entry);
  if (entry.isRegular()) return ExistingFile{entry, std::move(fd)};
  return Device{entry, std::move(fd)};
}

// A link of the runner or root at the entry that leads to `linked`, a file
// that no one else could change: followed.
RecordCase linkedCase(const WalkRules& rules, RecordTarget& t, WalkEnd& linked, bool vacated) {
  moveTo(rules, t, linked);
  host::Fd fd = openForRewrite(t.dir, t.base, linked.info);
  if (!t.ownership) t.ownership = linked.info;
  if (!linked.info.isRegular()) return Device{linked.info, std::move(fd)};
  if (vacated) return LinkedFile{linked.info, std::move(fd)};
  return ExistingFile{linked.info, std::move(fd)};
}

// Something of the runner's or root's at a name the command vacated: a
// regular file is held for its lock while the record replaces it. Gone or
// changed since it was looked at, the name is taken as if nothing stood
// there, so the new file goes in only where nothing does.
RecordCase vacatedCase(const RecordTarget& t, const host::FileInfo& entry) {
  if (!entry.isRegular()) return OwnEntry{entry};
  StandingFile standing{{}, {}};
  const int err = host::openRegularAt(t.dir, t.base, standing.locked);
  if (err != 0 && err != ENOENT && err != ELOOP && err != EXDEV) raiseFileError(FileOp::OpenWriting, err);
  if (err == 0 && host::statFd(standing.locked.get(), standing.info) == 0 && standing.info.sameFile(entry))
    return standing;
  return NewFile{};
}

// The entry of the target's directory that the name's last part names now,
// or the part as written when none does.
std::string entryNow(const WalkRules& rules, const RecordTarget& t, const JobFileRef& ref,
                     const std::vector<host::DirEntry>& listing) {
  PartMatch found = matchPart(t.dir, t.dirPath, listing, ref.last, rules.runner);
  if (found.count > 1) return readEntryAmong(rules, t, found.several, ref.heldFile());
  return found.count == 1 ? found.first->name : ref.last.written;
}

// The case at the target's entry: what stands there now.
void caseAtEntry(const WalkRules& rules, RecordTarget& t, const host::FileInfo* held) {
  host::FileInfo entry;
  const int entryErr = host::statAt(t.dir, t.base, entry, false);
  if (entryErr != 0 && entryErr != ENOENT) raiseFileError(FileOp::OpenWriting, entryErr);
  const bool there = entryErr == 0;
  const bool isLink = there && entry.isSymlink();
  WalkEnd linked;
  if (isLink && ownedByRunnerOrRoot(rules, entry)) linked = followOwnLink(rules, t.dir, t.dirPath, t.base);
  const bool leads = linked.reached() && !linked.info.isDirectory();
  if (held != nullptr && ((there && !isLink && entry.sameFile(*held)) || (leads && linked.info.sameFile(*held)))) {
    // The hold keeps its lock and keeps it open until the record stands.
    if (isLink) moveTo(rules, t, linked);
    t.where = readFileCase(t, isLink ? linked.info : entry);
    t.ownership = isLink ? linked.info : entry;
    return;
  }
  const bool vacated = held != nullptr;
  if (vacated && there) refuseOthersEntry(rules, t, entry);
  if (vacated) t.ownership = *held;
  if (!there) return;  // a new file under the name
  if (isLink) {
    // A link of the runner or root to a file that no one else could change
    // is followed; any other is replaced.
    t.where = OwnEntry{entry};
    if (leads && !distrustOfFile(rules, pathIn(linked.dirPath, linked.name), linked.info))
      t.where = linkedCase(rules, t, linked, vacated);
    return;
  }
  if (entry.isDirectory() && vacated)
    raise(ErrorCode::PermissionDenied, Cause::ReplaceRefused,
          "a directory stands at the name the job file was read by, vacated by its command");
  if (entry.isDirectory()) raiseFileError(FileOp::OpenWriting, EISDIR);
  if (vacated) {
    t.where = vacatedCase(t, entry);
  } else {
    t.where = unheldEntryCase(t, entry);
    t.ownership = entry;
  }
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

void checkRecordDirectory(const WalkRules& rules, const JobFileRef& ref) {
  if (!ref.dir.isOpen()) raise(ErrorCode::BadFileNameOrNumber);
  if (auto distrust = distrustOfDirectory(rules, ref.dirPath, ref.dirInfo))
    raise(ErrorCode::PermissionDenied, distrust->cause, std::move(distrust->detail));
}

RecordTarget locateRecord(const WalkRules& rules, JobFileRef& ref, const std::vector<host::DirEntry>& listing) {
  RecordTarget t{std::move(ref.dir), ref.dirPath, {}, NewFile{}, std::nullopt};
  t.base = entryNow(rules, t, ref, listing);
  caseAtEntry(rules, t, ref.heldFile());
  return t;
}

}  // namespace quorvex
