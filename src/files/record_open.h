// Record open: the writer that a due job's record goes through, put
// together once its command has run: where the record goes
// (record_target.h), the lock of any file it replaces, the sweep of stale
// temporary files beside it, and the way its lines reach the disk
// (record_writer.h).
#pragma once

#include <memory>
#include <string_view>

#include "files/line_writer.h"

namespace quorvex {

// The line writer for the record under `name`.
std::unique_ptr<LineWriter> openRecord(std::string_view name);

}  // namespace quorvex
