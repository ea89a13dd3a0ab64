/*
 * Checks the rule that decides who besides the runner could change an object on the way to a job
 * file, using facts built in memory, so no real file or user database is read. A helper builds the
 * facts of a harmless object, and small adapters each take such facts by value, alter them and
 * hand them back. The table test feeds the results to exposureOf with a fixed runner. The other
 * tests cover root as runner, the check whether group write matters, and the wording of a finding.
 */
#include "files/trust_rule.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace quorvex {
namespace {

constexpr uid_t kRunner = 1000;
constexpr uid_t kOther = 1001;
constexpr gid_t kPrivate = 1000;  // the runner's own group
constexpr gid_t kStaff = 50;

const host::UserEntry kRunnerEntry{"ann", kPrivate};
// The empty list does not mean an empty group: ann belongs to it through the primary group in her
// user entry.
const host::GroupEntry kAnnGroup{"ann", {}};

// The defaults give an object of the runner in the private group. Only kRunner gets a user entry,
// so owners 0, 1001 and 65534 stand for ids without one. A group other than kPrivate is named
// staff, gids 0 and 5 included.
ObjectFacts facts(PathObject kind, mode_t mode, uid_t owner = kRunner, gid_t group = kPrivate) {
  ObjectFacts f;
  f.kind = kind;
  f.info.mode = mode;
  f.info.owner = owner;
  f.info.group = group;
  f.owner = owner == kRunner ? std::optional(kRunnerEntry) : std::nullopt;
  f.group = group == kPrivate ? std::optional(kAnnGroup) : std::optional(host::GroupEntry{"staff", {}});
  // As the whole databases list the group: its owner alone.
  f.members = host::GroupMembers{true, true, {}, {}, false};
  if (group == kPrivate) f.members->primaryOf.push_back("ann");
  return f;
}

TEST(TrustRule, WhoCouldChangeAnObject) {
  using K = PathObject;
  using E = Exposure;
  // Relies on the group entry being present, which facts always fills in.
  auto withMembers = [](ObjectFacts f, std::vector<std::string> members) {
    f.group->members = std::move(members);
    return f;
  };
  auto withAcl = [](ObjectFacts f) {
    f.accessAcl = true;
    return f;
  };
  // The ids in info and the enumerated members stay, so only the two entries are missing.
  auto withoutEntries = [](ObjectFacts f) {
    f.owner.reset();
    f.group.reset();
    return f;
  };
  // Works only on facts of kRunner, as other owners have no entry to change. The object keeps
  // group 1000 while ann's primary group becomes 7, so the two no longer match.
  auto primaryGroup = [](ObjectFacts f, gid_t gid) {
    f.owner->primaryGroup = gid;
    return f;
  };
  // What only the enumeration of the whole databases shows.
  auto enumerated = [](ObjectFacts f, auto change) {
    // The callbacks take their argument by reference, so the change lands in this copy of the
    // facts.
    change(*f.members);
    return f;
  };
  // Replaces ids, entries and members together so that they agree; kind and mode stay as given.
  auto rootsGroup = [](ObjectFacts f) {
    f.info.owner = 0;
    f.info.group = 0;
    f.owner = host::UserEntry{"root", 0};
    f.group = host::GroupEntry{"root", {}};
    f.members = host::GroupMembers{true, true, {"root"}, {}, false};
    return f;
  };
  struct Case {
    const char* what;
    ObjectFacts facts;
    // A row expects one value even where several bits are set: 0777 has both group write (020) and
    // others write (002) and expects OthersCanWrite. Ownership comes first, as another user's
    // terminal with 0620 expects OwnedByOther. The sticky bit (01000) turns root's 0777 directory
    // to None, but not another user's.
    Exposure exposure;
  } cases[] = {
      {"the runner's file", facts(K::JobFile, S_IFREG | 0644), E::None},
      {"the runner's private file", facts(K::JobFile, S_IFREG | 0600), E::None},
      {"root's file", facts(K::JobFile, S_IFREG | 0644, 0, 0), E::None},
      {"another user's file", facts(K::JobFile, S_IFREG | 0600, kOther), E::OwnedByOther},
      {"the overflow id's file", facts(K::JobFile, S_IFREG | 0600, 65534), E::OwnedByOther},
      {"writable by others", facts(K::JobFile, S_IFREG | 0602), E::OthersCanWrite},
      {"a FIFO writable by others", facts(K::JobFile, S_IFIFO | 0666), E::OthersCanWrite},
      {"writable by the private group", facts(K::JobFile, S_IFREG | 0664), E::None},
      {"the private group with the owner as member", withMembers(facts(K::JobFile, S_IFREG | 0664), {"ann"}), E::None},
      {"the private group with another member", withMembers(facts(K::JobFile, S_IFREG | 0664), {"ann", "bob"}), E::GroupCanWrite},
      {"the private group under an ACL", withAcl(facts(K::JobFile, S_IFREG | 0664)), E::GroupCanWrite},
      {"an ACL without group write", withAcl(facts(K::JobFile, S_IFREG | 0644)), E::None},
      {"a group that is not the owner's primary", primaryGroup(facts(K::JobFile, S_IFREG | 0664), 7), E::GroupCanWrite},
      {"writable by another group", facts(K::JobFile, S_IFREG | 0664, kRunner, kStaff), E::GroupCanWrite},
      {"group write, ids without entries", withoutEntries(facts(K::JobFile, S_IFREG | 0664)), E::GroupCanWrite},
      {"the private group is another user's primary group too",
       enumerated(facts(K::JobFile, S_IFREG | 0664), [](auto& m) { m.primaryOf.push_back("bob"); }), E::GroupCanWrite},
      {"a second group entry with the id lists another member",
       enumerated(facts(K::JobFile, S_IFREG | 0664), [](auto& m) { m.named.push_back("bob"); }), E::GroupCanWrite},
      {"the shadow group file names the owner alone",
       enumerated(facts(K::JobFile, S_IFREG | 0664), [](auto& m) { m.named.push_back("ann"); }), E::None},
      {"the group has a password",
       enumerated(facts(K::JobFile, S_IFREG | 0664), [](auto& m) { m.password = true; }), E::GroupCanWrite},
      {"the enumeration does not list the owner",
       enumerated(facts(K::JobFile, S_IFREG | 0664), [](auto& m) { m.userListed = false; }), E::GroupCanWrite},
      {"the enumeration does not list the group",
       enumerated(facts(K::JobFile, S_IFREG | 0664), [](auto& m) { m.groupListed = false; }), E::GroupCanWrite},
      {"root's group, even with root alone in it", rootsGroup(facts(K::JobFile, S_IFREG | 0664)), E::GroupCanWrite},
      {"a directory of root's group", rootsGroup(facts(K::Directory, S_IFDIR | 0775)), E::GroupCanWrite},
      {"a terminal anyone can write", facts(K::JobFile, S_IFCHR | 0666, 0, 5), E::None},
      {"another user's terminal", facts(K::JobFile, S_IFCHR | 0620, kOther, 5), E::OwnedByOther},
      {"the runner's directory", facts(K::Directory, S_IFDIR | 0755), E::None},
      {"a directory anyone can write", facts(K::Directory, S_IFDIR | 0777, 0, 0), E::OthersCanWrite},
      {"a sticky directory anyone can write", facts(K::Directory, S_IFDIR | 01777, 0, 0), E::None},
      {"root:staff 2775", facts(K::Directory, S_IFDIR | 02775, 0, kStaff), E::GroupCanWrite},
      {"a sticky directory of another user", facts(K::Directory, S_IFDIR | 01777, kOther), E::OwnedByOther},
      {"a directory of the private group", facts(K::Directory, S_IFDIR | 0775), E::None},
      {"another user's directory", facts(K::Directory, S_IFDIR | 0755, kOther), E::OwnedByOther},
      {"the runner's link", facts(K::Link, S_IFLNK | 0777), E::None},
      {"another user's link", facts(K::Link, S_IFLNK | 0777, kOther), E::OwnedByOther},
  };
  for (const auto& c : cases) EXPECT_EQ(exposureOf(c.facts, kRunner), c.exposure) << c.what;
}

TEST(TrustRule, RootRunsTrustRootAndNoOneElse) {
  EXPECT_EQ(exposureOf(facts(PathObject::JobFile, S_IFREG | 0644, 0, 0), 0), Exposure::None);
  // The same owner passes in the table above, where the runner is 1000.
  EXPECT_EQ(exposureOf(facts(PathObject::JobFile, S_IFREG | 0600), 0), Exposure::OwnedByOther);
}

// The question takes only kind and mode, so it can be asked before any entry is looked up. The
// last three modes all have the group write bit set and still expect false: a character device, a
// sticky directory and a link.
TEST(TrustRule, LookUpsOnlyWhereGroupWriteDecides) {
  EXPECT_TRUE(groupWriteMatters(PathObject::JobFile, {.mode = S_IFREG | 0664}));
  EXPECT_FALSE(groupWriteMatters(PathObject::JobFile, {.mode = S_IFREG | 0644}));
  EXPECT_FALSE(groupWriteMatters(PathObject::JobFile, {.mode = S_IFCHR | 0666}));
  EXPECT_FALSE(groupWriteMatters(PathObject::Directory, {.mode = S_IFDIR | 01775}));
  EXPECT_FALSE(groupWriteMatters(PathObject::Link, {.mode = S_IFLNK | 0777}));
}

TEST(TrustRule, DescriptionNamesWho) {
  ObjectFacts f = facts(PathObject::JobFile, S_IFREG | 0664, kRunner, kStaff);
  EXPECT_EQ(describeExposure(Exposure::GroupCanWrite, f), "writable by group 50 (staff)");
  f = facts(PathObject::JobFile, S_IFREG | 0664);
  // ann is in primaryOf as well, yet the text names only qvzero, the member who is not the owner.
  f.members->primaryOf.push_back("qvzero");
  EXPECT_EQ(describeExposure(Exposure::GroupCanWrite, f), "writable by group 1000 (ann), which qvzero is in");
  // Leaves ann alone in the group again, so the password is the only reason left to report.
  f.members->primaryOf.pop_back();
  f.members->password = true;
  EXPECT_EQ(describeExposure(Exposure::GroupCanWrite, f),
            "writable by group 1000 (ann), which has a password that lets anyone in");
  f = facts(PathObject::JobFile, S_IFREG | 0644, kOther);
  EXPECT_EQ(describeExposure(Exposure::OwnedByOther, f), "owned by user 1001");
  // The facts still hold mode 0644: the wording follows the exposure passed in, not the mode.
  EXPECT_EQ(describeExposure(Exposure::OthersCanWrite, f), "writable by every user");
}

}  // namespace
}  // namespace quorvex
