// pausing: the utility itself, stopped at one pause point of its file layer
// for a test to change the files under it:
//
//   pausing POINT READY GO [ARGUMENTS...]
//
// runs the utility with ARGUMENTS; each time the run reaches POINT
// (before-lock, before-record-open, before-rename, checking-locks) it creates the file
// READY and waits until the file GO exists (at most 30 seconds), then goes
// on. It is built for the tests only; the utility has no such stop.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "run/run_driver.h"
#include "files/pause_points.h"

namespace {

quorvex::PausePoint g_point;
std::string g_ready, g_go;

void pauseHere(quorvex::PausePoint point) {
  if (point != g_point) return;
  const int fd = open(g_ready.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
  for (int waited = 0; waited < 6000 && access(g_go.c_str(), F_OK) != 0; ++waited) usleep(5000);
}

bool pointNamed(const char* name, quorvex::PausePoint& point) {
  using P = quorvex::PausePoint;
  if (strcmp(name, "before-lock") == 0) point = P::BeforeLock;
  else if (strcmp(name, "before-record-open") == 0) point = P::BeforeRecordOpen;
  else if (strcmp(name, "before-rename") == 0) point = P::BeforeRename;
  else if (strcmp(name, "checking-locks") == 0) point = P::CheckingLocks;
  else return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || !pointNamed(argv[1], g_point)) {
    std::fprintf(stderr, "usage: pausing before-lock|before-record-open|before-rename|checking-locks READY GO [ARGUMENTS...]\n");
    return 2;
  }
  g_ready = argv[2];
  g_go = argv[3];
  // The utility sees its own name and the arguments after GO.
  argv[3] = argv[0];
  quorvex::runUtility(argc - 3, argv + 3, pauseHere);
}
