#include "host/attributes.h"

#include <errno.h>

#include "host/system_calls.h"

namespace quorvex::host {

namespace {

// Asks for the size first, then for the bytes; again should the bytes have
// grown in between (ERANGE).
template <typename Call>
int readSized(Call call, std::string& bytes) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const ssize_t size = call(nullptr, 0);
    if (size < 0) return errno;
    bytes.resize(static_cast<std::size_t>(size));
    if (size == 0) return 0;
    const ssize_t got = call(bytes.data(), bytes.size());
    if (got >= 0) {
      bytes.resize(static_cast<std::size_t>(got));
      return 0;
    }
    if (errno != ERANGE) return errno;
  }
  return ERANGE;
}

bool keepsNone(int err) { return err == ENOTSUP || err == ENOSYS; }

}  // namespace

int attributeNames(int fd, std::vector<std::string>& names) {
  names.clear();
  std::string list;
  const int err = readSized([fd](char* to, std::size_t size) { return sys::flistxattr(fd, to, size); }, list);
  if (keepsNone(err)) return 0;
  if (err != 0) return err;
  // Names, each ended by a NUL.
  for (std::size_t from = 0; from < list.size();) {
    std::size_t end = list.find('\0', from);
    if (end == std::string::npos) end = list.size();
    if (end > from) names.emplace_back(list, from, end - from);
    from = end + 1;
  }
  return 0;
}

int readAttribute(int fd, const std::string& name, std::string& value) {
  return readSized([&](char* to, std::size_t size) { return sys::fgetxattr(fd, name.c_str(), to, size); }, value);
}

int writeAttribute(int fd, const std::string& name, std::string_view value) {
  return sys::fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) == 0 ? 0 : errno;
}

int removeAttribute(int fd, const char* name) {
  // Asked first: removing what is not there still makes a journalling file
  // system start a transaction.
  if (sys::fgetxattr(fd, name, nullptr, 0) < 0) {
    const int err = errno;
    return err == ENODATA || keepsNone(err) ? 0 : err;
  }
  if (sys::fremovexattr(fd, name) == 0) return 0;
  const int err = errno;
  return err == ENODATA ? 0 : err;
}

}  // namespace quorvex::host
