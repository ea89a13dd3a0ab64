// Directory listings: the entries of each directory that names are matched
// in, and the current directory's path, taken once and reused until the
// directories may have changed. Only a command run by the utility (which may
// do anything) or a record that adds a name changes them within a run; the
// caller says so with forgetListings(). Listing a directory on ext4 costs
// more than everything else a job file that is not due needs.
//
// The descriptor the latest listing was read from stays open, so that a
// record in that directory works in the very directory whose names it
// matched, without opening it again.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/fd.h"

namespace quorvex {

// The entry names of `dir` ("." and ".." left out), listed now or when
// last asked since the listings were forgotten; nullptr with `err` set when
// it cannot be listed (nothing is kept then). The pointer holds until the
// next call.
const std::vector<std::string>* listedEntries(const std::string& dir, int& err);

// A moment in the run: listings taken after it are newer than the mark.
unsigned long listingMark();

// The entries of `dir` if they were listed after `mark`, else nullptr. The
// pointer holds until the next call of listedEntries or forgetListings.
const std::vector<std::string>* entriesListedSince(const std::string& dir, unsigned long mark);

// The open directory that the latest listing, of `dir`, was read from,
// handed over once; none when the latest listing is of another directory,
// or its descriptor was handed over already.
host::Fd takeListedDirectory(const std::string& dir);

// The current directory as an absolute path, asked of the host once in the
// same way; nothing when it cannot be found.
std::optional<std::string> listedCurrentDirectory();

// Every listing and the current directory are taken afresh when next asked.
void forgetListings();

}  // namespace quorvex
