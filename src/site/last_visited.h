#pragma once
// The address of the last page the user viewed, kept for the next offline start.
#include <string>

namespace kestrimora {

std::string lastURLFile();

// The stored address when the file holds a valid one, else the built-in address.
std::string lastURL();

// Stores a valid address that differs from the stored one; otherwise does
// nothing. `file` is lastURLFile(), given by a caller that stores again and again.
void saveLastURL(const std::string& address, const std::string& file = lastURLFile());

}  // namespace kestrimora
