// Host files: the thin POSIX layer under file names and line files. Calls
// that can fail return 0 or the errno of the failure (an errno value, never a
// RunError code); nothing here raises.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/fd.h"
#include "host/read_block.h"

namespace quorvex::host {

struct FileInfo {
  dev_t device = 0;
  ino_t inode = 0;
  mode_t mode = 0;  // type and permission bits
  uid_t owner = 0;
  gid_t group = 0;
  nlink_t links = 0;
  // The mount the object was reached on: an id the kernel never gives
  // another mount (`mountUnique`), or the one it gives again once the mount
  // is gone and that /proc/self/mountinfo shows; 0 when it does not say.
  std::uint64_t mount = 0;
  bool mountUnique = false;

  bool isDirectory() const;
  bool isRegular() const;
  bool isSymlink() const;
  bool isFifo() const;
  bool isSocket() const;
  bool sameFile(const FileInfo& other) const { return device == other.device && inode == other.inode; }
};

// An entry of a directory's listing: its name, and its type as the listing
// gives it (DT_DIR, DT_REG, DT_LNK, ...; DT_UNKNOWN where the file system
// does not say).
struct DirEntry {
  std::string name;
  unsigned char type = 0;
};

std::optional<std::string> currentDirectory();

// The entry names of a directory ("." and ".." left out).
int directoryEntries(const std::string& dir, std::vector<std::string>& names);
// The entries of the open directory `dir`, read now on a descriptor of its
// own, so that `dir` keeps its place.
int entriesAt(const Fd& dir, std::vector<DirEntry>& entries, ReadBlock& block);
// The entries of the directory open for reading on `dir`, read from where
// its position stands (once, after it was opened). A listing that fails
// midway is a failure: its errno.
int readEntries(const Fd& dir, std::vector<DirEntry>& entries, ReadBlock& block);
// The directory `name` of `dir` (of the current directory when `dir` is not
// open), never through a final link and only on the mount of `dir` (EXDEV
// else, as openOnSameMount): readable where it can be (so that it can be
// listed and flushed), else held for names alone; `readable` says which.
int openDirectoryAt(const Fd& dir, const std::string& name, Fd& fd, bool& readable);
// The same for the directory held by `object` (O_PATH).
int reopenDirectory(const Fd& object, Fd& fd, bool& readable);
// The entry `name` of `dir` (a link itself, never its target), or the root
// directory, held without being opened (O_PATH): a FIFO or a device is not
// opened, nothing waits, no driver acts.
int openPathAt(const Fd& dir, const std::string& name, Fd& object);
int openRootPath(Fd& root);
int openCurrentPath(Fd& current);
// The text of the symbolic link held by `link`.
int readLinkOf(const Fd& link, std::string& target);
// The regular file `name` of `dir` opened for reading, never through a
// link, never waiting and only on the mount of `dir` (EXDEV else, as
// openOnSameMount): the caller checks with statFd that it is one.
int openRegularAt(const Fd& dir, const std::string& name, Fd& fd);
// The file held by `object` (openPathAt) opened now for reading or for
// writing, without waiting for a FIFO: the very file that was held, whatever
// its name leads to by now.
int reopenForReading(const Fd& object, Fd& fd);
int reopenForWriting(const Fd& object, Fd& fd);

int statPath(const std::string& path, FileInfo& info);   // follows links
int statFd(int fd, FileInfo& info);  // with its mount
// The mount and the type of the descriptor's object (the other fields stay
// as they are), from what the kernel knows already: no call reaches a file
// system's daemon (FUSE) for it, so it is asked before anything else is
// done with an object held on a mount not known yet. EACCES from a FUSE
// file system that lets only its own user in.
int mountOf(int fd, FileInfo& info);
// The mount of the descriptor's object as /proc/self/mountinfo numbers it.
int plainMountId(int fd, std::uint64_t& id);

// The part of a path after its last slash.
std::string baseNameOf(const std::string& path);

// Waits, for a FIFO, until a writer has come; then the descriptor blocks
// on reads as usual (a regular file's reads never wait, so its flag stays).
// `info` is what the descriptor holds.
int readyToRead(const Fd& fd, const FileInfo& info);
// What the entry `name` of `dir` is (`follow`: what a final link leads to),
// with its mount, from what the kernel knows already, as mountOf: whatever
// is mounted at the name, its daemon is not asked (so the owner and mode of
// an object of a FUSE or network file system may be a moment old).
int statAt(const Fd& dir, const std::string& name, FileInfo& info, bool follow);
// The entry `name` of `dir` opened with `flags` (O_NOFOLLOW among them) only
// where it is on the mount of `dir` itself: EXDEV where reaching it would
// enter another mount (a mount point at the name), and where the kernel
// cannot tell (no openat2), so that the caller takes the way that holds the
// object first and asks about its mount.
int openOnSameMount(const Fd& dir, const std::string& name, int flags, Fd& fd);
// 0 when this process could open the file for writing, without opening it;
// else the errno the open would meet (EACCES, EROFS, ...).
int writeAccess(int fd);
// The same for the entry `name` of `dir` itself (a link is not followed).
// What the permissions say: a running program (ETXTBSY) and an append-only
// file (EPERM) are met only by the open.
int writeAccessAt(const Fd& dir, const std::string& name);
// The whole content of a small file such as one of /proc.
int readWholeFile(const char* path, std::string& text);

// Random parts for the names of a run's temporary files: bytes from the
// kernel, asked for a few names at a time, each byte serving once.
class TempNames {
 public:
  std::string next();  // six letters and digits

