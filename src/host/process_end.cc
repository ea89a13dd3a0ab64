/*
 * Chooses at compile time, by the address sanitizer, between exit and exitGroup.
 */
#include "host/process_end.h"

#include <stdlib.h>
#include <unistd.h>

#include "host/system_calls.h"

namespace quorvex::host {

#if defined(__SANITIZE_ADDRESS__)
#define QUORVEX_EXIT_THROUGH_TEARDOWN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Tested in a nested #if because a preprocessor without __has_feature cannot parse its call.
#define QUORVEX_EXIT_THROUGH_TEARDOWN 1
#endif
#endif

void endProcess(int status) {
#ifdef QUORVEX_EXIT_THROUGH_TEARDOWN
  exit(status);
#else
  sys::exitGroup(status);
#endif
}

}  // namespace quorvex::host
