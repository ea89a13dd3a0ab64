#include "host/error_words.h"

#include <string.h>

namespace quorvex::host {

std::string errorWords(int error) {
  const char* words = strerrordesc_np(error);
  return words != nullptr ? std::string(words) : "error " + std::to_string(error);
}

}  // namespace quorvex::host
