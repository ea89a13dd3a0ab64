// Name match: the entries of one directory's listing that a part of a job
// file's name names (as written or in its 8.3 form, without regard to
// case). Several are narrowed to those of the runner and root, each file
// once (hard links to one file are one entry): another user's entry is no
// candidate for a name, so whoever can add entries to a directory can
// neither make a name ambiguous nor take it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "files/file_name_rules.h"
#include "host/fd.h"
#include "host/files.h"

namespace quorvex {

struct PartMatch {
  const host::DirEntry* first = nullptr;  // the entry, when there is one
  std::size_t count = 0;                  // how many, once narrowed
  std::vector<std::string> several;       // their names, when there are several
};

// Matches the part in `listing`, the entries of the directory held by
// `dir` at `dirPath`. Raises 70 when several entries match and every one is
// another user's. An entry that cannot be looked at stays a candidate; one
// gone meanwhile does not.
PartMatch matchPart(const host::Fd& dir, const std::string& dirPath, const std::vector<host::DirEntry>& listing,
                    const NamePart& part, uid_t runner);

}  // namespace quorvex
