#include <gtest/gtest.h>

#include "support/harness.h"

namespace {

using qtest::runQuorvex;

TEST(Usage, BuildsAndStarts) {
  auto r = runQuorvex({});
  EXPECT_EQ(r.status, 0);
}

}  // namespace
