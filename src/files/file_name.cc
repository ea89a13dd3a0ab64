#include "files/file_name.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <sys/stat.h>

#include "base/run_error.h"
#include "files/file_name_rules.h"
#include "files/mount_view.h"
#include "files/name_match.h"
#include "files/path_walk.h"

namespace quorvex {

namespace {

unsigned char typeOfMode(mode_t mode) {
  if (S_ISDIR(mode)) return DT_DIR;
  if (S_ISLNK(mode)) return DT_LNK;
  if (S_ISREG(mode)) return DT_REG;
  return DT_UNKNOWN;
}

// Adds a component to a path that may still be empty (the root then).
void append(std::string& path, std::string_view name) {
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
}

[[noreturn]] void refuseForeignMount(std::string words) {
  raise(ErrorCode::PermissionDenied, Cause::OthersCanChange, std::move(words));
}

// One name's lookup: the directories it goes through, as the listings hold
// them, and what a walk needs to know.
class Lookup {
 public:
  Lookup(DirectoryListings& listings, const WalkRules& rules, FileOp op)
      : listings_(listings), rules_(rules), op_(op) {}

  // Fills in `ref`, a reset one.
  void fill(std::string_view name, JobFileRef& ref);

 private:
  Directory* startDirectory(std::string_view hostPath);
  Directory* openedCurrent(const std::string& path, int& err);
  [[gnu::noinline]] Directory* openedByWalk(const std::string& path, int& err);
  Directory* openedBelow(Directory& parent, const std::string& path, const std::string& name, int& err);
  [[gnu::cold]] Directory* openedOnOtherMount(Directory& parent, const std::string& path, const std::string& name,
                                              int& err);
  Directory* openedFrom(const std::string& path, const host::Fd& object, const host::FileInfo& info, int& err);
  [[gnu::noinline]] Directory* descend(Directory& dir, const host::DirEntry& entry, int& unreached);
  [[gnu::cold]] Directory* descendThroughLink(Directory& dir, const host::DirEntry& entry, int& unreached);
  const std::vector<host::DirEntry>& candidatesIn(Directory& dir, const NamePart& part);
  bool matchOne(Directory*& dir, const NamePart& part, bool last, JobFileRef& ref);

