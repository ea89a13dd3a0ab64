#include "files/trusted_path.h"

#include <errno.h>

#include <utility>

#include "host/error_words.h"
#include "host/fd.h"
#include "host/ownership.h"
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

// `what`: the object the path was to lead to.
Distrust cannotCheck(const std::string& shown, int err, const char* what = "the file that was read") {
  // A name that no longer leads anywhere was changed since the object was
  // opened; any other failure leaves the path unchecked, which is not
  // trusted either.
  if (err == ENOENT || err == ENOTDIR) return {Cause::KeepsBeingReplaced, shown + " no longer leads to " + what};
  return {Cause::OthersCanChange, "cannot check " + shown + " (" + host::errorWords(err) + ")"};
}

// The judge of every object of a walk: the rule for one object held by
// `fd`, with the look-ups it needs.
WalkJudge judgeFor(const WalkRules& rules, bool endIsDirectory = false) {
  return [&rules, endIsDirectory](PathObject kind, const host::Fd& fd, const host::FileInfo& info,
                                  const std::string& shown) -> std::optional<Distrust> {
    if (endIsDirectory && kind == PathObject::JobFile) kind = PathObject::Directory;
    ObjectFacts facts{kind, info, std::nullopt, std::nullopt, std::nullopt, false};
    if (groupWriteMatters(kind, info)) {
      facts.owner = host::userEntry(info.owner);
      facts.group = host::groupEntry(info.group);
      facts.members = rules.accounts.membersOf(info.group, info.owner);
      // An ACL that cannot be told counts as one.
      if (host::hasAccessAcl(fd, facts.accessAcl) != 0) facts.accessAcl = true;
    }
    const Exposure exposure = exposureOf(facts, rules.runner);
    if (exposure == Exposure::None) return std::nullopt;
    if (exposure == Exposure::OwnedByOther) facts.owner = host::userEntry(info.owner);
    // The job file is the subject of the line that tells it: not named again.
    const std::string object = kind == PathObject::JobFile ? "the job file" : kindWord(kind) + shown;
    return Distrust{Cause::OthersCanChange, object + " is " + describeExposure(exposure, facts)};
  };
}

// Where a walk to an object that was opened ended: nothing when it reached
// that very object.
std::optional<Distrust> judgedEnd(WalkEnd end, const host::FileInfo& opened,
                                  const char* what = "the file that was read") {
  if (end.distrust) return std::move(end.distrust);
  if (end.error != 0) return cannotCheck(end.shown, end.error, what);
  if (!end.info.sameFile(opened)) return cannotCheck(end.shown, ENOENT, what);
  return std::nullopt;
}

}  // namespace

std::optional<Distrust> distrustOf(const WalkRules& rules, const JobFileRef& ref) {
  if (ref.path.empty()) return std::nullopt;
  WalkEnd end = walkFromRoot(rules, ref.path, true, judgeFor(rules));
  if (ref.seen) return judgedEnd(std::move(end), *ref.seen);
  // No file was opened at its end: whatever of it exists.
  if (end.distrust) return std::move(end.distrust);
  // A name that leads nowhere, or through more links than the kernel
  // follows, every one of them judged: the failure's own code tells it.
  if (end.error == 0 || end.error == ENOENT || end.error == ENOTDIR || end.error == ELOOP) return std::nullopt;
  return cannotCheck(end.shown, end.error);
}

std::optional<Distrust> distrustOfDirectory(const WalkRules& rules, const std::string& path,
                                            const host::FileInfo& dir) {
  // The directory at the end is judged as the directory it is.
  return judgedEnd(walkFromRoot(rules, path, true, judgeFor(rules, true)), dir,
                   "the directory the job file was read from");
}

std::optional<Distrust> distrustOfFile(const WalkRules& rules, const std::string& path, const host::FileInfo& file) {
  return judgedEnd(walkFromRoot(rules, path, true, judgeFor(rules)), file);
}

void checkTrusted(const WalkRules& rules, const JobFileRef& ref) {
  if (auto distrust = distrustOf(rules, ref))
    raise(ErrorCode::PermissionDenied, distrust->cause, std::move(distrust->detail));
}

}  // namespace quorvex
