// File names: job-file names checked and brought into DOS form, then matched
// to the Linux file they name.
#pragma once

#include <string>
#include <string_view>

namespace quorvex {

// The checked name: the full DOS form and the Linux path it stands for.
struct ResolvedName {
  std::string full;  // e.g. "C:\JOBS\WEEKLYCL.EAN"
  std::string path;  // the host path to open or create
};

// Raises RunError 68 (device name, missing drive) or 64 (bad name).
ResolvedName checkFileName(std::string_view name);

// The full DOS form alone, with the same checks, without looking the name up.
std::string fullFileName(std::string_view name);

}  // namespace quorvex
