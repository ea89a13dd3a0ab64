#include "text/file_name.h"

#include <algorithm>
#include <optional>

#include "host/files.h"
#include "text/file_name_rules.h"

namespace quorvex {

namespace {

std::string joined(const std::string& dir, const std::string& name) {
  std::string path = dir;
  if (path.back() != '/') path += '/';
  return path + name;
}

std::optional<std::string> matchComponent(const std::string& dir, const NamePart& part) {
  if (auto entries = host::directoryEntries(dir)) return matchEntry(*entries, part);
  // A directory that can be searched but not listed: the forms as they are.
  std::vector<std::string> present;
  host::FileInfo info;
  for (const auto& form : {part.written, part.fitted})
    if ((present.empty() || present[0] != form) && host::lstatPath(joined(dir, form), info) == 0)
      present.push_back(form);
  return matchEntry(present, part);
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
