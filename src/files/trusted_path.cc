#include "files/trusted_path.h"

#include <errno.h>

#include <utility>

#include "host/error_words.h"
#include "host/fd.h"
#include "host/ownership.h"
#include "files/file_layer.h"
#include "files/trust_rule.h"

namespace quorvex {

namespace {

const char* kindWord(PathObject kind) {
  switch (kind) {
    case PathObject::Directory: return "directory ";
    case PathObject::Link: return "link ";
    case PathObject::JobFile: return "job file ";
  }
  return "";
}

Distrust cannotCheck(const std::string& shown, int err) {
  // A name that no longer leads anywhere was changed since the file was
  // opened; any other failure leaves the path unchecked, which is not
  // trusted either.
  if (err == ENOENT || err == ENOTDIR)
    return {Cause::KeepsBeingReplaced, shown + " no longer leads to the file that was read"};
  return {Cause::OthersCanChange, "cannot check " + shown + " (" + host::errorWords(err) + ")"};
}

// The rule for one object held by `fd`, with the look-ups it needs.
std::optional<Distrust> judge(PathObject kind, const host::Fd& fd, const host::FileInfo& info,
                              const std::string& shown) {
  ObjectFacts facts{kind, info, std::nullopt, std::nullopt, std::nullopt, false};
  if (groupWriteMatters(kind, info)) {
    facts.owner = host::userEntry(info.owner);
    facts.group = host::groupEntry(info.group);
    facts.members = fileLayer().accounts.membersOf(info.group, info.owner);
    // An ACL that cannot be told counts as one.
    if (host::hasAccessAcl(fd, facts.accessAcl) != 0) facts.accessAcl = true;
  }
  const Exposure exposure = exposureOf(facts, fileLayer().runner);
  if (exposure == Exposure::None) return std::nullopt;
  if (exposure == Exposure::OwnedByOther) facts.owner = host::userEntry(info.owner);
  // The job file is the subject of the line that tells it: not named again.
  const std::string object = kind == PathObject::JobFile ? "the job file" : kindWord(kind) + shown;
  return Distrust{Cause::OthersCanChange, object + " is " + describeExposure(exposure, facts)};
}

}  // namespace

std::optional<Distrust> distrustOf(const std::string& path, const host::FileInfo& opened) {
  WalkEnd end = walkFromRoot(path, true, judge);
  if (end.distrust) return std::move(end.distrust);
  if (end.error != 0) return cannotCheck(end.shown, end.error);
  if (!end.info.sameFile(opened)) return cannotCheck(end.shown, ENOENT);
  return std::nullopt;
}

std::optional<Distrust> distrustOfWhatIsThere(const std::string& path) {
  WalkEnd end = walkFromRoot(path, true, judge);
  if (end.distrust) return std::move(end.distrust);
  // A name that leads nowhere, or through more links than the kernel
  // follows, every one of them judged: the failure's own code tells it.
  if (end.error == 0 || end.error == ENOENT || end.error == ENOTDIR || end.error == ELOOP) return std::nullopt;
  return cannotCheck(end.shown, end.error);
}

std::optional<Distrust> distrustOfDirectory(const std::string& path, const host::FileInfo& dir) {
  // The directory at the end is judged as the directory it is.
  auto asDirectory = [](PathObject kind, const host::Fd& fd, const host::FileInfo& info, const std::string& shown) {
    return judge(kind == PathObject::JobFile ? PathObject::Directory : kind, fd, info, shown);
  };
  WalkEnd end = walkFromRoot(path, true, asDirectory);
  if (end.distrust) return std::move(end.distrust);
  if (end.error != 0) return cannotCheck(end.shown, end.error);
  if (!end.info.sameFile(dir)) return cannotCheck(end.shown, ENOENT);
  return std::nullopt;
}

void checkTrusted(const std::string& path, const host::FileInfo& opened) {
  if (auto distrust = distrustOf(path, opened))
    raise(ErrorCode::PermissionDenied, distrust->cause, std::move(distrust->detail));
}

}  // namespace quorvex
