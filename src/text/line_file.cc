#include "text/line_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <memory>
#include <new>

#include "host/files.h"
#include "host/signals.h"
#include "host/terminal.h"
#include "base/run_error.h"
#include "text/file_errors.h"
#include "text/file_name.h"
#include "text/line_rules.h"

namespace quorvex {

namespace {

constexpr std::size_t kBufferSize = 512;
constexpr int kChannels = 255;
constexpr int kReopenAttempts = 5;
constexpr unsigned char kCtrlZ = 26;

enum class Mode { Reading, Writing };

// How the lines of a writing channel reach the job file.
enum class WriteKind {
  Replace,  // into a temporary file beside it, renamed over it at close
  InPlace,  // kept in memory and written over the file at close
  Device,   // passed to a character device as each line ends
};

struct LineFile final : ByteSource {
  Mode mode = Mode::Reading;
  WriteKind kind = WriteKind::Replace;
  int fd = -1;        // the file read, or the file the bytes go to
  int targetFd = -1;  // Replace: the existing job file, locked until the rename
  bool device = false;
  bool atEnd = false;
  bool failed = false;  // a write failed: the close keeps the old job file
  bool held = false;    // reading: the close hands the open file to the hold
  bool raw = false;     // a terminal switched to raw mode, put back at close
  struct termios modes;
  std::string full;     // reading: the full name the file was opened under
  host::FileInfo info;  // of the job file
  std::string target;   // writing: the job file's host path
  std::string tempPath;
  std::string pending;  // InPlace: every byte written so far
  unsigned char buffer[kBufferSize];
  std::size_t fill = 0;
  std::size_t position = 0;