  DirectoryListings& listings_;
  const WalkRules& rules_;
  FileOp op_;
};

// The forms of the part that stand in a directory that can be searched but
// not listed. Kept out of line: a routine run lists its directories.
[[gnu::cold]] const std::vector<host::DirEntry>& probedForms(Directory& dir, const NamePart& part) {
  dir.probed.clear();
  for (const std::string& form : {part.written, part.fitted}) {
    if (!dir.probed.empty() && dir.probed[0].name == form) continue;
    host::FileInfo info;
    if (host::statAt(dir.fd, form, info, false) == 0) dir.probed.push_back({form, typeOfMode(info.mode)});
  }
  return dir.probed;
}

// The entries that the part names in the directory's listing, or, for a
// directory that can be searched but not listed, its forms as they are.
const std::vector<host::DirEntry>& Lookup::candidatesIn(Directory& dir, const NamePart& part) {
  int err = 0;
  if (const std::vector<host::DirEntry>* entries = listings_.entriesOf(dir, err)) return *entries;
  // Any other failure (no descriptor left, a listing that fails midway and
  // could hide an entry) is the open's own.
  if (err != EACCES) raiseFileError(op_, err);
  return probedForms(dir, part);
}

// The directory held by `object` (O_PATH, its mount looked at), at `path`,
// opened for its listing and kept by the listings.
Directory* Lookup::openedFrom(const std::string& path, const host::Fd& object, const host::FileInfo& info,
                              int& err) {
  if (Directory* dir = listings_.held(path)) return dir;
  host::Fd fd;
  bool readable = false;
  if ((err = host::reopenDirectory(object, fd, readable)) != 0) return nullptr;
  Directory* dir = listings_.keep(path, std::move(fd), readable);
  dir->identity = info;
  return dir;
}

// The directory at `path`, the entry `name` of `parent`, as the listings
// hold it or opened now: on the parent's mount at once; where it is the
// mount point of another, held first and that mount looked at (70 for one
// that someone else controls). Nothing, with `err` set, when it cannot be
// opened (ELOOP or ENOTDIR: no directory stands there now).
Directory* Lookup::openedBelow(Directory& parent, const std::string& path, const std::string& name, int& err) {
  if (Directory* dir = listings_.held(path)) return dir;
  host::Fd fd;
  bool readable = false;
  err = host::openDirectoryAt(parent.fd, name, fd, readable);
  if (err == 0) return listings_.keep(path, std::move(fd), readable);
  if (err != EXDEV) return nullptr;
  return openedOnOtherMount(parent, path, name, err);
}

// The mount point `name` of `parent`, at `path`: held first and its mount
// looked at, then opened. Kept out of line: a routine run's names stay on
// one mount below where they start.
Directory* Lookup::openedOnOtherMount(Directory& parent, const std::string& path, const std::string& name,
                                      int& err) {
  const host::FileInfo* parentInfo = identityOf(parent, err);
  if (parentInfo == nullptr) return nullptr;
  HeldEntry entry = holdEntry(rules_, parent.fd, *parentInfo, name, path);
  if (entry.refusal) refuseForeignMount(std::move(*entry.refusal));
  err = entry.error != 0 ? entry.error : entry.info.isSymlink() ? ELOOP : entry.info.isDirectory() ? 0 : ENOTDIR;
  return err == 0 ? openedFrom(path, entry.object, entry.info, err) : nullptr;
}

// The current directory, at `path`: held as what the process stands in,
// which no one can swap under it, and its mount looked at before it is
// opened for its listing.
Directory* Lookup::openedCurrent(const std::string& path, int& err) {
  host::Fd object;
  host::FileInfo info;
  err = host::openCurrentPath(object);
  if (err == 0) err = host::mountOf(object.get(), info);
  if (err == EACCES && object.isOpen()) refuseForeignMount(MountView::shutOut(path));
  if (err != 0) return nullptr;
  if (auto words = rules_.mounts.refusing(object, info, path)) refuseForeignMount(std::move(*words));
  if ((err = host::statFd(object.get(), info)) != 0) return nullptr;
  Directory* dir = openedFrom(path, object, info, err);
  if (dir != nullptr) listings_.makeCurrent(*dir);
  return dir;
}

// Any other directory a name starts in, the root or one above the current
// directory: walked to from the root, every mount on the way looked at.
// Out of line, so that a run whose names start in the current directory
// enters none of it.
Directory* Lookup::openedByWalk(const std::string& path, int& err) {
  WalkEnd end = walkFromRoot(rules_, path, true, nullptr);
  if (end.distrust) refuseForeignMount(std::move(end.distrust->detail));
  if (end.error == ELOOP) raise(ErrorCode::BadFileName, Cause::NameLinkLoop);
  err = end.error != 0 ? end.error : end.info.isDirectory() ? 0 : ENOTDIR;
  return err == 0 ? openedFrom(path, end.object, end.info, err) : nullptr;
}

// The directory the host part of a name ends in (`hostPath`): the current
// directory or one above it, or the root.
Directory* Lookup::startDirectory(std::string_view hostPath) {
  // `hostPath` as the listings name it: the root is "/".
  if (Directory* dir = listings_.held(hostPath.empty() ? std::string_view("/") : hostPath)) return dir;
  const std::string path(hostPath.empty() ? std::string_view("/") : hostPath);
  const std::optional<std::string_view> current = listings_.currentDirectory();
  int err = 0;
  Directory* dir = current && *current == path ? openedCurrent(path, err) : openedByWalk(path, err);
  if (dir == nullptr) raiseFileError(op_, err, err == ENOENT);
  return dir;
}

// The directory that a link, an entry of `dir` that is not the last
// component, leads to; nothing with `unreached` set when it leads nowhere
// usable.
Directory* Lookup::descendThroughLink(Directory& dir, const host::DirEntry& entry, int& unreached) {
  WalkEnd end = walkPath(rules_, dir.fd, dir.path, {entry.name}, true, nullptr);
  if (end.distrust) refuseForeignMount(std::move(end.distrust->detail));
  if (end.error == ELOOP) raise(ErrorCode::BadFileName, Cause::NameLinkLoop);
  unreached = end.error != 0 ? end.error : end.info.isDirectory() ? 0 : ENOTDIR;
  if (unreached != 0) return nullptr;
  Directory* next = openedFrom(end.shown, end.object, end.info, unreached);
  return next;
}

// The directory an entry of `dir` that is not the last component leads to:
// itself, or where its link leads; nothing with `unreached` set when it
// leads nowhere usable. Out of line, so that a run whose job files stand in
// the directory where their names start enters none of it.
Directory* Lookup::descend(Directory& dir, const host::DirEntry& entry, int& unreached) {
  unsigned char type = entry.type;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (type == DT_UNKNOWN) {
      host::FileInfo info;
      if ((unreached = host::statAt(dir.fd, entry.name, info, false)) != 0) return nullptr;
      type = typeOfMode(info.mode);
    }
    if (type == DT_LNK) return descendThroughLink(dir, entry, unreached);
    if (type != DT_DIR) break;
    Directory* next = openedBelow(dir, pathIn(dir.path, entry.name), entry.name, unreached);
    // Replaced by a link since it was listed: looked at again.
    if (next != nullptr || (unreached != ELOOP && unreached != ENOTDIR)) return next;
    type = DT_UNKNOWN;
  }
  unreached = ENOTDIR;
  return nullptr;
}

// A part that matched several entries of `dir`: refused where it is not the
// last, or kept for the caller to refuse or list. Picking one of several
// would let whoever can add an entry to the directory choose which job file
// runs.
[[gnu::cold]] void keepAmbiguous(Directory* dir, std::vector<std::string> several, bool last, JobFileRef& ref) {
  if (!last) raise(ErrorCode::BadFileName, Cause::NameAmbiguous, entryList(std::move(several)));
  ref.listed = dir;
  ref.ambiguous = std::move(several);
  ref.path.clear();
}

// One part of the name matched in `dir`, the directory it stands in, which
// becomes the next one (nothing below a missing entry). False once the
// lookup stops: the last part matched several entries.
bool Lookup::matchOne(Directory*& dir, const NamePart& part, bool last, JobFileRef& ref) {
  if (dir == nullptr) {
    append(ref.path, part.written);
    return true;
  }
  PartMatch found = matchPart(dir->fd, dir->path, candidatesIn(*dir, part), part, rules_.runner);
  if (found.count > 1) [[unlikely]] {
    keepAmbiguous(dir, std::move(found.several), last, ref);
    return false;
  }
  const std::string& entry = found.count == 0 ? part.written : found.first->name;
  append(ref.path, entry);
  if (last) {
    ref.listed = dir;
    ref.entry = entry;
    ref.exists = found.count == 1;
    ref.type = found.count == 1 ? found.first->type : 0;
  } else if (found.count == 0) {
    ref.unreached = ENOENT;
    dir = nullptr;
  } else {
    dir = descend(*dir, *found.first, ref.unreached);
  }
  return true;
}

void Lookup::fill(std::string_view name, JobFileRef& ref) {
  DosName& dos = listings_.nameForm();
  fitFileName(name, [this] { return listings_.currentStart(); }, dos);
  ref.path.reserve(dos.full.size() + 16);
  ref.path = dos.hostPath;
  Directory* dir = startDirectory(dos.hostPath);
  for (std::size_t i = 0; i < dos.parts.size(); ++i)
    if (!matchOne(dir, dos.parts[i], i + 1 == dos.parts.size(), ref)) break;
  if (dos.parts.empty()) [[unlikely]] {
    // The name is the current directory or one above it, the root included.
    if (ref.path.empty()) ref.path.push_back('/');
    ref.unreached = EISDIR;
  } else {
    ref.last = dos.parts.back();
  }
  // What the kernel would refuse as too long to look up.
  if (ref.path.size() >= PATH_MAX) raise(ErrorCode::BadFileName, Cause::NameTooLong);
  ref.full = dos.full;
}

// A reference filled in by a lookup that is reset again should the lookup
// fail before it is done.
class FreshOnFailure {
 public:
  explicit FreshOnFailure(JobFileRef& ref) : ref_(ref) {}
  FreshOnFailure(const FreshOnFailure&) = delete;
  FreshOnFailure& operator=(const FreshOnFailure&) = delete;
  ~FreshOnFailure() {
    if (!done_) ref_.reset();
  }
  void done() { done_ = true; }

 private:
  JobFileRef& ref_;
  bool done_ = false;
};

void refuseAmbiguous(const JobFileRef& ref) {
  if (!ref.ambiguous.empty()) raise(ErrorCode::BadFileName, Cause::NameAmbiguous, entryList(ref.ambiguous));
}

}  // namespace

JobFileRef lookUpJobFile(DirectoryListings& listings, const WalkRules& rules, std::string_view name, FileOp op) {
  JobFileRef ref;
  Lookup(listings, rules, op).fill(name, ref);
  return ref;
}

JobFileRef lookUpOneJobFile(DirectoryListings& listings, const WalkRules& rules, std::string_view name, FileOp op) {
  JobFileRef ref = lookUpJobFile(listings, rules, name, op);
  refuseAmbiguous(ref);
  return ref;
}

void lookUpOneJobFile(DirectoryListings& listings, const WalkRules& rules, std::string_view name, JobFileRef& ref) {
  ref.reset();
  FreshOnFailure fresh(ref);
  Lookup(listings, rules, FileOp::OpenReading).fill(name, ref);
  refuseAmbiguous(ref);
  fresh.done();
}

}  // namespace quorvex
