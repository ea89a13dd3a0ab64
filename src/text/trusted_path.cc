/*
 * Decides whether a job file's path can be relied on by walking it from the root, one component at
 * a time. Each object is opened relative to the directory already held, then judged through that
 * same handle. Links are expanded by hand, so the links themselves and the directories they lead
 * through are judged too. The walk stops at the first objection, and it must end at the very file
 * that was opened.
 */
#include "text/trusted_path.h"

#include <errno.h>

#include <deque>
#include <utility>

#include "host/fd.h"
#include "host/ownership.h"
#include "text/file_name.h"
#include "text/trust_rule.h"

namespace quorvex {

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// Empty parts vanish, so "/a//b/" gives a and b. The loop runs one step past the end to emit the
// last part.
std::deque<std::string> componentsOf(std::string_view path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    if (i > start) parts.emplace_back(path.substr(start, i - start));
    start = i + 1;
  }
  return parts;
}

std::string joined(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

const char* kindWord(PathObject kind) {
  switch (kind) {
    case PathObject::Directory: return "directory ";
    case PathObject::Link: return "link ";
    case PathObject::JobFile: return "job file ";
  }
  return "";
}

// The error number picks the cause, so callers also pass ENOENT or ENOTDIR for mismatches they
// find themselves.
Distrust cannotCheck(const std::string& shown, int err) {
  // A name that no longer leads anywhere was changed since the file was
  // opened; any other failure leaves the path unchecked, which is not
  // trusted either.
  if (err == ENOENT || err == ENOTDIR)
    return {Cause::KeepsBeingReplaced, shown + " no longer leads to the file that was read"};
  return {Cause::OthersCanChange, "cannot check " + shown + " (error " + std::to_string(err) + ")"};
}

// The rule for one object held by `fd`, with the look-ups it needs.
std::optional<Distrust> judge(const host::Fd& fd, PathObject kind, const host::FileInfo& info,
                              const std::string& shown) {
  // Owner and group start out unknown; they are looked up only where the verdict or its wording
  // needs them.
  ObjectFacts facts{kind, info, std::nullopt, std::nullopt, false};
  if (groupWriteMatters(kind, info)) {
    facts.owner = host::userEntry(info.owner);
    facts.group = host::groupEntry(info.group);
    // An ACL that cannot be told counts as one.
    if (host::hasAccessAcl(fd, facts.accessAcl) != 0) facts.accessAcl = true;
  }
  const Exposure exposure = exposureOf(facts, host::effectiveUser());
  if (exposure == Exposure::None) return std::nullopt;
  // The verdict needed only the owner's id; the entry is fetched now so that the message can give
  // a name.
  if (exposure == Exposure::OwnedByOther) facts.owner = host::userEntry(info.owner);
  return Distrust{Cause::OthersCanChange,
                  kindWord(kind) + shown + " is " + describeExposure(exposure, facts)};
}

}  // namespace

// The path must be absolute, since the walk starts at the root whatever its first character.
// Returns nothing when no objection was found.
std::optional<Distrust> distrustOf(const std::string& path, const host::FileInfo& opened) {
  host::Fd dir;
  std::string shown = "/";
  if (int err = host::openRootObject(dir)) return cannotCheck(shown, err);
  host::FileInfo info;
  if (int err = host::statFd(dir.get(), info)) return cannotCheck(shown, err);
  if (auto distrust = judge(dir, PathObject::Directory, info, shown)) return distrust;

  std::deque<std::string> rest = componentsOf(path);
  int links = 0;
  while (!rest.empty()) {
    const std::string name = std::move(rest.front());
    rest.pop_front();
    if (name == ".") continue;
    host::Fd object;
    const std::string here = joined(shown, name);
    if (int err = host::openObject(dir, name, object)) return cannotCheck(here, err);
    if (int err = host::statFd(object.get(), info)) return cannotCheck(here, err);

    if (info.isSymlink()) {
      // Judged before its target is read, so a link owned by someone else is refused wherever it
      // leads.
      if (auto distrust = judge(object, PathObject::Link, info, here)) return distrust;
      std::string target;
      // The count covers the whole walk, not one component, so links that form a loop end here at
      // the 41st.
      if (++links > kMaxLinks) return cannotCheck(here, ELOOP);
      if (int err = host::readLinkObject(object, target)) return cannotCheck(here, err);
      std::deque<std::string> through = componentsOf(target);
      // The target's parts go before what is left: with c still to come, a link to x/y leaves x,
      // y, c.
      rest.insert(rest.begin(), through.begin(), through.end());
      // An absolute target restarts at the root, already judged above. A relative one goes on from
      // dir, which still holds the link's own directory.
      if (!target.empty() && target[0] == '/') {
        shown = "/";
        if (int err = host::openRootObject(dir)) return cannotCheck(shown, err);
      }
      continue;
    }
    if (rest.empty()) {
      // Comparing identity catches a file swapped in since the opening; ENOENT selects the wording
      // for a replaced file.
      if (!info.sameFile(opened)) return cannotCheck(here, ENOENT);
      return judge(object, PathObject::JobFile, info, here);
    }
    if (!info.isDirectory()) return cannotCheck(here, ENOTDIR);
    // A directory is judged before anything is opened in it, since whoever can write there could
    // exchange its entries.
    if (auto distrust = judge(object, PathObject::Directory, info, here)) return distrust;
    dir = std::move(object);
    shown = here;
  }
  // The path ends at a directory: not the file that was read.
  return cannotCheck(shown, ENOENT);
}

// Turns an objection into a raised PermissionDenied that carries its cause and detail; returning
// normally means that there was none.
void checkTrusted(const std::string& path, const host::FileInfo& opened) {
  if (auto distrust = distrustOf(path, opened))
    raise(ErrorCode::PermissionDenied, distrust->cause, std::move(distrust->detail));
}

void checkJobFileTrusted(std::string_view name, const host::FileInfo& opened) {
  checkTrusted(checkFileName(name).path, opened);
}

}  // namespace quorvex
