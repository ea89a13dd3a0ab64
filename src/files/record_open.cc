#include "files/record_open.h"

#include <new>
#include <utility>
#include <vector>

#include "base/made.h"
#include "base/run_error.h"
#include "files/file_errors.h"
#include "files/file_layer.h"
#include "files/file_name.h"
#include "files/file_name_rules.h"
#include "files/record_target.h"
#include "files/record_writer.h"
#include "files/replacement.h"

namespace quorvex {

namespace {

// A name in a job file's directory that looks like a stale temporary file
// but that one of this run's job-file names could stand for: it is a job
// file of this run, and stays.
bool isRunJobFile(std::string_view entry) {
  for (const auto& name : fileLayer().runJobFiles)
    if (lastComponentCouldName(name, entry)) return true;
  return false;
}

// Our own hold and our own channels never conflict with each other.
bool ownsFile(const host::FileInfo& info) {
  const FileLayer& files = fileLayer();
  return (files.held.fd.isOpen() && files.held.info.sameFile(info)) || files.channels.holds(info);
}

// The existing file rewritten in place, opened for writing now if it is not
// open yet (`dir` holds its entry).
std::unique_ptr<RecordWriter> inPlaceWriter(RecordTarget& t, const host::Fd& dir) {
  host::Fd fd = t.file.isOpen() ? std::move(t.file) : openForRewrite(dir, t.base, t.info);
  return made<InPlaceWriter>(std::move(fd));
}

// A replace by rename of the target's entry, through a temporary file beside
// it that gets the target's ownership (or, for a new file, the usual mode);
// a rewrite in place when an existing file's temporary file cannot be made
// or could not be given its owner and group.
std::unique_ptr<RecordWriter> replaceWriter(RecordTarget& t) {
  const bool canFallBack = t.existing && !t.vacated;
  auto replacement = made<Replacement>();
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
  return made<ReplaceWriter>(std::move(replacement), std::move(locked), canFallBack, t.info);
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
  if (host::removeStaleTemps(t.dir, t.base, fileLayer().runner, owner, *fresh, isRunJobFile))
    fileLayer().listings.forget();
}

// The record writer for the target: a device, an existing job file (locked
// here), or a new file under the name. `fresh`: the entries of the target's
// directory listed while the lock of the file was held already, if any.
std::unique_ptr<RecordWriter> recordWriter(RecordTarget& t, const std::vector<host::DirEntry>* fresh) {
  if (t.file.isOpen() && !t.info.isRegular()) return made<DeviceWriter>(std::move(t.file));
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

std::unique_ptr<LineWriter> openRecord(std::string_view name) {
  FileLayer& files = fileLayer();
  // The record of the job file read and held under the same full name.
  const bool ownRecord = files.held.fd.isOpen() && fullFileName(name) == files.held.full;
  // Listings taken from here on are taken while the hold keeps the lock of
  // the file that was read.
  const unsigned long mark = files.listings.mark();
  RecordTarget target = locateRecord(name, ownRecord ? &files.held.info : nullptr);
  const host::FileInfo info = target.existing ? target.info : target.standingInfo;
  // A record under a name that held no file may add the name to its
  // directory.
  if (!target.existing && !target.standing.isOpen()) files.listings.forget();
  const std::vector<host::DirEntry>* fresh = nullptr;
  if (ownRecord && !target.vacated) fresh = files.listings.listedSince(target.dirPath, mark);
  std::unique_ptr<RecordWriter> writer = recordWriter(target, fresh);
  return made<LineWriter>(std::move(writer), info);
}

}  // namespace quorvex
