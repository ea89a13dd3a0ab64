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

// The entry a component names, without regard to case. Two or more entries
// that differ only in case make the name ambiguous: it is refused, since
// picking one would let whoever can add a file to the directory choose
// which job file runs.
std::optional<std::string> matchIn(const std::vector<std::string>& entries, std::string_view want) {
  std::optional<std::string> found;
  for (const auto& e : entries) {
    if (!sameIgnoringCase(e, want)) continue;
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

// The name as written is looked up before its 8.3 form.
std::optional<std::string> matchComponent(const std::string& dir, const NamePart& part) {
  std::vector<std::string> forms{part.written};
  if (part.fitted != part.written) forms.push_back(part.fitted);
  if (auto entries = host::directoryEntries(dir)) {
    for (const auto& form : forms)
      if (auto found = matchIn(*entries, form)) return found;
    return std::nullopt;
  }
  // A directory that can be searched but not listed: the names as they are.
  host::FileInfo info;
  for (const auto& form : forms)
    if (host::lstatPath(joined(dir, form), info) == 0) return form;
  return std::nullopt;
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
