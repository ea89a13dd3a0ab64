// File errors: the one table that turns a failure of the host, per line-file
// operation, into the code it raises.
#pragma once

#include <optional>
#include <string>

#include "base/run_error.h"

namespace quorvex {

enum class FileOp {
  OpenReading,         // openForReading
  OpenWriting,         // openForWriting, opening the existing file
  Creating,            // openForWriting, creating a file (the new or temporary one)
  OpeningCreated,      // openForWriting, using the file just created
  DiskIo,              // reading, writing, syncing, replacing or closing a disk file
  DeviceIo,            // reading, writing or closing a character device
};

enum class FileCondition {
  NameTooLong,     // the host refuses the name as too long
  PathMissing,     // a directory on the path does not exist
  NotFound,        // the file does not exist
  LockConflict,    // another process holds the file
  WriteProtected,  // the file system is read-only
  AccessRefused,   // access refused otherwise: permissions, a directory
  DiskFull,        // no room left for data or for a new entry
  UnknownUnit,     // the device does not exist behind its name
  NotReady,        // no medium, a device that does not answer
  MediaError,      // a medium of a kind that cannot be used
  HardwareError,   // any other input/output error of the device
  Other,           // anything else
};

// How the host's errno is understood. `parentMissing`: for a missing file,
// whether the directory that would hold it is missing too.
FileCondition conditionOf(int error, bool parentMissing = false);

// The code for a condition met by an operation; nothing for the one case
// that is no failure (a missing file opened for writing is created).
std::optional<ErrorCode> fileErrorCode(FileOp op, FileCondition condition);

// Both steps at once, raising the code (with the cause where a lock, a
// read-only file system, a name or a directory gave it) and `detail`.
[[noreturn]] void raiseFileError(FileOp op, int error, bool parentMissing = false,
                                 std::string detail = {});

}  // namespace quorvex
