#pragma once
// The process's environment variables, as UTF-8.
#include <string>

namespace kestrimora {

// The value of an environment variable; empty when unset.
std::string environmentValue(const std::string& name);

}  // namespace kestrimora
