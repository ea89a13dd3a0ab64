#include "files/kept_attributes.h"

#include <errno.h>

#include "host/attributes.h"

namespace quorvex {

namespace {

bool startsWith(std::string_view name, std::string_view prefix) { return name.substr(0, prefix.size()) == prefix; }

void keep(KeptAttributes& kept, AttributeFate fate, const std::string& name, std::string value) {
  switch (fate) {
    case AttributeFate::AccessAcl: kept.accessAcl = std::move(value); break;
    case AttributeFate::Copied: kept.copied.emplace_back(name, std::move(value)); break;
    case AttributeFate::Label: kept.labels.emplace_back(name, std::move(value)); break;
    case AttributeFate::Left:
    case AttributeFate::Uncopiable: break;
  }
}

}  // namespace

AttributeFate attributeFate(std::string_view name) {
  if (name == host::kAccessAcl) return AttributeFate::AccessAcl;
  if (startsWith(name, "user.")) return AttributeFate::Copied;
  if (name == "security.selinux" || name == "security.SMACK64") return AttributeFate::Label;
  // A default ACL is a directory's; every other system.* attribute is a
  // file system's own ACL (system.nfs4_acl, system.cifs_acl, ...).
  if (name == "system.posix_acl_default") return AttributeFate::Left;
  if (startsWith(name, "system.")) return AttributeFate::Uncopiable;
  return AttributeFate::Left;
}

KeptAttributes keptAttributesOf(int fd) {
  KeptAttributes kept;
  std::vector<std::string> names;
  if (host::attributeNames(fd, names) != 0) {
    kept.accessKnown = false;
    return kept;
  }
  for (const std::string& name : names) {
    const AttributeFate fate = attributeFate(name);
    if (fate == AttributeFate::Left) continue;
    if (fate == AttributeFate::Uncopiable) {
      kept.accessKnown = false;
      continue;
    }
    std::string value;
    const int err = host::readAttribute(fd, name, value);
    if (err == 0) {
      keep(kept, fate, name, std::move(value));
    } else if (err != ENODATA) {  // ENODATA: gone since it was listed
      // A label that cannot be read is left to the policy.
      if (fate == AttributeFate::AccessAcl) kept.accessKnown = false;
      if (fate == AttributeFate::Copied) kept.complete = false;
    }
  }
  return kept;
}

bool giveAttributes(int fd, const KeptAttributes& kept) {
  bool given = true;
  for (const auto& [name, value] : kept.copied)
    if (host::writeAttribute(fd, name, value) != 0) given = false;
  for (const auto& [name, value] : kept.labels) {
    // Only a label that differs from the one the policy gave: a relabel the
    // policy refuses may be logged at every record.
    std::string now;
    if (host::readAttribute(fd, name, now) == 0 && now == value) continue;
    (void)host::writeAttribute(fd, name, value);
  }
  return given;
}

}  // namespace quorvex
