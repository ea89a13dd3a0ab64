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
struct RunJobFileNames {
  const std::vector<std::string>& names;
  bool operator()(std::string_view entry) const {
    for (const auto& name : names)
      if (lastComponentCouldName(name, entry)) return true;
    return false;
  }
};

// What the record works with besides its target: the run's file layer, the
// reference's hold, and the directory's entries as listed for the record.
struct RecordSteps {
  FileLayer& files;
  const JobFileRef& ref;
  bool swept = false;  // a stale temporary file was removed

  // Our own hold and our own channels never conflict with each other.
  bool ownsFile(const host::FileInfo& info) const {
    const host::FileInfo* held = ref.heldFile();
    return (held != nullptr && held->sameFile(info)) || files.channels.holds(info);
  }
};

// A file of the target's rewritten in place: `fd` when it is open, else
// opened for writing now in `dir`, which holds its entry.
std::unique_ptr<RecordWriter> inPlaceWriter(const RecordTarget& t, const host::Fd& dir, host::Fd fd,
                                            const host::FileInfo& info) {
  if (!fd.isOpen()) fd = openForRewrite(dir, t.base, info);
  return made<InPlaceWriter>(std::move(fd));
}

// A descriptor open on the file whose ownership the new file takes: the
// hold of the file that was read, or the file at the name (-1 for none).
int ownershipSource(const RecordSteps& steps, const RecordTarget& t, const host::Fd& locked) {
  const host::FileInfo* held = steps.ref.heldFile();
  if (held != nullptr && held->sameFile(*t.ownership)) return steps.ref.hold.get();
  return locked.get();
}