 private:
  static constexpr std::size_t kLength = 6;
  static constexpr std::size_t kStock = kLength * 16;
  unsigned char stock_[kStock];
  std::size_t used_ = kStock;
  unsigned counter_ = 0;
};

// A new empty file in `dir` for rewriting the file `base` there, named
// ".BASE.quorvex-" and six random characters from `names`; `name` gets its
// name.
int createTemp(const Fd& dir, const std::string& base, TempNames& names, Fd& fd, std::string& name);
// Removes the temporary files that runs killed in the middle of rewriting
// `base` left beside it in `dir`: of the entry names `listed`, those of
// that name that are regular files owned by `runner` or by `owner` (a run
// gives its temporary file the job file's owner), except those that `keep`
// says to leave. Only safe while the caller holds the file's lock, with a
// listing taken since it was taken: no live run makes one then. True when
// one was removed.
bool removeStaleTemps(const Fd& dir, const std::string& base, uid_t runner, uid_t owner,
                      const std::vector<DirEntry>& listed,
                      const std::function<bool(std::string_view)>& keep);
int renameIn(const Fd& dir, const std::string& from, const std::string& to);
// The same where nothing stands at `to` (EEXIST else); EINVAL from a file
// system that takes no flags with a rename.
int renameNoReplaceIn(const Fd& dir, const std::string& from, const std::string& to);
// A second name `to` for the file `from` (EEXIST where anything stands there).
int linkIn(const Fd& dir, const std::string& from, const std::string& to);
int removeIn(const Fd& dir, const std::string& name);
// 0 also where the file system cannot flush a directory.
int syncDirectory(const Fd& dir);

int lockNoWait(int fd);  // exclusive advisory lock
// The descriptor's reads and writes wait again as usual (O_NONBLOCK off).
int setBlocking(const Fd& fd);
// A second descriptor of the same open file (its lock included).
int duplicate(int fd, Fd& copy);
// Back to the start of a directory that was listed before, for a listing
// again.
int rewind(const Fd& dir);
int readSome(int fd, unsigned char* buffer, std::size_t size, std::size_t& got);
// Writes every byte at the file position, or returns the errno of the
// failure (ENOSPC when the file system stores nothing more).
int writeChecked(int fd, std::string_view bytes);
// The same, positioned from offset 0 whatever the file position is.
int writeFromStart(int fd, std::string_view bytes);
int reserveSpace(int fd, std::size_t size);  // 0 also when the host cannot reserve
int truncateFile(int fd, std::size_t size);
int syncFile(int fd);
// The permission bits, and the owner and group where possible: `both`
// tells whether the file now has both of `from` (else it may have either).
int copyOwnership(int fd, const FileInfo& from, bool& both);
int modeForNewFile(int fd);                       // 0666 less the umask
int setMode(int fd, mode_t mode);                 // the permission bits of `mode`, set-id bits included

}  // namespace quorvex::host
