#pragma once
// The address of the last page the user viewed, kept for the next offline start.
#include <string>

#include "base/files.h"

namespace kestrimora {

std::string lastURLFile();

// The stored address when the file holds a valid one, else the built-in address.
std::string lastURL();

// Stores a valid address that differs from the stored one; otherwise does
// nothing.
void saveLastURL(const std::string& address);

// The same for a caller that stores again and again (the page watcher):
// `stored` is its reader of lastURLFile(), kept from call to call.
RepeatedFileRead storedLastURL();
void saveLastURL(const std::string& address, RepeatedFileRead& stored);

}  // namespace kestrimora
