// Trust rule: whether someone other than the runner and root could change
// one object on a job file's path, judged from what the host says of it.
// A job file is a command, so a job that anyone else could have changed is
// not run. Pure: the facts are gathered by the walk (trusted_path.h).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "host/files.h"
#include "host/ownership.h"

namespace quorvex {

enum class PathObject {
  Directory,  // a directory on the path, as given or as the links lead
  Link,       // a symbolic link on the path
  JobFile,    // the object at the end: the job file as opened (a regular
              // file, a FIFO, a device), or whatever stands at its name
};

// What is known of one object. The database entries, the group's members
// and the ACL are only looked up where group write decides
// (groupWriteMatters).
struct ObjectFacts {
  PathObject kind = PathObject::JobFile;
  host::FileInfo info;
  std::optional<host::UserEntry> owner;  // the owner's user entry
  std::optional<host::GroupEntry> group;  // the file's group entry
  std::optional<host::GroupMembers> members;  // everyone in the file's group
  bool accessAcl = false;
};

enum class Exposure {
  None,            // only the runner and root can change it
  OwnedByOther,    // its owner is someone else (an id without an account and
                   // the overflow id 65534 included)
  GroupCanWrite,   // writable by a group that is not the owner's own
  OthersCanWrite,  // writable by every user
};

// Whether the object's group write permission counts, so that the owner's
// and the group's entries and the ACL are needed.
bool groupWriteMatters(PathObject kind, const host::FileInfo& info);

// A user's private group: named as the user, the user's primary group and
// no other user's, with no other member in any entry of the databases and
// no password, and no ACL that would make the group bits a mere mask. Group
// 0 never is one, whatever its name: systems give it to service accounts.
// When the databases do not list the owner (a source that does not
// enumerate its entries), its members cannot be known, and it is not one.
bool isPrivateGroup(const ObjectFacts& facts);

Exposure exposureOf(const ObjectFacts& facts, uid_t runner);

// The words for an exposure, naming who: "owned by user 1001 (alice)".
std::string describeExposure(Exposure exposure, const ObjectFacts& facts);

}  // namespace quorvex
