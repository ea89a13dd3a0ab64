#include "host/clock.h"

#include <stdio.h>
#include <time.h>

namespace quorvex::host {

std::string systemDateText() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char text[32];
  snprintf(text, sizeof text, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday, local.tm_year + 1900);
  return text;
}

}  // namespace quorvex::host
