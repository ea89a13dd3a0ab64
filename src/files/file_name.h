// File names: job-file names checked and brought into DOS form, then matched
// to the Linux entry they name by a walk through the directories of the
// path, each held on a descriptor (directory_listing.h): every component is
// matched in the listing of the directory it stands in, a link on the way
// is resolved by the walk of path_walk.h, and no component on which a
// foreign mount stands is entered.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/files.h"
#include "files/directory_listing.h"
#include "files/file_errors.h"

namespace quorvex {

// A checked name and where it leads.
struct LocatedName {
  std::string full;  // the DOS form, e.g. "C:\JOBS\WEEKLYCL.EAN"
  std::string path;  // the host path as given, every component as its entry is spelt
  // When the directory that holds the last component was reached: that
  // directory (valid until the listings are forgotten), the entry's name in
  // it (as written when nothing matches), whether it is there, and its type
  // as the listing gives it (DT_UNKNOWN when it cannot tell).
  Directory* dir = nullptr;
  std::string entry;
  bool exists = false;
  unsigned char type = 0;
  // The errno of the way there when it was not reached: ENOENT for a
  // directory of the path that does not exist, ENOTDIR, EACCES ...
  int unreached = 0;
  // When the last component matches several entries: their names in `dir`
  // (and `path` names none of them).
  std::vector<std::string> ambiguous;
};

// Raises RunError 68 (device name, missing drive) or 64 (bad name, a
// directory of the path that matches several entries, a path through more
// than 40 links); 70 when a foreign mount stands on the path. A directory
// that cannot be listed raises the code `op` gives the failure (53 for
// reading, 67 for writing when no descriptor is left); one that can be
// searched but not listed is matched by the forms of the name alone.
// Several entries for the last component are no failure here: see
// `ambiguous`.
LocatedName locateName(std::string_view name, FileOp op);

// The same, with several entries for the last component refused: 64.
LocatedName checkFileName(std::string_view name, FileOp op = FileOp::OpenReading);

// The full DOS form alone, with the same checks, without looking the name up.
std::string fullFileName(std::string_view name);

}  // namespace quorvex
