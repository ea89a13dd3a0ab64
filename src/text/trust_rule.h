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
  JobFile,    // the job file as opened: a regular file, a FIFO or a device
};

// What is known of one object. The database entries and the ACL are only
// looked up where group write decides (groupWriteMatters).
struct ObjectFacts {
  PathObject kind = PathObject::JobFile;
  host::FileInfo info;
  std::optional<host::UserEntry> owner;  // the owner's user entry
  std::optional<host::GroupEntry> group;  // the file's group entry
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

// A user's private group: named as the user, the user's primary group, with
// no other member, and no ACL that would make the group bits a mere mask.
bool isPrivateGroup(const ObjectFacts& facts);

Exposure exposureOf(const ObjectFacts& facts, uid_t runner);

// The words for an exposure, naming who: "owned by user 1001 (alice)".
std::string describeExposure(Exposure exposure, const ObjectFacts& facts);

}  // namespace quorvex
