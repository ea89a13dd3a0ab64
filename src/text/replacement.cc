#include "text/replacement.h"

#include <errno.h>

#include "host/signals.h"

namespace quorvex {

void sweepStaleTemps(const std::string& target, uid_t owner) {
  host::Fd dir;
  if (host::openDirectory(host::parentOf(target), dir) == 0)
    host::removeStaleTemps(dir, host::baseNameOf(target), owner);
}

int rewriteInPlace(int fd, std::string_view content) {
  int err = host::reserveSpace(fd, content.size());
  if (err == 0) err = host::writeFromStart(fd, content);
  if (err == 0) err = host::truncateFile(fd, content.size());
  if (err == 0) err = host::syncFile(fd);
  return err;
}

int Replacement::create(const std::string& target) {
  target_ = target;
  int err = host::openDirectory(host::parentOf(target), dir_);
  if (err == 0) err = host::createTemp(dir_, host::baseNameOf(target), file_, name_);
  if (err != 0) return err;
  const std::string path = host::parentOf(target) + "/" + name_;
  host::setPendingTempFile(path.c_str());
  return 0;
}

int Replacement::takeOwnershipOf(const host::FileInfo& replaced) {
  return host::copyOwnership(file_.get(), replaced);
}

int Replacement::takeNewFileMode() { return host::modeForNewFile(file_.get()); }

int Replacement::write(std::string_view bytes) { return host::writeChecked(file_.get(), bytes); }

int Replacement::commit(std::string_view content, int inPlace) {
  int err = host::syncFile(file_.get());
  if (err == 0) err = host::renameIn(dir_, name_, host::baseNameOf(target_));
  if ((err == EPERM || err == EACCES) && inPlace >= 0) {
    // The directory takes new files but will not let this one be replaced:
    // the job file itself is writable, so it is rewritten in place.
    abandon();
    return rewriteInPlace(inPlace, content);
  }
  if (err != 0) return err;
  name_.clear();
  host::setPendingTempFile(nullptr);
  file_.reset();
  return host::syncDirectory(dir_);
}

void Replacement::abandon() {
  file_.reset();
  if (name_.empty()) return;
  host::removeIn(dir_, name_);
  name_.clear();
  host::setPendingTempFile(nullptr);
}

}  // namespace quorvex