// A replace by rename of the target's entry, through a temporary file beside
// it that gets the target's ownership and attributes (or, for a new file,
// the usual mode).
// `existing`: a file there that may be rewritten in place instead, when its
// temporary file cannot be made, could not be given its owner and group, or
// is refused the rename; `locked`: the file whose lock is held until the
// rename (none for the file that was read, which the hold keeps).
std::unique_ptr<RecordWriter> replaceWriter(RecordSteps& steps, RecordTarget& t, const host::FileInfo* existing,
                                            host::Fd locked, bool nothingThere = false) {
  auto replacement = made<Replacement>(steps.files.tempNames);
  int err = replacement->create(std::move(t.dir), t.base, nothingThere);
  if (err != 0) {
    if (existing != nullptr) return inPlaceWriter(t, replacement->directory(), std::move(locked), *existing);
    raiseFileError(FileOp::Creating, err);
  }
  bool kept = true;
  err = t.ownership ? replacement->takeOwnershipOf(*t.ownership, ownershipSource(steps, t, locked), kept)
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
void lockFor(const RecordSteps& steps, const host::Fd& fd, const host::FileInfo& info) {
  if (!fd.isOpen() || !info.isRegular() || steps.ownsFile(info)) return;
  const int err = host::lockNoWait(fd.get());
  if (err == EWOULDBLOCK) raiseLockHeld(fd, info, steps.files.runner, false);
  if (err != 0) raiseFileError(FileOp::OpenWriting, err);
}

// Removes the stale temporary files of the target's entry. The file's lock
// is ours, so any temporary file of it is stale, as long as the names come
// from a listing taken since: `fresh`, or one taken now.
void sweepStaleTemps(RecordSteps& steps, const RecordTarget& t, uid_t owner,
                     const std::vector<host::DirEntry>* fresh) {
  std::vector<host::DirEntry> listed;
  if (fresh == nullptr) {
    if (host::entriesAt(t.dir, listed, steps.files.block) != 0) return;
    fresh = &listed;
  }
  const RunJobFileNames runJobFile{steps.files.runJobFiles};
  if (host::removeStaleTemps(t.dir, t.base, steps.files.runner, owner, *fresh, runJobFile)) steps.swept = true;
}

// A file that gets the record itself: locked (unless it is ours), its stale
// temporary files swept, rewritten in place when it has several names (a
// rename would split them), else replaced.
std::unique_ptr<RecordWriter> ownFileWriter(RecordSteps& steps, RecordTarget& t, const host::FileInfo& info,
                                            host::Fd file, const std::vector<host::DirEntry>* fresh) {
  lockFor(steps, file, info);
  sweepStaleTemps(steps, t, info.owner, fresh);
  if (info.links > 1) return inPlaceWriter(t, t.dir, std::move(file), info);
  return replaceWriter(steps, t, &info, std::move(file));
}

// A file at the name that the record replaces: its lock taken just now, so
// any temporary file of it is stale.
std::unique_ptr<RecordWriter> replacedFileWriter(RecordSteps& steps, RecordTarget& t, const host::FileInfo& info,
                                                 host::Fd file) {
  lockFor(steps, file, info);
  sweepStaleTemps(steps, t, info.owner, nullptr);
  return replaceWriter(steps, t, nullptr, std::move(file));
}

template <typename... Cases>
struct Overloaded : Cases... {
  using Cases::operator()...;
};
template <typename... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

// The record writer for the target, by its case. `listing`: the entries of
// the target's directory listed for the record, while the hold kept the
// lock of the file that was read.
std::unique_ptr<RecordWriter> recordWriter(RecordSteps& steps, RecordTarget& t,
                                           const std::vector<host::DirEntry>& listing) {
  return std::visit(
      Overloaded{
          [&](FileThatWasRead& read) { return ownFileWriter(steps, t, read.info, std::move(read.file), &listing); },
          [&](ExistingFile& file) { return ownFileWriter(steps, t, file.info, std::move(file.file), nullptr); },
          [&](Device& device) -> std::unique_ptr<RecordWriter> { return made<DeviceWriter>(std::move(device.file)); },
          [&](LinkedFile& linked) { return replacedFileWriter(steps, t, linked.info, std::move(linked.file)); },
          [&](StandingFile& standing) {
            return replacedFileWriter(steps, t, standing.info, std::move(standing.locked));
          },
          [&](OwnEntry&) { return replaceWriter(steps, t, nullptr, {}); },
          [&](NewFile&) { return replaceWriter(steps, t, nullptr, {}, true); },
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

// The entries of the record's directory, listed now, while the file that
// was read is held: through the listings when they hold that very
// directory (the current one, which the next job's lookup then takes as it
// is), else on the reference's own descriptor, into `own`. A directory that
// can be searched but not listed gives the forms of the name that are there.
const std::vector<host::DirEntry>& recordListing(DirectoryListings& listings, host::ReadBlock& block, const JobFileRef& ref,
                                                 std::vector<host::DirEntry>& own) {
  int err = 0;
  Directory* dir = listings.held(ref.dirPath);
  const host::FileInfo* identity = dir != nullptr ? identityOf(*dir, err) : nullptr;
  if (identity != nullptr && identity->sameFile(ref.dirInfo))
    if (const std::vector<host::DirEntry>* entries = listings.entriesOf(*dir, err)) return *entries;
  err = host::entriesAt(ref.dir, own, block);
  if (err == 0) return own;
  if (err != EACCES) raiseFileError(FileOp::OpenWriting, err);
  own.clear();
  for (const std::string& form : {ref.last.written, ref.last.fitted}) {
    host::FileInfo info;
    if ((own.empty() || own[0].name != form) && host::statAt(ref.dir, form, info, false) == 0)
      own.push_back({form, 0});
  }
  return own;
}

}  // namespace

std::unique_ptr<LineWriter> openRecord(FileLayer& files, JobFileRef& ref) {
  const WalkRules rules = files.rules();
  checkRecordDirectory(rules, ref);
  std::vector<host::DirEntry> own;
  const std::vector<host::DirEntry>& listing = recordListing(files.listings, files.block, ref, own);
  RecordTarget target = locateRecord(rules, ref, listing);
  const host::FileInfo info = infoOf(target.where);
  RecordSteps steps{files, ref};
  std::unique_ptr<RecordWriter> writer = recordWriter(steps, target, listing);
  // A record under a name that held no file may add the name to its
  // directory, and a sweep takes names from it.
  if (steps.swept || std::holds_alternative<NewFile>(target.where) || std::holds_alternative<OwnEntry>(target.where))
    files.listings.forget();
  return made<LineWriter>(std::move(writer), info);
}

}  // namespace quorvex
