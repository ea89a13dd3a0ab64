// Directory listings: the entries of each directory that names are matched
// in, and the current directory's path, taken once and reused until the
// directories may have changed. Only a command run by the utility (which may
// do anything) or a record that adds a name changes them within a run; the
// caller says so with forgetListings(). Listing a directory on ext4 costs
// more than everything else a job file that is not due needs.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvex {

// The entry names of `dir` ("." and ".." left out), listed now or when
// last asked since the listings were forgotten; nullptr with `err` set when
// it cannot be listed (nothing is kept then). The pointer holds until the
// next call.
const std::vector<std::string>* listedEntries(const std::string& dir, int& err);

// The current directory as an absolute path, asked of the host once in the
// same way; nothing when it cannot be found.
std::optional<std::string> listedCurrentDirectory();

// Every listing and the current directory are taken afresh when next asked.
void forgetListings();

}  // namespace quorvex
