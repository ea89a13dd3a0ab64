// File-name rules: a job-file name checked and brought into its full DOS
// form, without touching the file system.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvex {

// One component of a resolved name. Components that come from the current
// directory are host names and are used as they are; the others are matched
// to the directory's entries, first as written and then in their 8.3 form.
struct NamePart {
  std::string written;  // as it stands in the name
  std::string fitted;   // the 8.3 form
  bool fromHost = false;
};

struct DosName {
  std::string full;             // e.g. "C:\JOBS\WEEKLYCL.EAN"
  std::vector<NamePart> parts;  // from the root, "." and ".." resolved
};

// The longest full name accepted.
constexpr std::size_t kMaxFullName = 129;

// The 8.3 form of one checked component: a dot after the eighth character
// of a long name, an extension cut to three characters.
std::string fitComponent(std::string_view component);

// The host's current directory as an absolute path, or nothing when it
// cannot be found. Asked only for a name relative to it.
using CurrentDirectory = std::function<std::optional<std::string>()>;

// Raises 68 for a device name or a drive other than C:, or when the current
// directory is needed and cannot be found; 64 for a refused name.
DosName fitFileName(std::string_view name, const CurrentDirectory& currentDir);

}  // namespace quorvex
