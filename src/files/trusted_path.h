// Trusted path: the walk from the root to a job file that finds whether
// someone other than the runner and root could change what it runs. Every
// directory and link on the path as given is looked at (the root too), and
// every directory that its links lead through, so every directory of its
// real path too; the job file at its end must be the one that was opened.
// The walk is the one of path_walk.h, so no foreign mount on the path is
// entered; the rule for each object is in trust_rule.h.
#pragma once

#include <optional>
#include <string>

#include "host/files.h"
#include "files/job_file_ref.h"
#include "files/path_walk.h"
#include "files/walk_rules.h"

namespace quorvex {

// Nothing when only the runner and root could change the job file of
// `ref`: the file that was seen at its end when one was, else whatever of
// its path exists (nothing when the path stops at a name that is not
// there). Nothing, too, for a name that was never looked up.
std::optional<Distrust> distrustOf(const WalkRules& rules, const JobFileRef& ref);

// The same for a directory that a record goes into: the directory `dir`
// (what statFd says of it) at the absolute path `path`.
std::optional<Distrust> distrustOfDirectory(const WalkRules& rules, const std::string& path,
                                            const host::FileInfo& dir);

// The same for a file that a link of the runner's or root's leads to: the
// file `file` at the absolute path `path`.
std::optional<Distrust> distrustOfFile(const WalkRules& rules, const std::string& path, const host::FileInfo& file);

// Raises 70 with the cause and detail of distrustOf, if any.
void checkTrusted(const WalkRules& rules, const JobFileRef& ref);

}  // namespace quorvex
