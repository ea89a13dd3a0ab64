#include "files/name_match.h"

#include <errno.h>

#include "base/run_error.h"

namespace quorvex {

namespace {

std::vector<std::string> namesMatching(const std::vector<host::DirEntry>& listing, const NamePart& part) {
  std::vector<std::string> names;
  for (const host::DirEntry& e : listing)
    if (partNames(e.name, part)) names.push_back(e.name);
  return names;
}

// Of the entries the part names, those of the runner and root, each file
// once.
std::vector<const host::DirEntry*> ownEntries(const host::Fd& dir, const std::vector<host::DirEntry>& listing,
                                              const NamePart& part, uid_t runner) {
  std::vector<const host::DirEntry*> own;
  std::vector<host::FileInfo> files;
  for (const host::DirEntry& e : listing) {
    if (!partNames(e.name, part)) continue;
    host::FileInfo info;
    const int err = host::statAt(dir, e.name, info, false);
    if (err == ENOENT || (err == 0 && info.owner != runner && info.owner != 0)) continue;
    if (err == 0) {
      bool seen = false;
      for (const host::FileInfo& file : files) seen = seen || file.sameFile(info);
      if (seen) continue;
      files.push_back(info);
    }
    own.push_back(&e);
  }
  return own;
}

// Of several entries the part names, those of the runner and root, each file
// once: refused when there is none. Kept out of line: a routine run's names
// match one entry each.
[[gnu::cold]] PartMatch narrowedMatch(const host::Fd& dir, const std::string& dirPath,
                                      const std::vector<host::DirEntry>& listing, const NamePart& part, uid_t runner) {
  const std::vector<const host::DirEntry*> own = ownEntries(dir, listing, part, runner);
  if (own.empty())
    raise(ErrorCode::PermissionDenied, Cause::OthersCanChange,
          "every entry of " + dirPath + " that the name matches is another user's (" +
              entryList(namesMatching(listing, part)) + ")");
  PartMatch narrowed{own.front(), own.size(), {}};
  if (own.size() > 1)
    for (const host::DirEntry* e : own) narrowed.several.push_back(e->name);
  return narrowed;
}

}  // namespace

PartMatch matchPart(const host::Fd& dir, const std::string& dirPath, const std::vector<host::DirEntry>& listing,
                    const NamePart& part, uid_t runner) {
  // Every entry of the directory is compared: the 8.3 form only where the
  // part has one of its own. The forms and each entry's name are held as
  // views: their bytes and lengths are loaded once, not again for each test.
  const std::string_view written = part.written;
  const std::string_view fitted = part.fitted;
  const bool twoForms = fitted != written;
  PartMatch found;
  for (const host::DirEntry& e : listing) {
    const std::string_view name = e.name;
    if (!sameIgnoringAsciiCase(name, written) && !(twoForms && sameIgnoringAsciiCase(name, fitted))) continue;
    if (found.count++ == 0) found.first = &e;
  }
  if (found.count < 2) [[likely]] return found;
  return narrowedMatch(dir, dirPath, listing, part, runner);
}

}  // namespace quorvex
