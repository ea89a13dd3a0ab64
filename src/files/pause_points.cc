/*
 * Holds the caller at a pause point until any set hook returns.
 */
#include "files/pause_points.h"

#include "files/file_layer.h"

namespace quorvex {

void pauseAt(PausePoint point) {
  if (auto* hook = fileLayer().pause) hook(point);
}

}  // namespace quorvex
