#include "host/error_words.h"

#include <string.h>

namespace quorvex::host {

std::string errorWords(int err) {
  const char* words = strerrordesc_np(err);
  return words != nullptr ? std::string(words) : "error " + std::to_string(err);
}

}  // namespace quorvex::host
