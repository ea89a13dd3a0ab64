// The walk's rule for following a symbolic link, on made-up facts: the
// kernel's fs.protected_symlinks rule, which the walk keeps itself.
#include "files/path_walk.h"

#include <errno.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace quorvex {
namespace {

host::FileInfo owned(mode_t mode, uid_t owner) {
  host::FileInfo info;
  info.mode = mode;
  info.owner = owner;
  return info;
}

TEST(PathWalk, LinkIsNotFollowedWhereProtectedSymlinksForbidsIt) {
  constexpr uid_t kRunner = 1000, kDirOwner = 1002, kOther = 1001;
  struct Case {
    const char* what;
    mode_t dir;    // the directory that holds the link
    uid_t link;    // the link's owner
    bool protect;  // fs.protected_symlinks
    int result;
  } cases[] = {
      {"another user's link in a sticky directory every user can write", S_IFDIR | 01777, kOther, true, EACCES},
      {"the same with the protection off", S_IFDIR | 01777, kOther, false, 0},
      {"the runner's own link there", S_IFDIR | 01777, kRunner, true, 0},
      {"a link of the directory's owner there", S_IFDIR | 01777, kDirOwner, true, 0},
      // Both conditions are needed: sticky, and writable by every user.
      {"a sticky directory only its group can write", S_IFDIR | 01775, kOther, true, 0},
      {"a sticky directory no one else can write", S_IFDIR | 01755, kOther, true, 0},
      {"a directory every user can write, not sticky", S_IFDIR | 0777, kOther, true, 0},
      {"an ordinary directory", S_IFDIR | 0755, kOther, true, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mayFollowLink(owned(c.dir, kDirOwner), owned(S_IFLNK | 0777, c.link), kRunner, c.protect), c.result)
        << c.what;
  // Root as the runner is held to the rule too, as the kernel holds it.
  EXPECT_EQ(mayFollowLink(owned(S_IFDIR | 01777, 0), owned(S_IFLNK | 0777, kOther), 0, true), EACCES);
  EXPECT_EQ(mayFollowLink(owned(S_IFDIR | 01777, kDirOwner), owned(S_IFLNK | 0777, 0), 0, true), 0);
}

}  // namespace
}  // namespace quorvex
