// Mount table: the mounts of this process's mount namespace as the kernel
// lists them (/proc/self/mountinfo), and the options a mount helper keeps
// for the mounts it made (/run/mount/utab), parsed into plain entries.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex::host {

struct MountEntry {
  unsigned long id = 0;
  unsigned major = 0;
  unsigned minor = 0;
  std::string point;         // where it is mounted, with the kernel's escapes undone
  std::string type;          // "ext4", "fuse.sshfs", ...
  std::string options;       // the mount's own and its file system's options, comma-separated
  std::string helperOptions;  // what a mount helper noted for it (uhelper=...), or empty
};

// The entries of the text of a mountinfo file; lines it cannot read are left
// out. "\040" and the like in a mount point stand for the byte they name.
std::vector<MountEntry> mountEntriesIn(std::string_view mountinfo);

// Adds to `mounts` the options of the text of a utab file (lines of
// KEY=VALUE words: TARGET= the mount point, ATTRS= or OPTS= the options),
// matched by mount point.
void addHelperOptions(std::string_view utab, std::vector<MountEntry>& mounts);

// The value of OPTION= in a comma-separated option list, if it is there.
std::optional<std::string_view> optionValue(std::string_view options, std::string_view option);

// The mounts of this process: 0, or the errno of reading the kernel's table.
// The helper's notes are added where its file can be read.
int readMountTable(std::vector<MountEntry>& mounts);

}  // namespace quorvex::host
