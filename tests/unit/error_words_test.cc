// The host's words for an errno: the C library's where it has them, the
// number where it has none (from 134 up, though the kernel passes on
// errnos to 511 from a file system).
#include "host/error_words.h"

#include <errno.h>
#include <gtest/gtest.h>

namespace {

using quorvex::host::errorWords;

TEST(ErrorWords, NamedErrnosHaveTheLibrarysWordsTheOthersTheirNumber) {
  EXPECT_EQ(errorWords(EIO), "Input/output error");
  EXPECT_EQ(errorWords(EHWPOISON), "Memory page has hardware error");
  for (int err : {134, 200, 511, 4096, -1}) EXPECT_EQ(errorWords(err), "error " + std::to_string(err));
}

}  // namespace
