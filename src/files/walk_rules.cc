#include "files/walk_rules.h"

#include <string>

#include "host/files.h"

namespace quorvex {

bool LinkProtection::on() {
  if (known_ < 0) {
    std::string text;
    // Unreadable: the kernel's default, on.
    known_ = host::readWholeFile("/proc/sys/fs/protected_symlinks", text) != 0 || text.empty() || text[0] != '0';
  }
  return known_ == 1;
}

}  // namespace quorvex
