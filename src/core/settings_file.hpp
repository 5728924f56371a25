#pragma once
// "settings.json" in "app.tarnwick.desktop" below the roaming application-data
// folder. Loading never fails: whatever is wrong with the file, the program
// starts with usable settings. The token is stored only sealed, as
// "token_dpapi"; a file that still holds a plain "token" is rewritten at once.

#include <filesystem>

#include "base/errors.hpp"
#include "base/folders.hpp"
#include "core/settings.hpp"
#include "platform/token_seal.hpp"

namespace reelvane {

// Creates the folder (0700).
PathResult settings_path();

Settings load_settings();
// Writes s as it is: callers normalise first.
Status save_settings(const Settings& s);

// The same on a given file and key store.
Settings load_settings_from(const std::filesystem::path& file, TokenKeyStore& keys);
Status save_settings_to(const std::filesystem::path& file, const Settings& s, TokenKeyStore& keys);

}  // namespace reelvane
