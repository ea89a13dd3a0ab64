#include "files/foreign_mounts.h"

#include <charconv>

#include "host/mount_table.h"

namespace quorvex {

namespace {

bool isFuse(std::string_view type) { return type == "fuse" || type == "fuseblk" || type.substr(0, 5) == "fuse."; }

std::optional<uid_t> userIdOf(std::string_view options) {
  const auto text = host::optionValue(options, "user_id");
  if (!text || text->empty() || text->size() > 10) return std::nullopt;
  unsigned long id = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + static_cast<unsigned long>(c - '0');
  }
  // A number no uid can be is no user's (cut to 32 bits it could read as root).
  if (id > static_cast<uid_t>(-1)) return std::nullopt;
  return static_cast<uid_t>(id);
}

std::uint64_t idOf(const host::MountLine& mount) {
  std::uint64_t id = 0;
  std::from_chars(mount.id.data(), mount.id.data() + mount.id.size(), id);
  return id;
}

// The words for the owner of a FUSE mount that is neither the runner's nor
// root's.
std::string ownerOf(std::optional<uid_t> user, std::string (*nameOf)(uid_t)) {
  std::string owner = "a FUSE file system of ";
  if (!user) return owner + "an unknown user";
  owner += "user " + std::to_string(*user);
  const std::string name = nameOf(*user);
  if (!name.empty()) owner += " (" + name + ")";
  return owner;
}

// A line in which "fuse" stands, read whole: added to `foreign` when it is
// a FUSE mount of another user. Kept out of line, as is the reading of the
// helper's notes: most tables hold no such line, and a routine run reads
// none of it.
[[gnu::cold]] void addFuseMount(std::string_view line, uid_t runner, std::string (*nameOf)(uid_t),
                                std::vector<ForeignMount>& foreign) {
  const std::optional<host::MountLine> mount = host::mountLineOf(line);
  if (!mount || !isFuse(mount->type)) return;
  // A FUSE mount without a readable user is no one's we know.
  std::optional<uid_t> user = userIdOf(mount->superOptions);
  if (!user) user = userIdOf(mount->options);
  if (user && (*user == runner || *user == 0)) return;
  foreign.push_back({idOf(*mount), host::unescaped(mount->point), ownerOf(user, nameOf)});
}

// The mounts that the helper's notes say udisks2 made for a user.
[[gnu::cold]] void addHelperMounts(std::string_view mountinfo, std::string_view helperNotes,
                                   std::vector<ForeignMount>& foreign) {
  for (std::string_view text = helperNotes; !text.empty();) {
    const std::optional<host::HelperNote> note = host::helperNoteOf(host::takeLine(text));
    if (!note) continue;
    const auto helper = host::optionValue(note->attrs, "uhelper");
    const auto helperToo = host::optionValue(note->opts, "uhelper");
    if ((!helper || *helper != "udisks2") && (!helperToo || *helperToo != "udisks2")) continue;
    // A note outlives its mount when the helper did not see it go: only a
    // mount that the kernel's table holds counts, and every mount at that
    // point does (another may have been mounted over it).
    const std::string point = host::unescaped(note->target);
    for (std::string_view lines = mountinfo; !lines.empty();) {
      const std::optional<host::MountLine> mount = host::mountLineOf(host::takeLine(lines));
      if (mount && host::unescaped(mount->point) == point)
        foreign.push_back({idOf(*mount), point, "a file system that udisks2 mounted for a user"});
    }
  }
}

}  // namespace

std::vector<ForeignMount> foreignMountsIn(std::string_view mountinfo, std::string_view helperNotes, uid_t runner,
                                          std::string (*nameOf)(uid_t)) {
  std::vector<ForeignMount> foreign;
  for (std::string_view text = mountinfo; !text.empty();) {
    // Most lines are no FUSE mount's: a line is read whole only when "fuse"
    // stands in it.
    const std::size_t fuse = text.find("fuse");
    if (fuse == std::string_view::npos) break;
    const std::size_t start = text.rfind('\n', fuse);
    if (start != std::string_view::npos) text.remove_prefix(start + 1);
    addFuseMount(host::takeLine(text), runner, nameOf, foreign);
  }
  if (!helperNotes.empty()) addHelperMounts(mountinfo, helperNotes, foreign);
  return foreign;
}

}  // namespace quorvex
