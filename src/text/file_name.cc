#include "text/file_name.h"

#include <errno.h>

#include <optional>

#include "host/files.h"
#include "text/directory_listing.h"
#include "text/file_name_rules.h"

namespace quorvex {

namespace {

std::string joined(const std::string& dir, const std::string& name) {
  std::string path = dir;
  if (path.back() != '/') path += '/';
  return path + name;
}

// Every entry of `dir` that the part names.
std::vector<std::string> matchComponent(const std::string& dir, const NamePart& part, FileOp op) {
  int err = 0;
  if (const std::vector<std::string>* entries = listedEntries(dir, err)) return matchingEntries(*entries, part);
  // No descriptor to be had: the open's own code for that.
  if (err == EMFILE || err == ENFILE) raiseFileError(op, err);
  // A directory that can be searched but not listed: the forms as they are.
  std::vector<std::string> present;
  host::FileInfo info;
  for (const auto& form : {part.written, part.fitted})
    if ((present.empty() || present[0] != form) && host::lstatPath(joined(dir, form), info) == 0)
      present.push_back(form);
  return matchingEntries(present, part);
}

}  // namespace

std::string fullFileName(std::string_view name) {
  return fitFileName(name, listedCurrentDirectory).full;
}

NameLookup lookUpFileName(std::string_view name, FileOp op) {
  DosName dos = fitFileName(name, listedCurrentDirectory);
  NameLookup lookup;
  std::string& path = lookup.name.path;
  bool matching = true;
  for (std::size_t i = 0; i < dos.parts.size(); ++i) {
    const NamePart& part = dos.parts[i];
    if (part.fromHost) {
      path += '/';
      path += part.written;
      continue;
    }
    static const std::string kRoot = "/";
    const std::string& dir = path.empty() ? kRoot : path;
    std::vector<std::string> found;
    if (matching) found = matchComponent(dir, part, op);
    if (found.size() > 1) {
      if (i + 1 < dos.parts.size()) raise(ErrorCode::BadFileName, Cause::NameAmbiguous, entryList(found));
      for (const auto& entry : found) lookup.ambiguous.push_back(joined(dir, entry));
      path.clear();
      break;
    }
    if (found.empty()) matching = false;  // nothing below a missing entry can match
    path += '/';
    path += found.empty() ? part.written : found[0];
  }
  if (path.empty() && lookup.ambiguous.empty()) path.push_back('/');
  lookup.name.full = std::move(dos.full);
  return lookup;
}

ResolvedName checkFileName(std::string_view name, FileOp op) {
  NameLookup lookup = lookUpFileName(name, op);
  // Picking one of several would let whoever can add an entry to the
  // directory choose which job file runs.
  if (!lookup.ambiguous.empty()) {
    std::vector<std::string> names;
    for (const auto& path : lookup.ambiguous) names.push_back(host::baseNameOf(path));
    raise(ErrorCode::BadFileName, Cause::NameAmbiguous, entryList(std::move(names)));
  }
  return std::move(lookup.name);
}

}  // namespace quorvex
