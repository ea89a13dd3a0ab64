// Preloaded into a program under test: the user database answers look-ups
// by name and id as ever, but its enumeration lists no one, as a directory
// service set not to enumerate its entries does.
#include <errno.h>
#include <pwd.h>
#include <stddef.h>

extern "C" {

struct passwd* getpwent() { return nullptr; }

int getpwent_r(struct passwd*, char*, size_t, struct passwd** result) {
  *result = nullptr;
  return ENOENT;  // no more entries
}

}  // extern "C"
