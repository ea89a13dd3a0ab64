// quorvex: runs the maintenance jobs named on its command line that are due.
#include <stdlib.h>
#include <unistd.h>
#include "host/system_calls.h"
#include "run/run_driver.h"

// An exception that nothing catches (a fault: every failure of the utility
// is a RunError handled in the run) ends the process with a short message.
// Defined here, it stands in for the C++ library's own handler, which would
// bring the library's name demangler (about 40 KB) into the executable to
// name the exception's type.
namespace __gnu_cxx {
void __verbose_terminate_handler() {
  static const char kText[] = "quorvex: terminated by an exception nothing caught\n";
  ssize_t ignored = quorvex::host::sys::write(STDERR_FILENO, kText, sizeof kText - 1);
  (void)ignored;
  abort();
}
}  // namespace __gnu_cxx

int main(int argc, char** argv) { quorvex::runUtility(argc, argv); }
