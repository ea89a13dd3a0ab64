// File names: job-file names checked and brought into DOS form, then matched
// to the Linux file they name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/file_errors.h"

namespace quorvex {

// The checked name: the full DOS form and the Linux path it stands for.
struct ResolvedName {
  std::string full;  // e.g. "C:\JOBS\WEEKLYCL.EAN"
  std::string path;  // the host path to open or create
};

// Raises RunError 68 (device name, missing drive) or 64 (bad name, or one
// that matches several entries). A directory of the path that cannot be
// listed for want of a descriptor raises the code `op` gives that (53 for
// reading, 67 for writing).
ResolvedName checkFileName(std::string_view name, FileOp op = FileOp::OpenReading);

// The same, except that a last component matching several entries is no
// failure: `ambiguous` then holds the host paths of all of them, and `path`
// is empty.
struct NameLookup {
  ResolvedName name;
  std::vector<std::string> ambiguous;
};
NameLookup lookUpFileName(std::string_view name, FileOp op);

// The full DOS form alone, with the same checks, without looking the name up.
std::string fullFileName(std::string_view name);

}  // namespace quorvex
