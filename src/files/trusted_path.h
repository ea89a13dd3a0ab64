// Trusted path: the walk from the root to a job file that finds whether
// someone other than the runner and root could change what it runs. Every
// directory and link on the path as given is looked at, and every directory
// that its links lead through, so every directory of its real path too; the
// job file at its end must be the one that was opened. The walk is the one
// of path_walk.h, so no foreign mount on the path is entered; the rule for
// each object is in trust_rule.h.
#pragma once

#include <optional>
#include <string>

#include "host/files.h"
#include "files/path_walk.h"

namespace quorvex {

// Nothing when only the runner and root could change the file `opened`,
// reached through the absolute host path `path`.
std::optional<Distrust> distrustOf(const std::string& path, const host::FileInfo& opened);

// The same for whatever of the path exists, when no file was opened at its
// end: nothing when everything there is the runner's and root's alone, or
// when the path stops at a name that is not there.
std::optional<Distrust> distrustOfWhatIsThere(const std::string& path);

// The same for a directory that a record goes into: the directory held as
// `dir`, at the absolute path `path` (links resolved).
std::optional<Distrust> distrustOfDirectory(const std::string& path, const host::FileInfo& dir);

// Raises 70 with the cause and detail of distrustOf, if any.
void checkTrusted(const std::string& path, const host::FileInfo& opened);

}  // namespace quorvex