  FileOp ioOp() const { return device ? FileOp::DeviceIo : FileOp::DiskIo; }
  int peekByte() override;
  void takeByte() override { ++position; }
};

std::unique_ptr<LineFile> g_channels[kChannels + 1];

// The job file read and locked by the job under way, and the full name it
// was read under.
struct HeldFile {
  int fd = -1;
  host::FileInfo info;
  std::string full;
} g_held;

bool validChannel(int channel) { return channel >= 1 && channel <= kChannels; }

LineFile& openChannel(int channel, Mode mode) {
  if (!validChannel(channel) || !g_channels[channel] || g_channels[channel]->mode != mode)
    raise(ErrorCode::BadFileNameOrNumber);
  return *g_channels[channel];
}

// Our own hold and our own channels never conflict with each other.
bool ownsFile(const host::FileInfo& info) {
  if (g_held.fd >= 0 && g_held.info.sameFile(info)) return true;
  for (const auto& f : g_channels)
    if (f && !f->device && f->info.sameFile(info)) return true;
  return false;
}

void dropTemp(LineFile& f) {
  if (f.tempPath.empty()) return;
  host::removeFile(f.tempPath);
  f.tempPath.clear();
  host::setPendingTempFile(nullptr);
}

// Frees everything a channel holds; the job file is left as it is.
void leaveRaw(LineFile& f) {
  if (f.raw && f.fd >= 0) host::leaveRawMode(f.fd, f.modes);
  f.raw = false;
}

void discard(LineFile& f) {
  dropTemp(f);
  leaveRaw(f);
  if (f.fd >= 0) host::closeFd(f.fd);
  if (f.targetFd >= 0 && f.targetFd != f.fd) host::closeFd(f.targetFd);
  f.fd = f.targetFd = -1;
}

int LineFile::peekByte() {
  if (atEnd) return -1;
  if (position == fill) {
    std::size_t got = 0;
    int err = host::readSome(fd, buffer, device ? 1 : kBufferSize, got);
    if (err != 0) raiseFileError(ioOp(), err);
    position = 0;
    fill = got;
    if (got == 0) {
      atEnd = true;
      return -1;
    }
  }
  unsigned char c = buffer[position];
  if (c == kCtrlZ && !device) {
    atEnd = true;
    return -1;
  }
  return c;
}

// Keeps the first `size` bytes of the buffer for a rewrite in place, planned
// or as the fallback of a replace.
int keepPending(LineFile& f, std::size_t size) {
  try {
    f.pending.append(reinterpret_cast<const char*>(f.buffer), size);
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  return 0;
}

// Passes the buffer on. A failure that leaves the old job file untouched
// marks the channel failed, so that no close can put half a file in place.
void passBuffer(int channel, LineFile& f) {
  std::size_t size = f.fill;
  f.fill = 0;
  if (f.kind != WriteKind::Device) {
    if (keepPending(f, size) != 0) {
      f.failed = true;
      raise(ErrorCode::PathFileAccessError);
    }
    if (f.kind == WriteKind::InPlace) return;
  }
  std::size_t stored = 0;
  int err = host::writeChecked(f.fd, f.buffer, size, stored);
  if (err == 0) return;
  f.failed = true;
  FileOp op = f.ioOp();
  if (fileErrorCode(op, conditionOf(err)) == ErrorCode::DiskFull) {
    discard(f);
    g_channels[channel].reset();
    raise(ErrorCode::DiskFull);
  }
  raiseFileError(op, err);
}

void putByte(int channel, LineFile& f, unsigned char c) {
  if (f.fill == kBufferSize) passBuffer(channel, f);
  f.buffer[f.fill++] = c;
}

// Overwrites the file from its start with the bytes and cuts it there.
int rewriteInPlace(int fd, const std::string& content) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
  std::size_t stored = 0;
  // Room for the whole content first, so that a full disk leaves the old
  // content alone.
  int err = host::reserveSpace(fd, content.size());
  if (err == 0) err = host::writeFromStart(fd, bytes, content.size(), stored);
  if (err == 0) err = host::truncateFile(fd, content.size());
  if (err == 0) err = host::syncFile(fd);
  return err;
}

// The close of a writing channel: the new content in place, or a code.
void finishWriting(LineFile& f) {
  FileOp op = f.ioOp();
  int err = 0;
  std::size_t stored = 0;
  if (f.kind != WriteKind::Device) err = keepPending(f, f.fill);
  switch (f.kind) {
    case WriteKind::Device:
      if (f.fill > 0) err = host::writeChecked(f.fd, f.buffer, f.fill, stored);
      break;
    case WriteKind::Replace:
      if (err == 0 && f.fill > 0) err = host::writeChecked(f.fd, f.buffer, f.fill, stored);
      if (err == 0) err = host::syncFile(f.fd);
      if (err == 0) err = host::replaceFile(f.tempPath, f.target);
      if ((err == EPERM || err == EACCES) && f.targetFd >= 0) {
        // The directory takes new files but will not let this one be
        // replaced (a sticky directory, another owner): the job file itself
        // is writable, so it is rewritten in place.
        dropTemp(f);
        err = rewriteInPlace(f.targetFd, f.pending);
        break;
      }
      if (err == 0) {
        f.tempPath.clear();
        host::setPendingTempFile(nullptr);
        err = host::syncDirectoryOf(f.target);
      }
      break;
    case WriteKind::InPlace:
      if (err == 0) err = rewriteInPlace(f.fd, f.pending);
      break;
  }
  f.fill = 0;
  discard(f);
  if (err != 0) raiseFileError(op, err);
}

// Opens the file for reading and locks it against other runs; the name is
// looked at again after the lock, since another run may have put a new file
// in its place meanwhile.
int openLocked(const std::string& path, host::FileInfo& info) {
  for (int attempt = 0; attempt < kReopenAttempts; ++attempt) {
    int fd = -1;
    int err = host::openRead(path, fd);
    if (err != 0) raiseFileError(FileOp::OpenReading, err, host::parentMissing(path));
    err = host::statFd(fd, info);
    if (err == 0 && info.isDirectory()) err = EISDIR;
    if (err != 0) {
      host::closeFd(fd);
      raiseFileError(FileOp::OpenReading, err);
    }
    if (!info.isRegular() || ownsFile(info)) return fd;
    err = host::lockNoWait(fd);
    if (err != 0) {
      host::closeFd(fd);
      raiseFileError(FileOp::OpenReading, err);
    }
    host::FileInfo now;
    if (host::statPath(path, now) == 0 && now.sameFile(info)) return fd;
    host::closeFd(fd);
  }
  raise(ErrorCode::PermissionDenied, Cause::KeepsBeingReplaced);
}

std::unique_ptr<LineFile> newLineFile(int fd) {
  try {
    return std::make_unique<LineFile>();
  } catch (const std::bad_alloc&) {
    host::closeFd(fd);
    raise(ErrorCode::OutOfMemory);
  }
}

void freeChannel(int channel) {
  if (!validChannel(channel)) raise(ErrorCode::BadFileNameOrNumber);
  if (g_channels[channel]) closeChannel(channel);
}

// The temporary file of a rewrite, with the job file's permission bits and
// owner (or, for a new file, the usual ones); -1 when none can be made.
int makeTemp(LineFile& f, FileOp op, bool existing) {
  int fd = -1;
  std::string path;
  int err = host::createTemp(f.target, fd, path);
  if (err != 0) {
    if (existing) return -1;
    raiseFileError(op, err, host::parentMissing(f.target));
  }
  host::setPendingTempFile(path.c_str());
  f.tempPath = path;
  err = existing ? host::copyOwnership(fd, f.info) : host::modeForNewFile(fd);
  if (err != 0) {
    host::closeFd(fd);
    dropTemp(f);
    raiseFileError(FileOp::OpeningCreated, err);
  }
  return fd;
}

}  // namespace

void openForReading(int channel, std::string_view name) {
  freeChannel(channel);
  ResolvedName resolved = checkFileName(name);
  host::FileInfo info;
  int fd = openLocked(resolved.path, info);
  auto f = newLineFile(fd);
  f->mode = Mode::Reading;
  f->fd = fd;
  f->info = info;
  f->device = !info.isRegular();
  if (f->device) f->raw = host::enterRawMode(fd, f->modes);
  f->full = resolved.full;
  g_channels[channel] = std::move(f);
}

namespace {

// The file a rewrite goes to: the job file read and held under the same full
// name, wherever the name would lead now (a command may have made another
// file that the name matches), else the file the name names, links followed.
std::string rewriteTarget(std::string_view name) {
  if (g_held.fd >= 0 && fullFileName(name) == g_held.full) {
    std::string path = host::pathOfOpenFile(g_held.fd);
    if (!path.empty()) return path;
  }
  return host::followLinks(checkFileName(name).path);
}

}  // namespace

void openForWriting(int channel, std::string_view name) {
  freeChannel(channel);
  std::string target = rewriteTarget(name);
  int fd = -1;
  int err = host::openWrite(target, fd);
  bool missing = err == ENOENT && !host::parentMissing(target);
  if (err != 0 && !missing) raiseFileError(FileOp::OpenWriting, err, host::parentMissing(target));

  host::FileInfo info;
  if (!missing) {
    err = host::statFd(fd, info);
    if (err == 0 && info.isRegular() && !ownsFile(info)) err = host::lockNoWait(fd);
    if (err != 0) {
      host::closeFd(fd);
      raiseFileError(FileOp::OpenWriting, err);
    }
  }
  auto f = newLineFile(fd);
  f->mode = Mode::Writing;
  f->target = target;
  f->info = info;
  if (missing) {
    f->kind = WriteKind::Replace;
    f->fd = makeTemp(*f, FileOp::Creating, false);
  } else if (!info.isRegular()) {
    f->kind = WriteKind::Device;
    f->device = true;
    f->fd = fd;
    f->raw = host::enterRawMode(fd, f->modes);
  } else {
    // The job file's lock is ours now, so any temporary file of it is stale.
    host::removeStaleTemps(target, info.owner);
    // Several names for one file: a rename would split them.
    int temp = info.links > 1 ? -1 : makeTemp(*f, FileOp::Creating, true);
    f->kind = temp >= 0 ? WriteKind::Replace : WriteKind::InPlace;
    f->fd = temp >= 0 ? temp : fd;
    f->targetFd = fd;
  }
  g_channels[channel] = std::move(f);
}

std::string readTextLine(int channel) {
  LineFile& f = openChannel(channel, Mode::Reading);
  return scanLine(f);
}

void writeTextLine(int channel, std::string_view text) {
  LineFile& f = openChannel(channel, Mode::Writing);
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (f.device && byte == kCtrlZ) continue;
    putByte(channel, f, byte);
  }
  putByte(channel, f, '\r');
  putByte(channel, f, '\n');
  if (f.device) passBuffer(channel, f);
}

