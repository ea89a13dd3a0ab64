/*
 * Ties channel numbers to open job files. An open for reading looks the name up into a JobFileRef,
 * opens what the lookup found and puts a reader in the channel table of the shared fileLayer(),
 * where the line calls find it by number. An open for writing puts a writer there, made from such
 * a reference. holdFile has to come after the open for reading and before commandRan(), since it
 * needs the listed directory that the lookup left in the reference.
 */
#include "files/line_file.h"

#include <errno.h>

#include <memory>
#include <utility>

#include "base/run_error.h"
#include "files/file_errors.h"
#include "files/file_layer.h"
#include "files/file_name.h"
#include "files/job_file_open.h"
#include "files/line_reader.h"
#include "files/line_writer.h"
#include "files/lock_holder.h"
#include "files/record_open.h"
#include "files/trusted_path.h"
#include "host/fd.h"
#include "host/files.h"
#include "host/lock_table.h"

namespace quorvex {

namespace {

// A channel still in use is closed here, so a failure of that close is raised before the new file
// is opened.
void freeChannel(int channel) {
  if (!ChannelTable::valid(channel)) raise(ErrorCode::BadFileNameOrNumber);
  if (fileLayer().channels.isOpen(channel)) closeChannel(channel);
}

}  // namespace

void openForReading(int channel, std::string_view name, JobFileRef& ref) {
  freeChannel(channel);
  FileLayer& files = fileLayer();
  const WalkRules rules = files.rules();
  lookUpOneJobFile(files.listings, rules, name, ref);
  host::Fd fd = openJobFile(rules, ref, files.channels);
  // openJobFile has set `seen` by the time it returns, on its way to the object, so there is a
  // value to read here.
  files.channels.openReader(channel, std::move(fd), *ref.seen);
}

JobFileKind openForChecking(int channel, std::string_view name, JobFileRef& ref) {
  freeChannel(channel);
  FileLayer& files = fileLayer();
  const WalkRules rules = files.rules();
  lookUpOneJobFile(files.listings, rules, name, ref);
  host::Fd fd = openJobFileForCheck(rules, ref);
  const host::FileInfo& info = *ref.seen;
  // For a FIFO or a device `fd` is closed, so both return before the lock test and leave the
  // channel free.
  if (info.isFifo()) return JobFileKind::Fifo;
  if (!info.isRegular()) return JobFileKind::Device;
  pauseAt(PausePoint::CheckingLocks);
  // Raised while `fd` is still local: it closes on the way out and the channel stays free.
  if (host::wholeFileLockHolder(fd, info)) raiseLockHeld(fd, info, files.runner, true);
  files.channels.openReader(channel, std::move(fd), info);
  return JobFileKind::Disk;
}

std::optional<Distrust> jobFileDistrust(const JobFileRef& ref) {
  const WalkRules rules = fileLayer().rules();
  return distrustOf(rules, ref);
}

void checkJobFileTrusted(const JobFileRef& ref) {
  const WalkRules rules = fileLayer().rules();
  checkTrusted(rules, ref);
}

void testRewriteAccess(int channel) {
  const LineReader& reader = fileLayer().channels.reader(channel);
  // Tested through the reader's own descriptor, so the answer is about the file that was read,
  // whatever stands at its name by now.
  const int err = host::writeAccess(reader.descriptor());
  if (err == 0) return;
  if (conditionOf(err) == FileCondition::AccessRefused)
    raise(ErrorCode::PathFileAccessError, Cause::CannotRecord);
  raiseFileError(FileOp::OpenWriting, err);
}

void openForWriting(int channel, JobFileRef& ref) {
  // This may close the reader of the same file; a reference that holds the file keeps its lock
  // through that.
  freeChannel(channel);
  FileLayer& files = fileLayer();
  std::unique_ptr<LineWriter> writer = openRecord(files, ref);
  files.channels.open(channel, std::move(writer));
}

void openForWriting(int channel, std::string_view name) {
  FileLayer& files = fileLayer();
  const WalkRules rules = files.rules();
  JobFileRef ref = lookUpJobFile(files.listings, rules, name, FileOp::OpenWriting);
  // Must come before holdDirectory, which raises 52 when no directory was reached and would hide
  // the code that belongs to this errno.
  if (ref.unreached != 0) raiseFileError(FileOp::OpenWriting, ref.unreached, ref.unreached == ENOENT);
  holdDirectory(ref);
  // The channel number is checked only in here, so a bad name is raised ahead of a bad channel.
  openForWriting(channel, ref);
}

std::string readTextLine(int channel) { return fileLayer().channels.reader(channel).readLine(); }

LineReader& readingChannel(int channel) { return fileLayer().channels.reader(channel); }

LineEnds lineEndsOf(int channel) { return fileLayer().channels.reader(channel).lineEnds(); }

void writeTextLine(int channel, std::string_view text, LineEnds ends) {
  LineWriter& writer = fileLayer().channels.writer(channel);
  const int err = writer.writeLine(text, ends);
  if (err == 0) return;
  // Taken now because `writer` refers into the channel table and must not be used after the
  // discard below.
  const FileOp op = writer.op();
  // A full disk closes the file and frees the channel before the code is
  // raised; the temporary file goes with it.
  if (fileErrorCode(op, conditionOf(err)) == ErrorCode::DiskFull) fileLayer().channels.discard(channel);
  raiseFileError(op, err);
}

void closeChannel(int channel) {
  // Taken out of the table before it is closed, so the channel is free even when the close fails,
  // and the writer lives long enough to give its op(). A channel with neither writer nor reader is
  // left alone without an error.
  if (std::unique_ptr<LineWriter> writer = fileLayer().channels.takeWriter(channel)) {
    const int err = writer->close();
    if (err != 0) raiseFileError(writer->op(), err);
    return;
  }
  ChannelTable& channels = fileLayer().channels;
  std::unique_ptr<LineReader> reader = channels.takeReader(channel);
  if (!reader) return;
  // The close really closes (the hold has a descriptor of its own), and a
  // failure of it is raised once the channel is free; the closed reader
  // serves the next open.
  const int err = reader->close();
  const bool device = reader->isDevice();
  channels.keepClosed(std::move(reader));
  // On Linux the descriptor is already released when close reports EINTR, so that is no failure.
  if (err != 0 && err != EINTR) raiseFileError(device ? FileOp::DeviceIo : FileOp::DiskIo, err);
}

void closeAllChannels() {
  ChannelTable& channels = fileLayer().channels;
  // Should one close fail, the rest are still freed (their files as they
  // were) when this goes.
  struct FreeTheRestOnFailure {
    ChannelTable& channels;
    ~FreeTheRestOnFailure() {
      for (int channel = 1; channel <= channels.highestUsed(); ++channel) channels.discard(channel);
    }
  } freeTheRest{channels};
  // With channels 1 to 3 open and a failing close of 2, channel 1 is closed in full, 2 is already
  // out of the table when the error is raised, and 3 is discarded by the destructor as the error
  // passes.
  for (int channel = 1; channel <= channels.highestUsed(); ++channel) closeChannel(channel);
}

void commandRan() { fileLayer().commandRan(); }

void setRunJobFiles(std::vector<std::string> names) { fileLayer().runJobFiles = std::move(names); }

// A zero byte counts as more to read; only a negative peek means none.
bool moreLinesFollow(int channel) { return fileLayer().channels.reader(channel).peekByte() >= 0; }

host::FileInfo openedFileInfo(int channel) { return fileLayer().channels.reader(channel).info(); }

void holdFile(int channel, JobFileRef& ref) {
  LineReader& reader = fileLayer().channels.reader(channel);
  holdDirectory(ref);
  // A device gets its directory held but no `hold`, so heldFile() gives nullptr for it.
  if (reader.isDevice()) return;
  // A second descriptor of the open file keeps its lock.
  if (int err = host::duplicate(reader.descriptor(), ref.hold)) raiseFileError(FileOp::OpenReading, err);
}

}  // namespace quorvex
