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

// Everyone the whole user and group databases make a member of a group, as
// the C library enumerates them (so every source the system is set up with
// counts, as far as it lists its entries): the users whose primary group it
// is, the members of every group entry with its id (two entries may share
// one), and, where the shadow group file can be read, the members and
// administrators it names for those groups and whether one of them has a
// password (with which newgrp lets anyone in).
struct GroupMembers {
  bool userListed = false;   // the enumeration lists the user asked about
  bool groupListed = false;  // and a group entry with the id
  std::vector<std::string> primaryOf;  // users whose primary group it is
  std::vector<std::string> named;      // members and administrators its entries name
  bool password = false;
};

// The databases enumerated once, when first asked, and kept for the run.
class AccountDatabase {
 public:
  // The members of group `gid`, and whether user `uid` is listed at all.
  GroupMembers membersOf(gid_t gid, uid_t uid);

 private:
  struct User {
    std::string name;
    uid_t uid;
    gid_t gid;
  };
  struct Group {
    std::string name;
    gid_t gid;
    std::vector<std::string> members;
    bool password;
  };
  struct ShadowGroup {
    std::string name;
    std::vector<std::string> named;
    bool password;
  };
  void load();

  bool loaded_ = false;
  std::vector<User> users_;
  std::vector<Group> groups_;
  std::vector<ShadowGroup> shadow_;
};

// Whether the file that `fd` holds has a POSIX access ACL (with one, its
// group permission bits are only a mask for other users and groups).
int hasAccessAcl(const Fd& fd, bool& has);

}  // namespace quorvex::host
