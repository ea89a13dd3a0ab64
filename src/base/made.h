// Made: an object made on the heap, or RunError 7 ("Out of memory") when
// there is no memory for it, for the steps that must say so in their code.
#pragma once

#include <memory>
#include <new>
#include <utility>

#include "base/run_error.h"

namespace quorvex {

template <typename T, typename... Args>
std::unique_ptr<T> made(Args&&... args) {
  try {
    return std::make_unique<T>(std::forward<Args>(args)...);
  } catch (const std::bad_alloc&) {
    raise(ErrorCode::OutOfMemory);
  }
}

}  // namespace quorvex
