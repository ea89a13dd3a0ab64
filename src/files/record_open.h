// Record open: the writer that a due job's record goes through, put
// together once its command has run: where the record goes
// (record_target.h), the lock of any file it replaces, the sweep of stale
// temporary files beside it, and the way its lines reach the disk
// (record_writer.h).
#pragma once

#include <memory>

#include "files/file_layer.h"
#include "files/job_file_ref.h"
#include "files/line_writer.h"

namespace quorvex {

// The line writer for the record of the job file of `ref`, whose directory
// it takes.
std::unique_ptr<LineWriter> openRecord(FileLayer& files, JobFileRef& ref);

}  // namespace quorvex
