// The code an operation raises, for tests: 0 when it completes.
#pragma once

#include <utility>

#include "base/run_error.h"

namespace qtest {

template <typename F>
int codeOf(F&& f) {
  try {
    std::forward<F>(f)();
  } catch (const quorvex::RunError& e) {
    return e.number();
  }
  return 0;
}

}  // namespace qtest
