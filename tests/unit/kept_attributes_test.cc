// Which attributes of a job file its new file takes: a table of names.
#include "files/kept_attributes.h"

#include <gtest/gtest.h>

namespace quorvex {
namespace {

TEST(KeptAttributes, EachAttributeNameHasItsFate) {
  using F = AttributeFate;
  // Near misses guard the matching. The dot belongs to the prefix, so "user." is copied while
  // "user" and "users.x" are left, and SMACK64 has to match as a whole name, so SMACK64EXEC is
  // left. Of the two POSIX ACL names only the access one is taken.
  const struct {
    const char* name;
    AttributeFate fate;
  } cases[] = {
      {"system.posix_acl_access", F::AccessAcl},
      {"user.origin", F::Copied},
      {"user.", F::Copied},
      {"security.selinux", F::Label},
      {"security.SMACK64", F::Label},
      {"security.SMACK64EXEC", F::Left},
      {"security.ima", F::Left},
      {"security.evm", F::Left},
      {"security.capability", F::Left},
      {"trusted.overlay.opaque", F::Left},
      {"system.posix_acl_default", F::Left},
      {"system.nfs4_acl", F::Uncopiable},
      {"system.nfs4_dacl", F::Uncopiable},
      {"system.cifs_acl", F::Uncopiable},
      {"users.x", F::Left},
      {"user", F::Left},
  };
  for (const auto& c : cases) EXPECT_EQ(attributeFate(c.name), c.fate) << c.name;
}

}  // namespace
}  // namespace quorvex
