// The kernel's table of locks, read for the holders of a file's lock, and
// the mount tables that give a file system's own device.
#include "host/lock_table.h"

#include <gtest/gtest.h>

namespace quorvex::host {
namespace {

using Holders = std::vector<long>;

// In each row the process comes before device and inode; the device's two parts are hexadecimal
// and the inode is decimal, so fe:00:42 matches 0xfe, 0, 42. The inode must match whole: 420 is no
// match for 42.
TEST(LockTable, HoldersOfWholeFileLocksOnTheFile) {
  const char* table =
      "1: POSIX  ADVISORY  WRITE 111 fe:00:42 0 EOF\n"
      "2: FLOCK  ADVISORY  WRITE 222 fe:01:42 0 EOF\n"
      "3: FLOCK  ADVISORY  READ 333 fe:00:420 0 EOF\n"
      "4: FLOCK  ADVISORY  WRITE 444 fe:00:42 0 EOF\n"
      "4: -> FLOCK  ADVISORY  WRITE 555 fe:00:42 0 EOF\n"
      "5: OFDLCK ADVISORY  READ -1 08:11:7 0 EOF\n"
      "6: FLOCK  ADVISORY  WRITE 0 08:11:9 0 EOF\n"
      "7: FLOCK  ADVISORY  WRITE -1 103:2:9 0 EOF\n"
      "8: FLOCK  ADVISORY  READ 888 fe:00:42 0 EOF";
  // 444 and 888 remain: 222 is on another device, 333 on another inode, and the arrow marks 555 as
  // waiting. The last row counts without a line end.
  EXPECT_EQ(wholeFileLockHoldersIn(table, 0xfe, 0, 42), (Holders{444, 888}));  // no POSIX lock, no waiter
  EXPECT_EQ(wholeFileLockHoldersIn(table, 0xfe, 1, 42), (Holders{222}));
  EXPECT_EQ(wholeFileLockHoldersIn(table, 0xfe, 0, 420), (Holders{333}));
  EXPECT_EQ(wholeFileLockHoldersIn(table, 0x08, 0x11, 7), Holders{});  // an OFD lock is no flock
  // Process numbers 0 and -1 both come out as 0, so an empty list still means that nobody holds
  // the lock.
  EXPECT_EQ(wholeFileLockHoldersIn(table, 0x08, 0x11, 9), (Holders{0}));  // held, no process named
  EXPECT_EQ(wholeFileLockHoldersIn(table, 0x103, 2, 9), (Holders{0}));
  EXPECT_EQ(wholeFileLockHoldersIn(table, 0xfe, 0, 43), Holders{});
  EXPECT_EQ(wholeFileLockHoldersIn("", 0xfe, 0, 42), Holders{});
  EXPECT_EQ(wholeFileLockHoldersIn("garbage\n1: FLOCK x\n: FLOCK A W 9 fe:00\n", 0xfe, 0, 42), Holders{});
}

TEST(LockTable, FileSystemDeviceOfADescriptorsMount) {
  EXPECT_EQ(mountIdIn("pos:\t0\nflags:\t0100000\nmnt_id:\t68\nino:\t257\n"), 68u);
  EXPECT_EQ(mountIdIn("pos:\t0\n"), std::nullopt);
  EXPECT_EQ(mountIdIn("mnt_id:\tx\n"), std::nullopt);
  const char* mountinfo =
      "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
      "68 47 0:41 / /mnt rw,relatime - btrfs /dev/loop0 rw,subvolid=5,subvol=/\n"
      "70 47 259:3 / /home rw - ext4 /dev/nvme0n1p3 rw\n";
  // The mount number is the first field and the device the third, in decimal here, unlike in the
  // table of locks.
  EXPECT_EQ(mountDeviceIn(mountinfo, 68), (std::pair<unsigned, unsigned>{0, 41}));
  EXPECT_EQ(mountDeviceIn(mountinfo, 70), (std::pair<unsigned, unsigned>{259, 3}));
  EXPECT_EQ(mountDeviceIn(mountinfo, 7), std::nullopt);
  EXPECT_EQ(mountDeviceIn("68 47 041 / /mnt\n", 68), std::nullopt);
}

}  // namespace
}  // namespace quorvex::host