void closeChannel(int channel) {
  if (!validChannel(channel) || !g_channels[channel]) return;
  std::unique_ptr<LineFile> f = std::move(g_channels[channel]);
  if (f->mode == Mode::Writing && !f->failed) {
    finishWriting(*f);
    return;
  }
  FileOp op = f->ioOp();
  leaveRaw(*f);
  int fd = f->fd;
  f->fd = -1;
  if (f->held) {
    g_held.fd = fd;
    g_held.info = f->info;
    g_held.full = f->full;
    return;
  }
  discard(*f);
  int err = fd >= 0 ? host::closeFd(fd) : 0;
  if (err != 0 && err != EINTR && f->mode == Mode::Reading) raiseFileError(op, err);
}

void closeAllChannels() {
  releaseHeldFile();
  // Should one close fail, the rest are still freed (their files as they were).
  struct Rest {
    ~Rest() {
      releaseHeldFile();
      for (auto& f : g_channels)
        if (f) {
          discard(*f);
          f.reset();
        }
    }
  } rest;
  for (int channel = 1; channel <= kChannels; ++channel) closeChannel(channel);
}

void holdFile(int channel) {
  LineFile& f = openChannel(channel, Mode::Reading);
  if (f.device) return;
  releaseHeldFile();
  f.held = true;
}

void releaseHeldFile() {
  if (g_held.fd < 0) return;
  host::closeFd(g_held.fd);
  g_held.fd = -1;
}

}  // namespace quorvex
