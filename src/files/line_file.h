// Line files: the operations on the channel table (channel_table.h) that the
// job steps, the error handler and the end of the run call. Every failure is
// a RunError with a code from the file error table (file_errors.h); nothing
// is caught here. "Hardware codes" are 24, 25, 27, 57, 68, 70, 71 and 72.
//
// A job file read for a job is locked against other runs of the utility
// (70 for the other run) and can be held locked until the job is recorded.
// A rewrite is crash-safe: the new lines go into a temporary file beside the
// job file, renamed over it at the close (replacement.h); a file with
// several names, or in a directory that refuses the rename, is rewritten in
// place; a character device gets each line as it ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/files.h"
#include "files/job_file_ref.h"
#include "files/line_reader.h"
#include "files/line_rules.h"
#include "files/path_walk.h"
#include "files/pause_points.h"

namespace quorvex {

// Opens the job file of the name for reading on a free channel (an open one
// is closed first), locked; `ref` gets what its lookup found and what stood
// there (job_file_ref.h), also when the open fails, and is left reset when
// the lookup fails. Raises 52 (no such
// channel), 53, 64 (a name rule, an ambiguous name, more than 40 links), 68,
// 70 (another run holds the file, it keeps being replaced, someone else
// could change it when it is no regular file, or it is on a mount of
// another user's), 75, 76, hardware codes, 7.
void openForReading(int channel, std::string_view name, JobFileRef& ref);

// What a job file opened for checking turned out to be.
enum class JobFileKind {
  Disk,    // a file on a disk, now open for reading on the channel
  Fifo,    // a FIFO: not opened for reading, nothing taken from it
  Device,  // a character or block device: not opened for reading either
};

// Opens the job file for reading as openForReading does, with the same name
// rules and codes, but takes no lock and never waits: a run that starts at
// the same moment meets nothing of it. A FIFO or a device is only looked at
// (a FIFO's writer is not let in, a device does nothing) and the channel
// stays free. A lock that another process holds on the file is 70, read
// from the kernel's table of locks (the detail names the holder where it
// can be named). `ref` gets what was found and seen, as openForReading's.
// Raises 52, 53 and 76 (the detail is the path looked for), 64, 68, 70 (as
// openForReading, and a lock held), 75, hardware codes, 7.
JobFileKind openForChecking(int channel, std::string_view name, JobFileRef& ref);

// Whether the job file open for reading on the channel could be opened for
// writing, as a rewrite opens it, without opening it: nothing when it
// could, else the code the rewrite would raise, 75 with the cause
// CannotRecord for a file this user may not write. Raises 52 too.
void testRewriteAccess(int channel);

// Opens the record of the job file of `ref`, read and held (holdFile), for
// writing, to hold exactly the lines written to it once the channel is
// closed; a missing file is created. The record goes into the directory the
// read held (record_target.h). Raises 52 (no such channel, or nothing held),
// 53, 64, 67, 68, 70 (a lock held, the name keeps leading elsewhere,
// another user's entry or a directory at a name the command vacated, or
// someone else could change the directory the record goes into), 75, 76,
// hardware codes, 7.
void openForWriting(int channel, JobFileRef& ref);

// The same for a name that was not read: looked up for writing first.
void openForWriting(int channel, std::string_view name);

// The next line without its line end. Raises 52 (channel not open for
// reading), 62 (no byte left), 70, 75, hardware codes, 5 (longer than
// 32,766 characters), 14.
std::string readTextLine(int channel);

// The reader of the file open for reading on the channel, for several reads
// in a row: the channel looked up once. It serves until the channel is
// closed. Raises 52.
LineReader& readingChannel(int channel);

// How the lines of the file open for reading on the channel end, as the
// lines read so far have settled it (line_rules.h). Raises 52.
LineEnds lineEndsOf(int channel);

// Queues the text and a line end: CR LF, or LF alone for LineEnds::Lf.
// Raises 52 (channel not open for writing), 61 (the file is closed and the
// channel freed first), 70, 75, hardware codes.
void writeTextLine(int channel, std::string_view text, LineEnds ends = LineEnds::CrLf);

// Nothing for a free channel. Otherwise the channel is free afterwards,
// whatever happens; a writing channel puts its lines in place first. Raises
// 61, 70 (a rename refused where no rewrite in place may stand in for it),
// 75, hardware codes.
void closeChannel(int channel);

// Closes every channel; every channel is free afterwards even when a close
// fails. Raises as closeChannel.
void closeAllChannels();

// A job's command has run: it may have changed any directory, and the
// current one's path, so what the file layer knew of them is taken afresh.
void commandRan();

// The job-file names of this run, as the command line gave them. A stale
// temporary file swept away beside a job file is never one that any of
// them could name, whatever it looks like.
void setRunJobFiles(std::vector<std::string> names);

// Who other than the runner and root could change the job file of `ref`,
// or whatever of its path exists when nothing was found at its end:
// nothing when no one, or when its name was never looked up. A job file that
// fails to open, read or parse is judged so before its failure is reported,
// so that no one else can end or hang a run with a file of theirs.
std::optional<Distrust> jobFileDistrust(const JobFileRef& ref);

// Raises 70 when someone other than the runner and root could have changed
// the job file of `ref`, the one that was read (trusted_path.h).
void checkJobFileTrusted(const JobFileRef& ref);

// Whether the file open on a reading channel has more bytes after the
// lines read so far. Raises 52, and the read's codes.
bool moreLinesFollow(int channel);

// What the host says of the file open on a reading channel. Raises 52.
host::FileInfo openedFileInfo(int channel);

// Keeps the file open on a reading channel held against other runs after the
// channel is closed, in `ref`, with the directory of its entry, which the
// record works in: until the reference lets them go (JobFileRef::release).
// Another run that opens the file meanwhile meets code 70. A device or a
// FIFO is not held itself; its directory is. Raises 52, and the codes of a
// descriptor that cannot be had.
void holdFile(int channel, JobFileRef& ref);

}  // namespace quorvex
