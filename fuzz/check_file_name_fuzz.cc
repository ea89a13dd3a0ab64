// Any bytes as a job-file name: checked, brought into DOS form and matched
// to the host's files, or refused with 64 or 68.
#include <stdlib.h>
#include <unistd.h>

#include <string_view>

#include "base/run_error.h"
#include "text/file_name.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/qfuzz-XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string_view name(reinterpret_cast<const char*>(data), size);
  try {
    quorvex::ResolvedName r = quorvex::checkFileName(name);
    if (r.full.compare(0, 3, "C:\\") != 0) abort();
    if (r.path.empty() || r.path[0] != '/') abort();
    for (unsigned char c : r.full)
      if (c < 32) abort();
  } catch (const quorvex::RunError& e) {
    if (e.number() != 64 && e.number() != 68) abort();
  }
  return 0;
}
