#include "files/line_file.h"

#include <dirent.h>
#include <errno.h>

#include <memory>
#include <new>

#include "base/run_error.h"
#include "host/fd.h"
#include "host/files.h"
#include "host/lock_table.h"
#include "files/channel_table.h"
#include "files/directory_listing.h"
#include "files/file_errors.h"
#include "files/file_name.h"
#include "files/file_name_rules.h"
#include "files/line_reader.h"
#include "files/line_writer.h"
#include "files/record_target.h"
#include "files/record_writer.h"
#include "files/replacement.h"
#include "files/path_walk.h"
#include "files/trusted_path.h"

namespace quorvex {

namespace {

constexpr int kReopenAttempts = 5;

ChannelTable g_channels;

// The job file read and locked by the job under way, and the full name it
// was read under.
struct HeldFile {
  host::Fd fd;
  host::FileInfo info;
  std::string full;
} g_held;



std::vector<std::string> g_runJobFiles;

// A name in a job file's directory that looks like a stale temporary file
// but that one of this run's job-file names could stand for: it is a job
// file of this run, and stays.
bool isRunJobFile(std::string_view entry) {
  for (const auto& name : g_runJobFiles)
    if (lastComponentCouldName(name, entry)) return true;
  return false;
}

// Our own hold and our own channels never conflict with each other.
bool ownsFile(const host::FileInfo& info) {
  return (g_held.fd.isOpen() && g_held.info.sameFile(info)) || g_channels.holds(info);
}

// Memory for a channel's file, or 7 (whatever was opened is closed again).
template <typename T, typename... Args>
std::unique_ptr<T> make(Args&&... args) {
  try {
    return std::make_unique<T>(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    raise(ErrorCode::OutOfMemory);
  }
}

// The job file last looked up for reading or checking: its path as given,
// and what stood at its end, once that was known. A failure of the job file
// is checked against who could change it (jobFileDistrust).
struct SeenJobFile {
  std::string path;
  std::optional<host::FileInfo> info;
} g_seen;

// A job file's entry reached: where it really is (a link at the name
// resolved by the walk) and the object there, held (O_PATH) or, for a
// regular file met in the usual way, open for reading already.
struct Reached {
  host::Fd ownDir;  // the directory a link led to, when it led elsewhere
  const host::Fd* dir = nullptr;
  std::string name;
  host::Fd object;
  bool readable = false;
  host::FileInfo info;
};

// Goes to the object at the located entry. A regular file as the listing
// shows it is opened for reading at once, never through a link and never
// waiting; anything else is held first, so that it can be judged before
// it is opened.
Reached reach(const LocatedName& located) {
  Reached r;
  r.dir = &located.dir->fd;
  r.name = located.entry;
  if (located.type == DT_REG) {
    int err = host::openRegularAt(*r.dir, r.name, r.object);
    if (err == 0) err = host::statFd(r.object.get(), r.info);
    if (err == 0 && r.info.isRegular()) {
      r.readable = true;
      return r;
    }
    // No longer a regular file (ELOOP: a link now): the careful way.
    if (err != 0 && err != ELOOP) raiseFileError(FileOp::OpenReading, err);
  }
  int err = host::openPathAt(*r.dir, r.name, r.object);
  if (err == 0) err = host::statFd(r.object.get(), r.info);
  if (err != 0) raiseFileError(FileOp::OpenReading, err);
  if (!r.info.isSymlink()) return r;
  WalkEnd end = walkPath(*r.dir, located.dir->path, {r.name}, true, nullptr);
  if (end.distrust) raise(ErrorCode::PermissionDenied, end.distrust->cause, std::move(end.distrust->detail));
  if (end.error == ELOOP) raise(ErrorCode::BadFileName, Cause::NameLinkLoop);
  if (end.error != 0) raiseFileError(FileOp::OpenReading, end.error);
  r.ownDir = std::move(end.dir);
  r.dir = &r.ownDir;
  r.name = std::move(end.name);
  r.object = std::move(end.object);
  r.info = end.info;
  return r;
}

// The located job file held at its object, for reading or checking. What is
// no regular file is trust-checked before it is opened (whoever planted a
// FIFO, a device or a link to one could make the open wait or act), then
// refused as the open would refuse it (75 for a directory, 68 for a
// socket).
Reached reachJobFile(const LocatedName& located) {
  g_seen = {located.path, std::nullopt};
  if (located.unreached != 0)
    raiseFileError(FileOp::OpenReading, located.unreached, located.unreached == ENOENT, located.path);
  if (!located.exists) raiseFileError(FileOp::OpenReading, ENOENT, false, located.path);
  Reached r = reach(located);
  g_seen.info = r.info;
  if (!r.info.isRegular()) {
    checkTrusted(located.path, r.info);
    if (r.info.isDirectory()) raiseFileError(FileOp::OpenReading, EISDIR);
    if (r.info.isSocket()) raiseFileError(FileOp::OpenReading, ENXIO);  // as an open of it meets
  }
  return r;
}

// The reached object open for reading: the very object that was held.
host::Fd openReached(Reached& r) {
  if (r.readable) return std::move(r.object);
  host::Fd fd;
  if (int err = host::reopenForReading(r.object, fd)) raiseFileError(FileOp::OpenReading, err);
  return fd;
}

// Opens the file for reading and locks it against other runs; its entry is
// looked at again after the lock, since another run may have put a new file
// in its place meanwhile.
host::Fd openLocked(const LocatedName& located, host::FileInfo& info) {
  for (int attempt = 0; attempt < kReopenAttempts; ++attempt) {
    Reached r = reachJobFile(located);
    info = r.info;
    host::Fd fd = openReached(r);
    int err = host::readyToRead(fd, info);
    if (err != 0) raiseFileError(FileOp::OpenReading, err);
    if (!info.isRegular() || ownsFile(info)) return fd;
    pauseAt(PausePoint::BeforeLock);
    err = host::lockNoWait(fd.get());
    if (err != 0) raiseFileError(FileOp::OpenReading, err);
    host::FileInfo now;
    if (host::statAt(*r.dir, r.name, now, false) == 0 && now.sameFile(info)) return fd;
  }
  raise(ErrorCode::PermissionDenied, Cause::KeepsBeingReplaced);
}

void freeChannel(int channel) {
  if (!ChannelTable::valid(channel)) raise(ErrorCode::BadFileNameOrNumber);
  if (g_channels.isOpen(channel)) closeChannel(channel);
}

// The existing file rewritten in place, opened for writing now if it is not
// open yet (`dir` holds its entry).
std::unique_ptr<RecordWriter> inPlaceWriter(RecordTarget& t, const host::Fd& dir) {
  host::Fd fd = t.file.isOpen() ? std::move(t.file) : openForRewrite(dir, t.base, t.info);
  return make<InPlaceWriter>(std::move(fd));
}

// A replace by rename of the target's entry, through a temporary file beside
// it that gets the target's ownership (or, for a new file, the usual mode);
// a rewrite in place when an existing file's temporary file cannot be made
// or could not be given its owner and group.
std::unique_ptr<RecordWriter> replaceWriter(RecordTarget& t) {
  const bool canFallBack = t.existing && !t.vacated;
  auto replacement = make<Replacement>();
  int err = replacement->create(std::move(t.dir), t.base);
  if (err != 0) {
    if (canFallBack) return inPlaceWriter(t, replacement->directory());
    raiseFileError(FileOp::Creating, err);
  }
  bool kept = true;
  err = t.ownership ? replacement->takeOwnershipOf(*t.ownership, kept) : replacement->takeNewFileMode();
  if (err != 0) raiseFileError(FileOp::OpeningCreated, err);
  // A new file that would change hands: the old one is rewritten in place.
  if (!kept && canFallBack) return inPlaceWriter(t, replacement->directory());
  host::Fd locked = t.file.isOpen() ? std::move(t.file) : std::move(t.standing);
  return make<ReplaceWriter>(std::move(replacement), std::move(locked), canFallBack, t.info);
}

// Takes the lock of a regular file that the record replaces, unless it is
// one of ours.
void lockFor(const host::Fd& fd, const host::FileInfo& info) {
  if (!fd.isOpen() || !info.isRegular() || ownsFile(info)) return;
  if (int err = host::lockNoWait(fd.get())) raiseFileError(FileOp::OpenWriting, err);
}

// Removes the stale temporary files of the target's entry. The file's lock
// is ours, so any temporary file of it is stale, as long as the names come
// from a listing taken since: the one that matched the name (`fresh`), or
// one taken now.
void sweepStaleTemps(const RecordTarget& t, uid_t owner, const std::vector<host::DirEntry>* fresh) {
  std::vector<host::DirEntry> listed;
  if (fresh == nullptr) {
    if (host::entriesAt(t.dir, listed) != 0) return;
    fresh = &listed;
  }
  if (host::removeStaleTemps(t.dir, t.base, owner, *fresh, isRunJobFile)) forgetListings();
}

// The record writer for the target: a device, an existing job file (locked
// here), or a new file under the name. `fresh`: the entries of the target's
// directory listed while the lock of the file was held already, if any.
std::unique_ptr<RecordWriter> recordWriter(RecordTarget& t, const std::vector<host::DirEntry>* fresh) {
  if (t.file.isOpen() && !t.info.isRegular()) return make<DeviceWriter>(std::move(t.file));
  lockFor(t.file, t.info);
  lockFor(t.standing, t.standingInfo);
  if (t.existing) sweepStaleTemps(t, t.info.owner, fresh);
  // A file other than the one read: its lock was taken just now.
  if (t.standing.isOpen()) sweepStaleTemps(t, t.standingInfo.owner, nullptr);
  // Several names for one file: a rename would split them.
  if (t.existing && t.info.links > 1 && !t.vacated) return inPlaceWriter(t, t.dir);
  return replaceWriter(t);
}

}  // namespace

void openForReading(int channel, std::string_view name) {
  freeChannel(channel);
  g_seen = {};
  LocatedName located = checkFileName(name);
  host::FileInfo info;
  host::Fd fd = openLocked(located, info);
  g_channels.open(channel, make<LineReader>(std::move(fd), info, std::move(located.full)));
}

JobFileKind openForChecking(int channel, std::string_view name, host::FileInfo& info) {
  freeChannel(channel);
  g_seen = {};
  LocatedName located = checkFileName(name);
  Reached r = reachJobFile(located);
  info = r.info;
  if (info.isFifo()) return JobFileKind::Fifo;
  if (!info.isRegular()) return JobFileKind::Device;
  host::Fd fd = openReached(r);
  pauseAt(PausePoint::CheckingLocks);
  if (const auto holder = host::wholeFileLockHolder(fd, info); holder)
    raise(ErrorCode::PermissionDenied, Cause::LockHeld, *holder > 0 ? std::to_string(*holder) : "");
  g_channels.open(channel, make<LineReader>(std::move(fd), info, std::move(located.full)));
  return JobFileKind::Disk;
}

std::optional<Distrust> jobFileDistrust() {
  if (g_seen.path.empty()) return std::nullopt;
  return g_seen.info ? distrustOf(g_seen.path, *g_seen.info) : distrustOfWhatIsThere(g_seen.path);
}

void checkJobFileTrusted(const host::FileInfo& opened) {
  checkTrusted(g_seen.path, opened);
}

void testRewriteAccess(int channel) {
  const LineReader& reader = g_channels.reader(channel);
  const int err = host::writeAccess(reader.descriptor());
  if (err == 0) return;
  if (conditionOf(err) == FileCondition::AccessRefused)
    raise(ErrorCode::PathFileAccessError, Cause::CannotRecord);
  raiseFileError(FileOp::OpenWriting, err);
}

void openForWriting(int channel, std::string_view name) {
  freeChannel(channel);
  // The record of the job file read and held under the same full name.
  const bool ownRecord = g_held.fd.isOpen() && fullFileName(name) == g_held.full;
  // Listings taken from here on are taken while the hold keeps the lock of
  // the file that was read.
  const unsigned long mark = listingMark();
  RecordTarget target = locateRecord(name, ownRecord ? &g_held.info : nullptr);
  const host::FileInfo info = target.existing ? target.info : target.standingInfo;
  // A record under a name that held no file may add the name to its
  // directory.
  if (!target.existing && !target.standing.isOpen()) forgetListings();
  const std::vector<host::DirEntry>* fresh = nullptr;
  if (ownRecord && !target.vacated) fresh = entriesListedSince(target.dirPath, mark);
  std::unique_ptr<RecordWriter> writer = recordWriter(target, fresh);
  g_channels.open(channel, make<LineWriter>(std::move(writer), info));
}

std::string readTextLine(int channel) { return g_channels.reader(channel).readLine(); }

void writeTextLine(int channel, std::string_view text) {
  LineWriter& writer = g_channels.writer(channel);
  const int err = writer.writeLine(text);
  if (err == 0) return;
  const FileOp op = writer.op();
  // A full disk closes the file and frees the channel before the code is
  // raised; the temporary file goes with it.
  if (fileErrorCode(op, conditionOf(err)) == ErrorCode::DiskFull) g_channels.discard(channel);
  raiseFileError(op, err);
}

void closeChannel(int channel) {
  if (std::unique_ptr<LineWriter> writer = g_channels.takeWriter(channel)) {
    const int err = writer->close();
    if (err != 0) raiseFileError(writer->op(), err);
    return;
  }
  std::unique_ptr<LineReader> reader = g_channels.takeReader(channel);
  if (!reader) return;
  // The close really closes (the hold has a descriptor of its own), and a
  // failure of it is raised once the channel is free.
  const int err = reader->close();
  if (err != 0 && err != EINTR) raiseFileError(reader->isDevice() ? FileOp::DeviceIo : FileOp::DiskIo, err);
}

void closeAllChannels() {
  releaseHeldFile();
  // Should one close fail, the rest are still freed (their files as they were).
  struct Rest {
    ~Rest() {
      releaseHeldFile();
      for (int channel = 1; channel <= g_channels.highestUsed(); ++channel) g_channels.discard(channel);
    }
  } rest;
  for (int channel = 1; channel <= g_channels.highestUsed(); ++channel) closeChannel(channel);
}

void setRunJobFiles(std::vector<std::string> names) { g_runJobFiles = std::move(names); }

host::FileInfo openedFileInfo(int channel) { return g_channels.reader(channel).info(); }

void holdFile(int channel) {
  LineReader& reader = g_channels.reader(channel);
  if (reader.isDevice()) return;
  releaseHeldFile();
  // A second descriptor of the open file keeps its lock.
  host::Fd copy;
  if (int err = host::duplicate(reader.descriptor(), copy)) raiseFileError(FileOp::OpenReading, err);
  g_held.fd = std::move(copy);
  g_held.info = reader.info();
  g_held.full = reader.fullName();
}

void releaseHeldFile() { g_held.fd.reset(); }


}  // namespace quorvex
