#include "files/pause_points.h"

namespace quorvex {

namespace {
void (*g_pause)(PausePoint) = nullptr;
}

void setPauseHook(void (*hook)(PausePoint)) { g_pause = hook; }

void pauseAt(PausePoint point) {
  if (g_pause != nullptr) g_pause(point);
}

}  // namespace quorvex
