// host::Fd closes its descriptor once, and never one it no longer owns.
#include "host/fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace quorvex {
namespace {

bool isOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

TEST(Fd, MovedDescriptorIsClosedOnceByItsLastOwner) {
  host::Fd first(open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int number = first.get();
  ASSERT_GE(number, 0);
  host::Fd second = std::move(first);
  EXPECT_FALSE(first.isOpen());
  EXPECT_EQ(second.get(), number);
  EXPECT_EQ(second.close(), 0);
  EXPECT_FALSE(isOpen(number));
  // The number is free again and goes to the next open; neither old owner
  // may close it.
  const int reused = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(reused, number);
  EXPECT_EQ(second.close(), 0);
  first.reset();
  EXPECT_TRUE(isOpen(reused));
  {
    host::Fd third(reused);
  }
  EXPECT_FALSE(isOpen(reused));
}

}  // namespace
}  // namespace quorvex
