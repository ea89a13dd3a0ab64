#include "files/foreign_mounts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvex {
namespace {

std::string nameOf(uid_t uid) { return uid == 1001 ? "bob" : ""; }

std::vector<std::string> points(const std::vector<ForeignMount>& mounts) {
  std::vector<std::string> out;
  for (const auto& m : mounts) out.push_back(m.point + " | " + m.owner);
  return out;
}

TEST(ForeignMounts, OnlyMountsOfOtherUsersCount) {
  const std::string mountinfo =
      "26 32 0:24 / /proc rw,relatime shared:12 - proc proc rw\n"
      "32 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
      // Another user's FUSE mounts, one under a name with an escaped blank.
      "40 32 0:50 / /home/bob/mnt rw,nosuid,nodev - fuse.sshfs host: rw,user_id=1001,group_id=1001\n"
      "41 32 0:51 / /media/my\\040disk rw - fuseblk /dev/sdb1 rw,user_id=1002,group_id=1002\n"
      // The runner's own and root's are not foreign.
      "42 32 0:52 / /home/me/mnt rw - fuse /dev/fuse rw,user_id=1000,group_id=1000\n"
      "43 32 0:53 / /srv/root rw - fuse.x x rw,user_id=0,group_id=0\n"
      // No user at all: no one's we know.
      "44 32 0:54 / /srv/nobody rw - fuse x rw\n"
      // A user beyond every uid (2^32: 0 when cut to 32 bits) is no one's.
      "47 32 0:56 / /srv/wide rw - fuse x rw,user_id=4294967296\n"
      // A mount a helper made for a user, and one its note outlived.
      "45 32 8:17 / /media/usb rw,nosuid - vfat /dev/sdb1 rw\n"
      // Lines that cannot be read are left out.
      "garbage\n"
      "46 32 0:55 / /srv/cut rw - \n";
  const std::string utab =
      "SRC=/dev/sdb1 TARGET=/media/usb ROOT=/ ATTRS=uhelper=udisks2\n"
      "SRC=/dev/sdc1 TARGET=/media/gone ROOT=/ ATTRS=uhelper=udisks2\n"
      "TARGET=/home/me/mnt OPTS=uhelper=other\n";
  EXPECT_EQ(points(foreignMountsIn(mountinfo, utab, 1000, nameOf)),
            (std::vector<std::string>{"/home/bob/mnt | a FUSE file system of user 1001 (bob)",
                                      "/media/my disk | a FUSE file system of user 1002",
                                      "/srv/nobody | a FUSE file system of an unknown user",
                                      "/srv/wide | a FUSE file system of an unknown user",
                                      "/media/usb | a file system that udisks2 mounted for a user"}));
  // Root's run: a mount of root's is its own.
  EXPECT_EQ(foreignMountsIn("43 32 0:53 / /srv/root rw - fuse.x x rw,user_id=0\n", "", 0, nameOf).size(), 0u);
  EXPECT_TRUE(foreignMountsIn("", "", 1000, nameOf).empty());
}

}  // namespace
}  // namespace quorvex
