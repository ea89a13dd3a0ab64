// Preloaded into a program under test: its first getrandom call gets fixed
// bytes (byte i of the buffer is i % 256) and every later call the kernel's
// own. With QTEST_RANDOM_LOG set, each call appends a line to that file,
// "fixed N" or "real N" (N bytes asked for), so a test can tell that the
// fixed draw was the one used.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<bool> g_drawn{false};

void note(const char* kind, size_t length) {
  const char* log = getenv("QTEST_RANDOM_LOG");
  if (log == nullptr) return;
  char line[64];
  size_t n = strlen(kind);
  memcpy(line, kind, n);
  line[n++] = ' ';
  char digits[24];
  size_t d = 0;
  do {
    digits[d++] = static_cast<char>('0' + length % 10);
    length /= 10;
  } while (length > 0);
  while (d > 0) line[n++] = digits[--d];
  line[n++] = '\n';
  const int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  ssize_t ignored = write(fd, line, n);
  (void)ignored;
  close(fd);
}

}  // namespace

extern "C" ssize_t getrandom(void* buffer, size_t length, unsigned int flags) {
  if (!g_drawn.exchange(true)) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<unsigned char>(i);
    note("fixed", length);
    return static_cast<ssize_t>(length);
  }
  using Real = ssize_t (*)(void*, size_t, unsigned int);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getrandom"));
  const ssize_t got = real(buffer, length, flags);
  note("real", length);
  return got;
}
