#pragma once
// The per-user data folder that holds everything the launcher stores.
#include <optional>
#include <string>

#include "services/stable_names.h"

namespace kestrimora {

// The folder the data folder lives in; platform rules.
std::string appDataBase();

// appDataBase() joined with the product name. Computed afresh on every call, so
// every file derived from it lands in the same place for the whole run.
std::string appDataDir();

// Computes appDataDir() and creates it with missing parents; nothing on failure,
// for a relative base, and for a folder that is not this user's private one.
std::optional<std::string> createAppDataDir();

// A file directly in the data folder.
std::string appDataFile(const std::string& name);

// Linux: the session's runtime folder (XDG_RUNTIME_DIR) when it is an absolute
// path to this user's private folder, or missing (the first launcher makes
// it); empty otherwise. One that another account made or can write to is never
// used, by the launcher or by the browser it starts: it could hold the lock
// for ever, or receive what the browser keeps there.
std::string sessionRuntimeFolder();

}  // namespace kestrimora
