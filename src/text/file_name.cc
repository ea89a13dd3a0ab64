#include "text/file_name.h"

#include <algorithm>
#include <optional>

#include "host/files.h"
#include "base/run_error.h"
#include "text/file_name_rules.h"

namespace quorvex {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The entry a component names. Every entry that it matches, as written or
// in its 8.3 form and without regard to case, is one candidate: two or more
// make the name ambiguous and it is refused, since picking one would let
// whoever can add an entry to the directory choose which job file runs.
std::optional<std::string> matchIn(const std::vector<std::string>& entries, const NamePart& part) {
  std::optional<std::string> found;
  for (const auto& e : entries) {
    if (!sameIgnoringCase(e, part.written) && !sameIgnoringCase(e, part.fitted)) continue;
    if (found) raise(ErrorCode::BadFileName, Cause::NameAmbiguous);
    found = e;
  }
  return found;
}

std::string joined(const std::string& dir, const std::string& name) {
  std::string path = dir;
  if (path.back() != '/') path += '/';
  return path + name;
}

std::optional<std::string> matchComponent(const std::string& dir, const NamePart& part) {
  if (auto entries = host::directoryEntries(dir)) return matchIn(*entries, part);
  // A directory that can be searched but not listed: the forms as they are.
  std::vector<std::string> present;
  host::FileInfo info;
  for (const auto& form : {part.written, part.fitted})
    if ((present.empty() || present[0] != form) && host::lstatPath(joined(dir, form), info) == 0)
      present.push_back(form);
  return matchIn(present, part);
}

}  // namespace

std::string fullFileName(std::string_view name) {
  return fitFileName(name, [] { return host::currentDirectory(); }).full;
}

ResolvedName checkFileName(std::string_view name) {
  DosName dos = fitFileName(name, [] { return host::currentDirectory(); });
  std::string path;
  bool matching = true;
  for (const auto& part : dos.parts) {
    std::string dir = path.empty() ? "/" : path;
    if (part.fromHost) {
      path += '/';
      path += part.written;
      continue;
    }
    std::optional<std::string> found;
    if (matching) found = matchComponent(dir, part);
    if (!found) matching = false;  // nothing below a missing entry can match
    path += '/';
    path += found ? *found : part.written;
  }
  if (path.empty()) path.push_back('/');
  return {dos.full, path};
}

}  // namespace quorvex
