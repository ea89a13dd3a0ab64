// Mount view: which mount an object that a walk holds is on, and whether
// someone other than the runner and root controls it (foreign_mounts.h).
// The object is asked for its mount (statx, which reaches no FUSE daemon)
// right after it is held and before anything else is done with it, so a
// mount made at any moment of the run is seen: the kernel's table is kept
// open for the run and read again whenever the kernel says it changed.
// Where the kernel numbers mounts with ids it never gives again, what was
// found of each mount is kept; the ids of the table are reused at once
// (three tmpfs mounts one after another can all be 72), so an answer by
// those holds only for as long as the object is held.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/foreign_mounts.h"
#include "host/fd.h"
#include "host/files.h"

namespace quorvex {

class MountView {
 public:
  // `block`: the run's read block, which the table is read through.
  MountView(uid_t runner, host::ReadBlock& block) : runner_(runner), block_(block) {}
  MountView(const MountView&) = delete;
  MountView& operator=(const MountView&) = delete;

  // The words that refuse the object held by `object`, which statFd says
  // `info` of, met at the absolute path `shown`, because it is on a mount
  // that someone other than the runner and root controls, or on one that
  // cannot be told; nothing when it is not. When the kernel's table cannot
  // be read, every object is refused: what cannot be seen cannot be ruled
  // out.
  std::optional<std::string> refusing(const host::Fd& object, const host::FileInfo& info, std::string_view shown);

  // The words for an object whose file system will not even say what it is
  // (statFd: EACCES): a FUSE file system of another user that lets no one
  // else in, root included.
  static std::string shutOut(std::string_view shown);

 private:
  // What was found of a mount known by an id that is never given again.
  struct Known {
    std::uint64_t unique;
    std::optional<std::string> refusal;
  };

  // The mount of the root or of the current directory the run started in,
  // asked when first needed (the run never changes either).
  struct StartMount {
    bool asked = false;
    bool known = false;
    host::FileInfo info;  // its mount
    std::uint64_t plain = 0;
  };

  int load();
  int refresh();
  std::optional<std::string> judge(std::uint64_t plainId, const host::FileInfo& info, std::string_view shown);
  bool isStartMount(const host::FileInfo& info, std::uint64_t plainId);

  uid_t runner_;
  host::ReadBlock& block_;
  bool loaded_ = false;
  int error_ = 0;
  host::Fd table_;
  std::string text_;
  std::vector<ForeignMount> foreign_;
  std::vector<Known> known_;
  // The mounts of the root and the current directory, which the table
  // leaves out in a chroot (it shows only what is reachable from the root):
  // the ones the run was started in, not mounts a walk came upon.
  StartMount root_;
  StartMount current_;
};

}  // namespace quorvex
