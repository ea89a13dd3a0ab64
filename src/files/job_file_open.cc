#include "files/job_file_open.h"

#include <dirent.h>
#include <errno.h>

#include <utility>

#include "base/run_error.h"
#include "files/file_errors.h"
#include "files/lock_holder.h"
#include "files/path_walk.h"
#include "files/pause_points.h"
#include "files/trusted_path.h"

namespace quorvex {

namespace {

constexpr int kReopenAttempts = 5;

// A job file's entry reached: where it really is (a link at the name
// resolved by the walk) and the object there, held (O_PATH) or, for a
// regular file met in the usual way, open for reading already.
// The entry is the reference's own (no copy of its name) until a link leads
// elsewhere.
struct Reached {
  explicit Reached(const JobFileRef& ref) : listed(&ref.listed->fd), entry(&ref.entry) {}

  const host::Fd& dir() const { return viaLink ? linkDir : *listed; }
  const std::string& name() const { return viaLink ? linkName : *entry; }

  const host::Fd* listed;     // the directory the lookup reached
  const std::string* entry;   // the entry's name there
  bool viaLink = false;       // whether a link at it led elsewhere:
  host::Fd linkDir;           // the directory it led to
  std::string linkName;       // and the name there
  host::Fd object;
  bool readable = false;
  host::FileInfo info;
};

// Where the link held in `r` leads, walked to as a name is, every mount on
// the way looked at. Kept out of line: a routine run's job files are no
// links.
[[gnu::cold]] void followLink(const WalkRules& rules, const JobFileRef& ref, Reached& r) {
  WalkEnd end = walkPath(rules, r.dir(), ref.listed->path, {r.name()}, true, nullptr);
  if (end.distrust) raise(ErrorCode::PermissionDenied, end.distrust->cause, std::move(end.distrust->detail));
  if (end.error == ELOOP) raise(ErrorCode::BadFileName, Cause::NameLinkLoop);
  if (end.error != 0) raiseFileError(FileOp::OpenReading, end.error);
  r.linkDir = std::move(end.dir);
  r.linkName = std::move(end.name);
  r.viaLink = true;
  r.object = std::move(end.object);
  r.info = end.info;
}

// Goes to the object at the located entry. A regular file as the listing
// shows it is opened for reading at once, never through a link and never
// waiting; anything else is held first, so that it can be judged before
// it is opened.
Reached reach(const WalkRules& rules, const JobFileRef& ref) {
  Reached r(ref);
  if (ref.type == DT_REG) {
    int err = host::openRegularAt(r.dir(), r.name(), r.object);
    if (err == 0) err = host::statFd(r.object.get(), r.info);
    if (err == 0 && r.info.isRegular()) {
      r.readable = true;
      return r;
    }
    // No longer a regular file (ELOOP: a link now), or another mount's
    // (EXDEV): the careful way.
    if (err != 0 && err != ELOOP && err != EXDEV) raiseFileError(FileOp::OpenReading, err);
  }
  int err = 0;
  const host::FileInfo* dirInfo = identityOf(*ref.listed, err);
  if (dirInfo == nullptr) raiseFileError(FileOp::OpenReading, err);
  HeldEntry entry = holdEntry(rules, r.dir(), *dirInfo, r.name(), pathIn(ref.listed->path, r.name()));
  if (entry.refusal) raise(ErrorCode::PermissionDenied, Cause::OthersCanChange, std::move(*entry.refusal));
  if (entry.error != 0) raiseFileError(FileOp::OpenReading, entry.error);
  r.object = std::move(entry.object);
  r.info = entry.info;
  if (r.info.isSymlink()) followLink(rules, ref, r);
  return r;
}

// What is no regular file, trust-checked, and refused where the open would
// refuse it. Kept out of line: a routine run's job files are regular.
[[gnu::cold]] void checkNotRegular(const WalkRules& rules, JobFileRef& ref, const host::FileInfo& info) {
  checkTrusted(rules, ref);
  if (info.isDirectory()) raiseFileError(FileOp::OpenReading, EISDIR);
  if (info.isSocket()) raiseFileError(FileOp::OpenReading, ENXIO);  // as an open of it meets
}

// The looked-up job file held at its object. What is no regular file is
// trust-checked before it is opened (whoever planted a FIFO, a device or a
// link to one could make the open wait or act), then refused as the open
// would refuse it (75 for a directory, 68 for a socket).
Reached reachJobFile(const WalkRules& rules, JobFileRef& ref) {
  if (ref.unreached != 0) raiseFileError(FileOp::OpenReading, ref.unreached, ref.unreached == ENOENT, ref.path);
  if (!ref.exists) raiseFileError(FileOp::OpenReading, ENOENT, false, ref.path);
  Reached r = reach(rules, ref);
  ref.seen = r.info;
  if (!r.info.isRegular()) [[unlikely]]
    checkNotRegular(rules, ref, r.info);
  return r;
}

// The reached object open for reading: the very object that was held.
host::Fd openReached(Reached& r) {
  if (r.readable) return std::move(r.object);
  host::Fd fd;
  if (int err = host::reopenForReading(r.object, fd)) raiseFileError(FileOp::OpenReading, err);
  return fd;
}

}  // namespace

host::Fd openJobFile(const WalkRules& rules, JobFileRef& ref, const ChannelTable& channels) {
  for (int attempt = 0; attempt < kReopenAttempts; ++attempt) {
    Reached r = reachJobFile(rules, ref);
    const host::FileInfo info = r.info;
    host::Fd fd = openReached(r);
    int err = host::readyToRead(fd, info);
    if (err != 0) raiseFileError(FileOp::OpenReading, err);
    // Our own channels never conflict with each other.
    if (!info.isRegular() || channels.holds(info)) return fd;
    pauseAt(PausePoint::BeforeLock);
    err = host::lockNoWait(fd.get());
    if (err == EWOULDBLOCK) raiseLockHeld(fd, info, rules.runner, false);
    if (err != 0) raiseFileError(FileOp::OpenReading, err);
    host::FileInfo now;
    if (host::statAt(r.dir(), r.name(), now, false) == 0 && now.sameFile(info)) return fd;
  }
  raise(ErrorCode::PermissionDenied, Cause::KeepsBeingReplaced);
}

host::Fd openJobFileForCheck(const WalkRules& rules, JobFileRef& ref) {
  Reached r = reachJobFile(rules, ref);
  if (!r.info.isRegular()) return {};
  return openReached(r);
}

}  // namespace quorvex
