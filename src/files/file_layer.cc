#include "files/file_layer.h"

#include <stdlib.h>
#include <unistd.h>

#include "host/system_calls.h"

namespace quorvex {

namespace {

// The file layer in force: the only state of the file operations that is
// not the run's own object (see file_layer.h).
FileLayer* g_inForce = nullptr;

}  // namespace

FileLayer::FileLayer(host::ReadBlock& readBlock)
    : runner(host::sys::geteuid()), block(readBlock), listings(readBlock), mounts(runner, readBlock) {}

FileLayer& fileLayer() {
  // A file operation outside a run's scope is a fault of its caller.
  if (g_inForce == nullptr) abort();
  return *g_inForce;
}

FileLayerScope::FileLayerScope(FileLayer& layer) : outer_(g_inForce) { g_inForce = &layer; }
FileLayerScope::~FileLayerScope() { g_inForce = outer_; }

}  // namespace quorvex
