// File names: a job file's name checked and brought into its DOS form once,
// then matched to the Linux entry it names by a walk through the
// directories of its path, each held on a descriptor (directory_listing.h):
// every component is matched in the listing of the directory it stands in
// (name_match.h), a link on the way is resolved by the walk of path_walk.h,
// and no object on a mount that someone else controls is entered. What the
// lookup finds is the job file's reference (job_file_ref.h).
#pragma once

#include <string_view>

#include "files/directory_listing.h"
#include "files/file_errors.h"
#include "files/job_file_ref.h"
#include "files/walk_rules.h"

namespace quorvex {

// Raises 68 (device name, missing drive) or 64 (bad name, a directory of
// the path that matches several entries, a path through more than 40
// links); 70 when a foreign mount stands on the path, or every entry a part
// matches is another user's. A directory that cannot be listed raises the
// code `op` gives the failure (53 for reading, 67 for writing when no
// descriptor is left); one that can be searched but not listed is matched by
// the forms of the name alone. Several entries for the last component are
// no failure here: see JobFileRef::ambiguous.
JobFileRef lookUpJobFile(DirectoryListings& listings, const WalkRules& rules, std::string_view name, FileOp op);

// The same, with several entries for the last component refused: 64.
JobFileRef lookUpOneJobFile(DirectoryListings& listings, const WalkRules& rules, std::string_view name,
                            FileOp op = FileOp::OpenReading);

// The same for reading, into `ref`: reset (JobFileRef::reset) and filled in,
// or left reset when the lookup fails, so that a failure finds nothing of an
// earlier name or of this one's lookup part way in it.
void lookUpOneJobFile(DirectoryListings& listings, const WalkRules& rules, std::string_view name, JobFileRef& ref);

}  // namespace quorvex
