// Job file open: a located job file (file_name.h) taken to the object at
// its name and opened, for a run (locked against other runs) or for a check
// (no lock, nothing waited for). What is no regular file is trust-checked
// before it is opened, and then opened through the very descriptor that
// was checked; the file layer notes what was seen, for the trust check of
// a failure (jobFileDistrust in line_file.h).
#pragma once

#include "files/file_name.h"
#include "host/fd.h"
#include "host/files.h"

namespace quorvex {

// The job file for a run: open for reading and locked, its entry looked at
// again after the lock (another run may have put a new file in its place
// meanwhile). A FIFO is waited on until a writer comes, a device opened as
// it is. `info` gets what it is.
host::Fd openJobFile(const LocatedName& located, host::FileInfo& info);

// The job file for a check: a regular file open for reading, without a
// lock; a FIFO or a device only looked at (`fd` stays closed). `info` gets
// what it is.
void openJobFileForCheck(const LocatedName& located, host::FileInfo& info, host::Fd& fd);

}  // namespace quorvex
