// The kernel's table of locks, read for the holder of a file's lock.
#include "host/lock_table.h"

#include <gtest/gtest.h>

namespace quorvex::host {
namespace {

TEST(LockTable, HolderOfAWholeFileLockOnTheFile) {
  const char* table =
      "1: POSIX  ADVISORY  WRITE 111 fe:00:42 0 EOF\n"
      "2: FLOCK  ADVISORY  WRITE 222 fe:01:42 0 EOF\n"
      "3: FLOCK  ADVISORY  READ 333 fe:00:420 0 EOF\n"
      "4: FLOCK  ADVISORY  WRITE 444 fe:00:42 0 EOF\n"
      "4: -> FLOCK  ADVISORY  WRITE 555 fe:00:42 0 EOF\n"
      "5: OFDLCK ADVISORY  READ -1 08:11:7 0 EOF\n"
      "6: FLOCK  ADVISORY  WRITE 0 08:11:9 0 EOF\n"
      "7: FLOCK  ADVISORY  WRITE -1 103:2:9 0 EOF";
  EXPECT_EQ(wholeFileLockHolderIn(table, 0xfe, 0, 42), 444);  // not the POSIX lock, not the waiter
  EXPECT_EQ(wholeFileLockHolderIn(table, 0xfe, 1, 42), 222);
  EXPECT_EQ(wholeFileLockHolderIn(table, 0xfe, 0, 420), 333);
  EXPECT_EQ(wholeFileLockHolderIn(table, 0x08, 0x11, 7), std::nullopt);  // an OFD lock is no flock
  EXPECT_EQ(wholeFileLockHolderIn(table, 0x08, 0x11, 9), 0);             // held, no process named
  EXPECT_EQ(wholeFileLockHolderIn(table, 0x103, 2, 9), 0);
  EXPECT_EQ(wholeFileLockHolderIn(table, 0xfe, 0, 43), std::nullopt);
  EXPECT_EQ(wholeFileLockHolderIn("", 0xfe, 0, 42), std::nullopt);
  EXPECT_EQ(wholeFileLockHolderIn("garbage\n1: FLOCK x\n: FLOCK A W 9 fe:00\n", 0xfe, 0, 42), std::nullopt);
}

}  // namespace
}  // namespace quorvex::host
