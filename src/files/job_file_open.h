// Job file open: a looked-up job file (file_name.h) taken to the object at
// its name and opened, for a run (locked against other runs) or for a check
// (no lock, nothing waited for). What is no regular file is trust-checked
// before it is opened, and then opened through the very descriptor that was
// checked; the reference notes what was seen there, for the trust check of
// a failure.
#pragma once

#include "files/channel_table.h"
#include "files/job_file_ref.h"
#include "files/walk_rules.h"
#include "host/fd.h"
#include "host/files.h"

namespace quorvex {

// The job file for a run: open for reading and locked, its entry looked at
// again after the lock (another run may have put a new file in its place
// meanwhile). A FIFO is waited on until a writer comes, a device opened as
// it is. The reference's `seen` gets what it is; a file that one of
// `channels` holds open already is not locked again.
host::Fd openJobFile(const WalkRules& rules, JobFileRef& ref, const ChannelTable& channels);

// The job file for a check: a regular file open for reading, without a
// lock; a FIFO or a device only looked at (the descriptor stays closed).
host::Fd openJobFileForCheck(const WalkRules& rules, JobFileRef& ref);

}  // namespace quorvex
