// Host ownership: the calls that tell who could change a file, for the
// check that refuses a job someone else could have changed. Objects are
// reached one path component at a time through descriptors that name them
// without opening them (O_PATH), so that no link is followed unseen and no
// check reads a path that could change under it. Calls that can fail
// return 0 or the errno of the failure; nothing here raises.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "host/fd.h"
#include "host/files.h"

namespace quorvex::host {

uid_t effectiveUser();

// A user's name and primary group, or a group's name and members, as the
// user and group databases give them; nothing for an id they do not know.
struct UserEntry {
  std::string name;
  gid_t primaryGroup = 0;
};
struct GroupEntry {
  std::string name;
  std::vector<std::string> members;
};
std::optional<UserEntry> userEntry(uid_t uid);
std::optional<GroupEntry> groupEntry(gid_t gid);

// The root directory, or the entry `name` of the directory `dir` (a link
// itself, never its target), held without being opened.
int openRootObject(Fd& fd);
int openObject(const Fd& dir, const std::string& name, Fd& fd);

// The text of the symbolic link that `link` holds.
int readLinkObject(const Fd& link, std::string& target);

// Whether the file that `fd` holds has a POSIX access ACL (with one, its
// group permission bits are only a mask for other users and groups).
int hasAccessAcl(const Fd& fd, bool& has);

}  // namespace quorvex::host
