#pragma once
// Bytes from the system's cryptographic random source.
#include <optional>
#include <string>

namespace kestrimora {

// Nothing when the source fails.
std::optional<std::string> secureRandomBytes(size_t count);

}  // namespace kestrimora
