// Mount table: the lines of the kernel's list of this process's mounts
// (/proc/self/mountinfo) and of the notes a mount helper keeps for the
// mounts it made (/run/mount/utab), read as views into their text: a run
// looks at every line once and keeps nothing of most.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/fd.h"
#include "host/read_block.h"

namespace quorvex::host {

// The kernel's table and the helper's notes.
inline constexpr const char* kMountInfoPath = "/proc/self/mountinfo";
inline constexpr const char* kHelperNotesPath = "/run/mount/utab";

// One mount of the kernel's table.
struct MountLine {
  std::string_view id;            // the mount's id, decimal
  std::string_view point;         // as the table writes it: "\040" for a blank, and the like
  std::string_view type;          // "ext4", "fuse.sshfs", ...
  std::string_view options;       // the mount's own options, comma-separated
  std::string_view superOptions;  // its file system's options
};

// A helper's note on one mount: where it is, and its options.
struct HelperNote {
  std::string_view target;  // escaped as in the kernel's table
  std::string_view attrs;   // ATTRS=, comma-separated
  std::string_view opts;    // OPTS=
};

// The next line of `text`, taken off it.
std::string_view takeLine(std::string_view& text);

// The mount that a line of the kernel's table tells of; nothing for a line
// that cannot be read.
std::optional<MountLine> mountLineOf(std::string_view line);

// The note of a line of the helper's file (KEY=VALUE words); nothing
// without a TARGET=.
std::optional<HelperNote> helperNoteOf(std::string_view line);

// A mount point with the table's escapes undone: "\040" and any other three
// octal digits after a backslash stand for one byte.
std::string unescaped(std::string_view text);

// Whether the text of the kernel's table has a line for the mount `id`.
bool tableLists(std::string_view mountinfo, std::uint64_t id);

// The kernel's table open for the whole run: read again only once the
// kernel says that a mount came or went since it was last asked.
int openMountTable(Fd& table);
// Whether the table changed since this was last asked (since the open, the
// first time). Never waits.
bool mountTableChanged(const Fd& table);
// Its whole text, from the start, read through `block`.
int readMountTable(const Fd& table, std::string& text, ReadBlock& block);

// The value of OPTION= in a comma-separated option list, if it is there.
std::optional<std::string_view> optionValue(std::string_view options, std::string_view option);

}  // namespace quorvex::host
