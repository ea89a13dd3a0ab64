// linefile: runs line-file operations given as words on its command line and
// prints one outcome per operation, for tests that need real conditions
// (another user, a full or read-only file system, another process).
//
//   openr CH NAME | openw CH NAME | read CH | readall CH | write CH TEXT |
//   writen CH COUNT TEXT | close CH | closeall | hold CH | release |
//   (an openw of the name last opened with openr and held writes the
//   record of the file that was held, as a job's record does)
//   sleep MS | touch PATH | wait PATH | ls (the names in the current
//   directory, dot files included, one a line, then "ok") |
//   signals (the utility's own signal handlers) | fds PATH (prints "fds N":
//   how many descriptors of this process refer to the file at PATH) |
//   pauselock READY GO (each later open for reading, once opened and before
//   its lock, touches READY and waits for GO)
//
// Outcomes: "ok", "line HEX" (the bytes of a line read), "error CODE".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/run_error.h"
#include "host/signals.h"
#include "files/file_layer.h"
#include "files/line_file.h"

namespace {

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (char byte : bytes) {
    const auto c = static_cast<unsigned char>(byte);
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

void sleepMs(long ms) { usleep(static_cast<useconds_t>(ms) * 1000); }

void touch(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
  if (fd >= 0) close(fd);
}

void waitFor(const std::string& path) {
  while (access(path.c_str(), F_OK) != 0) sleepMs(5);
}

std::string g_ready, g_go;

void pauseBeforeLock(quorvex::PausePoint point) {
  if (point != quorvex::PausePoint::BeforeLock) return;
  touch(g_ready);
  waitFor(g_go);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quorvex;
  // The file operations work in a file layer of the probe's own.
  host::ReadBlock block;
  FileLayer layer(block);
  FileLayerScope inForce(layer);
  std::vector<std::string> words(argv + 1, argv + argc);
  std::size_t i = 0;
  auto next = [&]() -> std::string {
    if (i >= words.size()) {
      std::fprintf(stderr, "linefile: missing argument\n");
      std::exit(2);
    }
    return words[i++];
  };
  auto number = [&] { return std::atoi(next().c_str()); };
  // The job file last opened for reading, as a job's steps hold it.
  JobFileRef file;
  std::string fileName;
  while (i < words.size()) {
    std::string op = next();
    try {
      if (op == "openr") {
        int ch = number();
        fileName = next();
        openForReading(ch, fileName, file);
      } else if (op == "openw") {
        int ch = number();
        const std::string name = next();
        if (file.held() && name == fileName) {
          openForWriting(ch, file);
        } else {
          openForWriting(ch, name);
        }
      } else if (op == "read") {
        std::printf("line %s\n", hex(readTextLine(number())).c_str());
        continue;
      } else if (op == "readall") {
        int ch = number();
        for (;;) std::printf("line %s\n", hex(readTextLine(ch)).c_str());
      } else if (op == "write") {
        int ch = number();
        writeTextLine(ch, next());
      } else if (op == "writen") {
        int ch = number();
        int count = number();
        std::string text = next();
        for (int k = 0; k < count; ++k) writeTextLine(ch, text);
      } else if (op == "close") {
        closeChannel(number());
      } else if (op == "closeall") {
        closeAllChannels();
      } else if (op == "hold") {
        holdFile(number(), file);
      } else if (op == "release") {
        file.release();
      } else if (op == "sleep") {
        sleepMs(number());
      } else if (op == "touch") {
        touch(next());
      } else if (op == "wait") {
        waitFor(next());
      } else if (op == "ls") {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        for (const auto& name : names) std::printf("%s\n", name.c_str());
      } else if (op == "fds") {
        struct stat want;
        int count = 0;
        if (stat(next().c_str(), &want) == 0) {
          for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
            struct stat st;
            if (stat(e.path().c_str(), &st) == 0 && st.st_dev == want.st_dev && st.st_ino == want.st_ino) ++count;
          }
        }
        std::printf("fds %d\n", count);
        continue;
      } else if (op == "signals") {
        host::installSignalHandlers();
      } else if (op == "pauselock") {
        g_ready = next();
        g_go = next();
        fileLayer().pause = pauseBeforeLock;
      } else {
        std::fprintf(stderr, "linefile: unknown operation %s\n", op.c_str());
        return 2;
      }
      std::printf("ok\n");
    } catch (const RunError& e) {
      std::printf("error %d\n", e.number());
    }
    std::fflush(stdout);
  }
  return 0;
}
