/*
 * Reads a variable through getenv, turning its null into an empty string.
 */
#include <cstdlib>

#include "base/environment.h"

namespace kestrimora {

std::string environmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? value : "";
}

}  // namespace kestrimora
