#include "files/replacement.h"

#include <errno.h>
#include <sys/stat.h>

#include "files/kept_attributes.h"
#include "files/pause_points.h"
#include "host/attributes.h"
#include "host/signals.h"

namespace quorvex {

namespace {

// The set-user-ID and set-group-ID bits, which the kernel clears when a
// process without the right to keep them writes to the file.
constexpr mode_t kSetIdBits = S_ISUID | S_ISGID;

}  // namespace

int rewriteInPlace(int fd, std::string_view content) {
  host::FileInfo before;
  int err = host::statFd(fd, before);
  if (err == 0) err = host::reserveSpace(fd, content.size());
  if (err != 0) return err;
  {
    // A break signal between the write and the cut would leave the new
    // lines followed by the old file's tail. (Not across the flush, which
    // may hang.)
    host::BlockedSignals blocked;
    err = host::writeFromStart(fd, content);
    if (err == 0) err = host::truncateFile(fd, content.size());
  }
  // The job file keeps every bit of its mode.
  if (err == 0 && (before.mode & kSetIdBits) != 0) err = host::setMode(fd, before.mode);
  return err != 0 ? err : host::syncFile(fd);
}

int Replacement::create(host::Fd dir, const std::string& base, bool nothingThere) {
  dir_ = std::move(dir);
  base_ = base;
  nothingThere_ = nothingThere;
  // A break signal between the create and the registration would leave the
  // temporary file behind.
  host::BlockedSignals blocked;
  const int err = host::createTemp(dir_, base, names_, file_, name_);
  if (err != 0) return err;
  host::setPendingTempFile(dir_.get(), name_.c_str());
  return 0;
}

int Replacement::takeOwnershipOf(const host::FileInfo& replaced, int source, bool& kept) {
  const KeptAttributes attributes = keptAttributesOf(source);
  // The group class's bits are the ACL's mask once it has one: off until
  // the job file's ACL stands, and for good where it cannot.
  host::FileInfo withheld = replaced;
  if (attributes.accessAcl || !attributes.accessKnown) withheld.mode &= ~static_cast<mode_t>(S_IRWXG);
  // An ACL the temporary file inherited from its directory's default goes
  // first: a mode set over it would open its mask to every user it names.
  int err = host::removeAttribute(file_.get(), host::kAccessAcl);
  if (err == 0) err = takeOwnerAndMode(withheld, kept);
  if (err != 0) return err;
  bool given = attributes.accessKnown;
  // Set after the mode, it makes the group bits its mask again.
  if (attributes.accessAcl) given = host::writeAttribute(file_.get(), host::kAccessAcl, *attributes.accessAcl) == 0;
  // The set-id bits come again after the content, with the group bits of
  // the ACL's mask where it stands.
  if (setIdMode_ != 0) setIdMode_ = given ? replaced.mode : withheld.mode;
  if (!giveAttributes(file_.get(), attributes) || !attributes.complete) given = false;
  kept = kept && given;
  return 0;
}

int Replacement::takeOwnerAndMode(const host::FileInfo& replaced, bool& kept) {
  bool both = false;
  // Written again after the content, which may clear them.
  if ((replaced.mode & kSetIdBits) != 0) setIdMode_ = replaced.mode;
  int err = host::copyOwnership(file_.get(), replaced, both);
  kept = err == 0 && both;
  if (err != 0 || both) return err;
  // Only part of it may have been taken: what the file has now.
  host::FileInfo now;
  err = host::statFd(file_.get(), now);
  kept = err == 0 && now.owner == replaced.owner && now.group == replaced.group;
  return err;
}

int Replacement::takeNewFileMode() { return host::modeForNewFile(file_.get()); }

int Replacement::write(std::string_view bytes) { return host::writeChecked(file_.get(), bytes); }

int Replacement::commit() {
  int err = setIdMode_ != 0 ? host::setMode(file_.get(), setIdMode_) : 0;
  if (err == 0) err = host::syncFile(file_.get());
  if (err == 0) err = file_.close();
  if (err != 0) return err;
  pauseAt(PausePoint::BeforeRename);
  err = putInPlace();
  if (err == EPERM || err == EACCES || err == EISDIR || err == ENOTEMPTY || err == EEXIST || err == EBUSY) {
    // The directory takes new files but will not let what stands at the
    // name be replaced (another user's file in a sticky directory, a
    // directory put there meanwhile, a mount point).
    abandon();
    renameRefused_ = true;
    return err;
  }
  if (err != 0) return err;
  name_.clear();
  host::setPendingTempFile(-1, nullptr);
  // The new file is in place now; should the directory not reach the disk,
  // the next flush of the file system takes it.
  (void)host::syncDirectory(dir_);
  return 0;
}

int Replacement::putInPlace() {
  if (!nothingThere_) return host::renameIn(dir_, name_, base_);
  int err = host::renameNoReplaceIn(dir_, name_, base_);
  if (err != EINVAL) return err;
  // No flags taken (NFS, FUSE daemons without them): a second name, made
  // only where none stands, then the temporary one removed.
  err = host::linkIn(dir_, name_, base_);
  // A link refused is no refusal of the directory's to replace what stands
  // at the name (a file system without hard links): a failure of its own.
  if (err == EPERM || err == EACCES) return ENOTSUP;
  if (err != 0) return err;
  host::removeIn(dir_, name_);
  return 0;
}

void Replacement::abandon() {
  file_.reset();
  if (name_.empty()) return;
  host::removeIn(dir_, name_);
  name_.clear();
  host::setPendingTempFile(-1, nullptr);
}

}  // namespace quorvex
