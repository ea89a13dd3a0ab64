#include "text/line_file.h"

#include <errno.h>

#include <memory>
#include <new>

#include "base/run_error.h"
#include "host/fd.h"
#include "host/files.h"
#include "host/lock_table.h"
#include "text/channel_table.h"
#include "text/directory_listing.h"
#include "text/file_errors.h"
#include "text/file_name.h"
#include "text/file_name_rules.h"
#include "text/line_reader.h"
#include "text/line_writer.h"
#include "text/record_target.h"
#include "text/record_writer.h"
#include "text/replacement.h"
#include "text/trusted_path.h"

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

void (*g_beforeLock)() = nullptr;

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

// Opens the file for reading and locks it against other runs; the name is
// looked at again after the lock, since another run may have put a new file
// in its place meanwhile.
host::Fd openLocked(const std::string& path, host::FileInfo& info) {
  for (int attempt = 0; attempt < kReopenAttempts; ++attempt) {
    host::Fd fd;
    int err = host::openRead(path, fd);
    if (err != 0) raiseFileError(FileOp::OpenReading, err, host::parentMissing(path));
    err = host::statFd(fd.get(), info);
    if (err == 0 && info.isDirectory()) err = EISDIR;
    if (err != 0) raiseFileError(FileOp::OpenReading, err);
    if (info.isFifo()) {
      // Whoever planted a FIFO could keep the run waiting for ever: only
      // one that no one else could change is waited on.
      checkTrusted(path, info);
    }
    err = host::readyToRead(fd, info);
    if (err != 0) raiseFileError(FileOp::OpenReading, err);
    if (!info.isRegular() || ownsFile(info)) return fd;
    if (g_beforeLock) g_beforeLock();
    err = host::lockNoWait(fd.get());
    if (err != 0) raiseFileError(FileOp::OpenReading, err);
    host::FileInfo now;
    if (host::statPath(path, now) == 0 && now.sameFile(info)) return fd;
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
  int err = replacement->create(std::move(t.dir), t.dirPath, t.base);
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
void sweepStaleTemps(const RecordTarget& t, uid_t owner, const std::vector<std::string>* fresh) {
  std::vector<std::string> listed;
  if (fresh == nullptr) {
    if (host::entriesAt(t.dir, listed) != 0) return;
    fresh = &listed;
  }
  if (host::removeStaleTemps(t.dir, t.base, owner, *fresh, isRunJobFile)) forgetListings();
}

// The record writer for the target: a device, an existing job file (locked
// here), or a new file under the name. `fresh`: the entries of the target's
// directory listed while the lock of the file was held already, if any.
std::unique_ptr<RecordWriter> recordWriter(RecordTarget& t, const std::vector<std::string>* fresh) {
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
  ResolvedName resolved = checkFileName(name);
  host::FileInfo info;
  host::Fd fd = openLocked(resolved.path, info);
  g_channels.open(channel, make<LineReader>(std::move(fd), info, std::move(resolved.full)));
}

JobFileKind openForChecking(int channel, std::string_view name, host::FileInfo& info) {
  freeChannel(channel);
  ResolvedName resolved = checkFileName(name);
  const std::string& path = resolved.path;
  host::Fd object;
  int err = host::openWithoutOpening(path, object);
  if (err != 0) raiseFileError(FileOp::OpenReading, err, host::parentMissing(path), path);
  err = host::statFd(object.get(), info);
  if (err == 0 && info.isDirectory()) err = EISDIR;
  if (err == 0 && info.isSocket()) err = ENXIO;  // as an open of it meets
  if (err != 0) raiseFileError(FileOp::OpenReading, err);
  if (info.isFifo()) return JobFileKind::Fifo;
  if (!info.isRegular()) return JobFileKind::Device;

  host::Fd fd;
  err = host::reopenForReading(object, fd);
  if (err != 0) raiseFileError(FileOp::OpenReading, err);
  if (const auto holder = host::wholeFileLockHolder(fd, info); holder)
    raise(ErrorCode::PermissionDenied, Cause::LockHeld, *holder > 0 ? std::to_string(*holder) : "");
  g_channels.open(channel, make<LineReader>(std::move(fd), info, std::move(resolved.full)));
  return JobFileKind::Disk;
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
  const std::vector<std::string>* fresh = nullptr;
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

void setBeforeLockHook(void (*hook)()) { g_beforeLock = hook; }

}  // namespace quorvex
