// Preloaded into a program under test: the user database's enumeration
// leaves out the user whose id QTEST_UNLISTED_UID names, while its look-ups
// by name and id still find that user, as where the local files list their
// users and a directory service that does not enumerate has this one.
#include <dlfcn.h>
#include <pwd.h>
#include <stdlib.h>

extern "C" struct passwd* getpwent() {
  using Next = struct passwd* (*)();
  static const Next next = reinterpret_cast<Next>(dlsym(RTLD_NEXT, "getpwent"));
  const char* unlisted = getenv("QTEST_UNLISTED_UID");
  const long uid = unlisted != nullptr ? strtol(unlisted, nullptr, 10) : -1;
  struct passwd* entry = next();
  while (entry != nullptr && static_cast<long>(entry->pw_uid) == uid) entry = next();
  return entry;
}
