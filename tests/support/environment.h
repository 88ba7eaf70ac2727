#pragma once
// Changing this process's environment, for tests and benchmark helpers that set
// up the variables the launcher reads.
#include <optional>
#include <string>

namespace kestrimora {

// Sets (or with nullopt, removes) a variable of this process.
void setEnvironmentValue(const std::string& name, const std::optional<std::string>& value);

}  // namespace kestrimora
