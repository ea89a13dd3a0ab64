// Kept attributes: what the new file of a record takes of the job file it
// replaces besides its mode, owner and group, so that the rename changes
// nothing of who may read it:
//
// - its POSIX access ACL exactly: the same one when it has one, none when
//   it has none (one that the new file inherited from its directory's
//   default ACL is removed);
// - its user.* attributes;
// - its security label (security.selinux, security.SMACK64) where the
//   policy lets it be given; else the new file keeps the one the policy
//   gave it.
//
// Nothing else: the other security.* attributes speak for the old content
// or grant privileges (security.ima and security.evm hold its hash,
// security.capability must never pass to another file), and trusted.*
// belong to the system. An ACL of another kind (system.nfs4_acl and the
// like) cannot be given by its bytes: such a job file is rewritten in
// place.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvex {

enum class AttributeFate {
  AccessAcl,   // given exactly
  Copied,      // given; where it cannot be, the job file is rewritten in place
  Label,       // given where the policy permits
  Left,        // never given
  Uncopiable,  // the access rests on it, and it cannot be given: in place
};

AttributeFate attributeFate(std::string_view name);

// The attributes of a job file that its new file takes.
struct KeptAttributes {
  std::optional<std::string> accessAcl;
  std::vector<std::pair<std::string, std::string>> copied;  // user.*
  std::vector<std::pair<std::string, std::string>> labels;
  // What the job file's access rests on is known and can be given: its
  // attributes could be listed, its ACL read, and it has none of another
  // kind.
  bool accessKnown = true;
  // Every user.* attribute could be read.
  bool complete = true;
};

// Read through `fd`, a descriptor open on the job file.
KeptAttributes keptAttributesOf(int fd);

// Gives the file open on `fd` the user.* attributes and the label of
// `kept` (its ACL is given apart, once the file's mode is set). False when a
// user.* attribute could not be given; a label the policy refuses is no
// failure.
bool giveAttributes(int fd, const KeptAttributes& kept);

}  // namespace quorvex
