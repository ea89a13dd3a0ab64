#include "files/trust_rule.h"

#include <sys/stat.h>

namespace quorvex {

namespace {

constexpr uid_t kRoot = 0;
constexpr gid_t kRootGroup = 0;

bool trustedOwner(uid_t owner, uid_t runner) { return owner == runner || owner == kRoot; }

// A character device's permission bits say nothing about who controls what
// is read from it; a link's say nothing at all.
bool modeCounts(PathObject kind, const host::FileInfo& info) {
  if (kind == PathObject::Link) return false;
  if (kind == PathObject::JobFile && S_ISCHR(info.mode)) return false;
  // In a sticky directory only an entry's owner (and the directory's) can
  // rename or remove it, so others may well add entries of their own.
  if (kind == PathObject::Directory && (info.mode & S_ISVTX) != 0) return false;
  return true;
}

}  // namespace

bool groupWriteMatters(PathObject kind, const host::FileInfo& info) {
  return modeCounts(kind, info) && (info.mode & S_IWGRP) != 0;
}

namespace {

// The first user other than the owner that the group's entries make a
// member, if any.
const std::string* otherMember(const ObjectFacts& facts) {
  const std::string& owner = facts.owner->name;
  for (const auto& member : facts.group->members)
    if (member != owner) return &member;
  if (!facts.members) return nullptr;
  for (const auto& user : facts.members->primaryOf)
    if (user != owner) return &user;
  for (const auto& member : facts.members->named)
    if (member != owner) return &member;
  return nullptr;
}

}  // namespace

bool isPrivateGroup(const ObjectFacts& facts) {
  if (facts.info.group == kRootGroup) return false;
  if (!facts.owner || !facts.group || !facts.members || facts.accessAcl) return false;
  if (facts.group->name != facts.owner->name) return false;
  if (facts.owner->primaryGroup != facts.info.group) return false;
  const host::GroupMembers& members = *facts.members;
  if (!members.userListed || !members.groupListed || members.password) return false;
  return otherMember(facts) == nullptr;
}

Exposure exposureOf(const ObjectFacts& facts, uid_t runner) {
  if (!trustedOwner(facts.info.owner, runner)) return Exposure::OwnedByOther;
  if (!modeCounts(facts.kind, facts.info)) return Exposure::None;
  if ((facts.info.mode & S_IWOTH) != 0) return Exposure::OthersCanWrite;
  if ((facts.info.mode & S_IWGRP) != 0 && !isPrivateGroup(facts)) return Exposure::GroupCanWrite;
  return Exposure::None;
}

namespace {

// What makes a group that others could be in more than its owner's own.
std::string whyNotPrivate(const ObjectFacts& facts) {
  if (facts.accessAcl) return " and the users and groups of its ACL";
  if (facts.info.group == kRootGroup) return "";
  if (!facts.owner || !facts.group) return "";
  if (const std::string* other = otherMember(facts)) return ", which " + *other + " is in";
  if (facts.members && facts.members->password) return ", which has a password that lets anyone in";
  if (facts.members && (!facts.members->userListed || !facts.members->groupListed))
    return ", whose members cannot be listed";
  return "";
}

}  // namespace

std::string describeExposure(Exposure exposure, const ObjectFacts& facts) {
  auto named = [](const char* what, unsigned long id, const std::string* name) {
    std::string text = std::string(what) + " " + std::to_string(id);
    if (name) text += " (" + *name + ")";
    return text;
  };
  switch (exposure) {
    case Exposure::None:
      return "changed only by the runner and root";
    case Exposure::OwnedByOther:
      return "owned by " + named("user", facts.info.owner, facts.owner ? &facts.owner->name : nullptr);
    case Exposure::GroupCanWrite:
      return "writable by " + named("group", facts.info.group, facts.group ? &facts.group->name : nullptr) +
             whyNotPrivate(facts);
    case Exposure::OthersCanWrite:
      return "writable by every user";
  }
  return {};
}

}  // namespace quorvex
