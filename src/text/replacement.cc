#include "text/replacement.h"

#include <errno.h>

#include "host/signals.h"

namespace quorvex {

int rewriteInPlace(int fd, std::string_view content) {
  int err = host::reserveSpace(fd, content.size());
  if (err != 0) return err;
  {
    // A break signal between the write and the cut would leave the new
    // lines followed by the old file's tail. (Not across the flush, which
    // may hang.)
    host::BlockedSignals blocked;
    err = host::writeFromStart(fd, content);
    if (err == 0) err = host::truncateFile(fd, content.size());
  }
  return err != 0 ? err : host::syncFile(fd);
}

int Replacement::create(host::Fd dir, const std::string& dirPath, const std::string& base) {
  dir_ = std::move(dir);
  base_ = base;
  // A break signal between the create and the registration would leave the
  // temporary file behind.
  host::BlockedSignals blocked;
  const int err = host::createTemp(dir_, base, file_, name_);
  if (err != 0) return err;
  const std::string path = dirPath + "/" + name_;
  host::setPendingTempFile(path.c_str());
  return 0;
}

int Replacement::takeOwnershipOf(const host::FileInfo& replaced, bool& kept) {
  bool both = false;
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
  int err = host::syncFile(file_.get());
  if (err == 0) err = file_.close();
  if (err != 0) return err;
  err = host::renameIn(dir_, name_, base_);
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
  host::setPendingTempFile(nullptr);
  // The new file is in place now; should the directory not reach the disk,
  // the next flush of the file system takes it.
  (void)host::syncDirectory(dir_);
  return 0;
}

void Replacement::abandon() {
  file_.reset();
  if (name_.empty()) return;
  host::removeIn(dir_, name_);
  name_.clear();
  host::setPendingTempFile(nullptr);
}

}  // namespace quorvex
