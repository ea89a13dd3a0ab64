// Any bytes as a job file: read line by line until the end, through a real
// file, and compare with the same bytes split in memory, lines and line
// ends alike.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "files/file_layer.h"
#include "files/job_file_ref.h"
#include "files/line_file.h"
#include "files/line_rules.h"

namespace {

struct Outcome {
  std::vector<std::string> lines;
  int code = 0;
};

template <typename Next>
Outcome readAll(Next next) {
  Outcome o;
  try {
    for (;;) o.lines.push_back(next());
  } catch (const quorvex::RunError& e) {
    o.code = e.number();
  }
  return o;
}

// A directory of its own in $TMPDIR (or /tmp), removed at the end.
std::string g_dir;

void removeDir() {
  unlink((g_dir + "/F").c_str());
  rmdir(g_dir.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* tmp = getenv("TMPDIR");
  std::string dir = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/qfuzz-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr || chdir(dir.c_str()) != 0) abort();
  g_dir = dir;
  atexit(removeDir);
  // The file operations work in a file layer of the target's own, for as
  // long as it runs.
  static quorvex::host::ReadBlock block;
  static quorvex::FileLayer files(block);
  static quorvex::FileLayerScope inForce(files);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  FILE* f = std::fopen("F", "wb");
  if (f == nullptr) abort();
  if (size > 0 && std::fwrite(data, 1, size, f) != size) abort();
  std::fclose(f);

  Outcome fromFile;
  quorvex::LineEnds fileEnds;
  try {
    quorvex::JobFileRef file;
    quorvex::openForReading(1, "F", file);
    fromFile = readAll([] { return quorvex::readTextLine(1); });
    fileEnds = quorvex::lineEndsOf(1);
    quorvex::closeChannel(1);
  } catch (const quorvex::RunError&) {
    abort();  // opening a plain file of ours cannot fail
  }
  // The file's reader drops a UTF-8 byte-order mark at its very start.
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  quorvex::StringSource source(bytes);
  quorvex::LineState state;
  Outcome inMemory = readAll([&] { return quorvex::scanLine(source, state); });
  if (fromFile.lines != inMemory.lines || fromFile.code != inMemory.code || fileEnds != state.ends) abort();
  // A file of LF lines keeps no LF in a line, and one of CR LF lines no CR.
  for (const auto& line : fromFile.lines) {
    if (state.ends == quorvex::LineEnds::Lf && line.find('\n') != std::string::npos) abort();
    if (state.ends == quorvex::LineEnds::CrLf && line.find('\r') != std::string::npos &&
        line.find("\n\r") == std::string::npos)
      abort();
  }
  if (fromFile.code != 62 && fromFile.code != 5) abort();
  for (const auto& line : fromFile.lines)
    if (line.size() > quorvex::kMaxLineLength) abort();
  return 0;
}
