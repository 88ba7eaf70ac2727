// The program taken from a command is always a piece of the (expanded) command.
#include <cstdlib>
#include <string>

#include "browser/registry_command.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string command(reinterpret_cast<const char*>(data), size);
  const std::string program = kestrimora::executableFromRegistryCommand(command);
  if (!program.empty() && kestrimora::expandShellVariables(command).find(program) == std::string::npos) std::abort();
  kestrimora::browserKindOf(program);
  return 0;
}
