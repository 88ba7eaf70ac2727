#pragma once
// Linux: a program file that only this user or the system could have put in
// place, opened so that what was checked is what runs. A copy of the launcher
// in a folder that others can write to must not run their program, beside it,
// with the user's rights.
#include <string>

#include "base/owned_fd.h"
#include "base/result.h"

namespace kestrimora {

// The program at the absolute path `path`, opened for running (spawnProcess's
// `program` descriptor) when it is a regular file, not reached through a link,
// and it and its folder belong to this user or to root and cannot be written
// by group or others; otherwise why not.
Result<OwnedFd> openTrustedProgram(const std::string& path);

}  // namespace kestrimora
