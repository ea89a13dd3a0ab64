#include "files/record_open.h"

#include <errno.h>

#include <new>
#include <utility>
#include <variant>
#include <vector>

#include "base/made.h"
#include "base/run_error.h"
#include "files/file_errors.h"
#include "files/file_layer.h"
#include "files/file_name.h"
#include "files/file_name_rules.h"
#include "files/lock_holder.h"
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

// A file of the target's rewritten in place: `fd` when it is open, else
// opened for writing now in `dir`, which holds its entry.
std::unique_ptr<RecordWriter> inPlaceWriter(const RecordTarget& t, const host::Fd& dir, host::Fd fd,
                                            const host::FileInfo& info) {
  if (!fd.isOpen()) fd = openForRewrite(dir, t.base, info);
  return made<InPlaceWriter>(std::move(fd));
}

// A descriptor open on the file whose ownership the new file takes: the
// hold of the file that was read, or the file at the name (-1 for none).
int ownershipSource(const RecordTarget& t, const host::Fd& locked) {
  const HeldFile& held = fileLayer().held;
  if (held.fd.isOpen() && held.info.sameFile(*t.ownership)) return held.fd.get();
  return locked.get();
}

// A replace by rename of the target's entry, through a temporary file beside
// it that gets the target's ownership and attributes (or, for a new file,
// the usual mode).
// `existing`: a file there that may be rewritten in place instead, when its
// temporary file cannot be made, could not be given its owner and group, or
// is refused the rename; `locked`: the file whose lock is held until the
// rename (none for the file that was read, which the hold keeps).
std::unique_ptr<RecordWriter> replaceWriter(RecordTarget& t, const host::FileInfo* existing, host::Fd locked,
                                            bool nothingThere = false) {
  auto replacement = made<Replacement>();
  int err = replacement->create(std::move(t.dir), t.base, nothingThere);
  if (err != 0) {
    if (existing != nullptr) return inPlaceWriter(t, replacement->directory(), std::move(locked), *existing);
    raiseFileError(FileOp::Creating, err);
  }
  bool kept = true;
  err = t.ownership ? replacement->takeOwnershipOf(*t.ownership, ownershipSource(t, locked), kept)
                    : replacement->takeNewFileMode();
  if (err != 0) raiseFileError(FileOp::OpeningCreated, err);
  // A new file that would change hands, or lack what the old one's access
  // rests on: the old one is rewritten in place.
  if (!kept && existing != nullptr) return inPlaceWriter(t, replacement->directory(), std::move(locked), *existing);
  return made<ReplaceWriter>(std::move(replacement), std::move(locked), existing != nullptr,
                             existing != nullptr ? *existing : host::FileInfo{});
}

// Takes the lock of a regular file that the record replaces, unless it is
// one of ours.
void lockFor(const host::Fd& fd, const host::FileInfo& info) {
  if (!fd.isOpen() || !info.isRegular() || ownsFile(info)) return;
  const int err = host::lockNoWait(fd.get());
  if (err == EWOULDBLOCK) raiseLockHeld(fd, info, fileLayer().runner, false);
  if (err != 0) raiseFileError(FileOp::OpenWriting, err);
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

// A file that gets the record itself: locked (unless it is ours), its stale
// temporary files swept, rewritten in place when it has several names (a
// rename would split them), else replaced.
std::unique_ptr<RecordWriter> ownFileWriter(RecordTarget& t, const host::FileInfo& info, host::Fd file,
                                            const std::vector<host::DirEntry>* fresh) {
  lockFor(file, info);
  sweepStaleTemps(t, info.owner, fresh);
  if (info.links > 1) return inPlaceWriter(t, t.dir, std::move(file), info);
  return replaceWriter(t, &info, std::move(file));
}

template <typename... Cases>
struct Overloaded : Cases... {
  using Cases::operator()...;
};
template <typename... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

// The record writer for the target, by its case. `fresh`: the entries of
// the target's directory listed while the lock of the file was held
// already, if any.
std::unique_ptr<RecordWriter> recordWriter(RecordTarget& t, const std::vector<host::DirEntry>* fresh) {
  return std::visit(
      Overloaded{
          [&](FileThatWasRead& read) { return ownFileWriter(t, read.info, std::move(read.file), fresh); },
          [&](ExistingFile& file) { return ownFileWriter(t, file.info, std::move(file.file), nullptr); },
          [&](Device& device) -> std::unique_ptr<RecordWriter> { return made<DeviceWriter>(std::move(device.file)); },
          [&](LinkedFile& linked) {
            lockFor(linked.file, linked.info);
            sweepStaleTemps(t, linked.info.owner, nullptr);
            return replaceWriter(t, nullptr, std::move(linked.file));
          },
          [&](StandingFile& standing) {
            // Its lock was taken just now: any temporary file of it is stale.
            lockFor(standing.locked, standing.info);
            sweepStaleTemps(t, standing.info.owner, nullptr);
            return replaceWriter(t, nullptr, std::move(standing.locked));
          },
          [&](OwnEntry&) { return replaceWriter(t, nullptr, {}); },
          [&](NewFile&) { return replaceWriter(t, nullptr, {}, true); },
      },
      t.where);
}

// What the channel knows of the file its record replaces or rewrites.
host::FileInfo infoOf(const RecordCase& where) {
  return std::visit(Overloaded{[](const NewFile&) { return host::FileInfo{}; },
                               [](const OwnEntry&) { return host::FileInfo{}; },
                               [](const auto& file) { return file.info; }},
                    where);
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
  const host::FileInfo info = infoOf(target.where);
  // A record under a name that held no file may add the name to its
  // directory.
  if (std::holds_alternative<NewFile>(target.where) || std::holds_alternative<OwnEntry>(target.where))
    files.listings.forget();
  const std::vector<host::DirEntry>* fresh = nullptr;
  if (std::holds_alternative<FileThatWasRead>(target.where))
    fresh = files.listings.listedSince(target.dirPath, mark);
  std::unique_ptr<RecordWriter> writer = recordWriter(target, fresh);
  return made<LineWriter>(std::move(writer), info);
}

}  // namespace quorvex
