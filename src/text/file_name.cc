#include "text/file_name.h"

#include <algorithm>
#include <optional>

#include "host/files.h"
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

// The entry a component names: an exact byte match, else the entry that
// sorts first bytewise among those equal without regard to case.
std::optional<std::string> matchIn(const std::vector<std::string>& entries, std::string_view want) {
  std::optional<std::string> best;
  for (const auto& e : entries) {
    if (e == want) return e;
    if (sameIgnoringCase(e, want) && (!best || e < *best)) best = e;
  }
  return best;
}

std::string joined(const std::string& dir, const std::string& name) {
  std::string path = dir;
  if (path.back() != '/') path += '/';
  return path + name;
}

std::optional<std::string> matchComponent(const std::string& dir, const NamePart& part) {
  // An entry spelt exactly as written wins anyway; finding it needs no
  // listing of the directory.
  host::FileInfo info;
  if (host::lstatPath(joined(dir, part.written), info) == 0) return part.written;

  std::vector<std::string> forms{part.written};
  if (part.fitted != part.written) forms.push_back(part.fitted);
  if (auto entries = host::directoryEntries(dir)) {
    for (const auto& form : forms)
      if (auto found = matchIn(*entries, form)) return found;
    return std::nullopt;
  }
  // A directory that can be searched but not listed: the names as they are.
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
