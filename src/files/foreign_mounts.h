// Foreign mounts: the mount points of file systems that someone other than
// the runner and root controls. A FUSE file system that another user
// mounted says through its daemon what every file there is (owner and mode
// included) and can keep any call into it waiting for ever; a mount that a
// user helper made for a user (removable media, a loop image) holds files
// whose owners that user chose. A job file's path never enters one: the
// mount view (mount_view.h) asks here what the kernel's table holds.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

struct ForeignMount {
  std::uint64_t id = 0;  // as the kernel's table numbers it
  std::string point;
  std::string owner;  // the words for who controls it: "a FUSE file system of user 1001 (bob)"
};

// The mounts of the kernel's table (the text of a mountinfo file) that
// someone other than `runner` and root controls: a FUSE mount (type fuse,
// fuse.* or fuseblk) whose user_id= is neither, and a mount that the
// helper's notes (the text of a utab file, empty when there is none) say
// uhelper=udisks2 of. `nameOf` gives a user's name where it has one. Pure.
std::vector<ForeignMount> foreignMountsIn(std::string_view mountinfo, std::string_view helperNotes, uid_t runner,
                                          std::string (*nameOf)(uid_t));

}  // namespace quorvex
