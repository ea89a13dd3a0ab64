// fatalreport: a run's console on standard output and a line on it, then a
// failure that the error handler cannot take (61 while it is at work on
// another), for the test of the fatal report on a real terminal.
//
//   fatalreport READY GO
//
// It makes the file READY once its line is on the screen and waits for GO to
// exist before it fails, so that keys can be typed ahead of the report.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "base/run_error.h"
#include "files/file_layer.h"
#include "host/signals.h"
#include "run/error_handler.h"
#include "run/run_driver.h"
#include "console/console.h"
#include "host/terminal.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  quorvex::host::installSignalHandlers();
  quorvex::host::ReadBlock block;
  quorvex::FileLayer files(block);
  quorvex::FileLayerScope inForce(files);
  quorvex::host::StandardOutput standardOutput;
  auto console = quorvex::Console::forStandardOutput(standardOutput);
  quorvex::RunState state(*console);
  state.errors.inForce = true;
  console->setColour(quorvex::kPlainColour);
  console->clearScreen();
  console->writeLine("Before the failure");
  console->flush();

  const int ready = open(argv[1], O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (ready < 0) return 2;
  close(ready);
  const timespec tick{0, 10'000'000};
  while (access(argv[2], F_OK) != 0) nanosleep(&tick, nullptr);

  state.errors.active = true;
  using quorvex::ErrorCode, quorvex::Step, quorvex::Cause;
  quorvex::endRun(state, quorvex::receive(state, {ErrorCode::DiskFull, Step::ErrorHandler, Cause::Unspecified, {}}));
}
