// Trusted path: the walk from the root to a job file that finds whether
// someone other than the runner and root could change what it runs. Every
// directory and link on the path as given is looked at, and every directory
// that its links lead through, so every directory of its real path too; the
// job file at its end must be the one that was opened. The walk goes one
// component at a time through descriptors (host/ownership.h), never by a
// path string that could change under it. The rule for each object is in
// trust_rule.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/run_error.h"
#include "host/files.h"

namespace quorvex {

// Why a job file is not trusted: OthersCanChange, or KeepsBeingReplaced
// when the path no longer leads to the file that was opened; the detail
// names the object and who could change it.
struct Distrust {
  Cause cause;
  std::string detail;
};

// Nothing when only the runner and root could change the file `opened`,
// reached through the absolute host path `path`.
std::optional<Distrust> distrustOf(const std::string& path, const host::FileInfo& opened);

// Raises 70 with the cause and detail of distrustOf, if any.
void checkTrusted(const std::string& path, const host::FileInfo& opened);

// The same for a job-file name as given on the command line, matched as
// every open matches it (so it raises 64 and 68 as checkFileName does).
void checkJobFileTrusted(std::string_view name, const host::FileInfo& opened);

}  // namespace quorvex
