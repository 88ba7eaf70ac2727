#pragma once
// The search for a program along PATH, never taking one from the current folder.
#include <string>

namespace kestrimora {

// True when `path` is not empty and names an existing entry that is not a folder
// (links followed).
bool fileExists(const std::string& path);

// The first "<dir>/<name>" along PATH (empty entries skipped) that exists and, on
// POSIX, may be executed. Gives nothing for a match through a relative PATH
// entry, and, on Windows, where the system would also look in the current folder,
// nothing when a program of that name is there unless it is the very file found
// through PATH.
std::string findExecutable(const std::string& name);

}  // namespace kestrimora
