/*
 * Sets a variable through the wide-character Windows API, where a null value pointer deletes it.
 */
#include <windows.h>

#include "base/wide.h"
#include "support/environment.h"

namespace kestrimora {

void setEnvironmentValue(const std::string& name, const std::optional<std::string>& value) {
  SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
}

}  // namespace kestrimora
