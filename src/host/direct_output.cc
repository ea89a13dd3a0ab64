/*
 * Drains a byte view through unbuffered write calls.
 */
#include "host/direct_output.h"

#include <errno.h>
#include <unistd.h>

namespace quorvex {

void writeToStandardOutput(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero also ends the loop, which could otherwise spin without progress.
    if (n <= 0) return;
    // After a short write, 3 of 10 bytes, 7 remain.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace quorvex
