#pragma once
// The clip library's operations on the clip folder, as the window's
// services call them.

#include <filesystem>

#include "app/app_link.hpp"
#include "core/clip_files.hpp"
#include "core/clip_info.hpp"
#include "base/errors.hpp"

namespace reelvane {

// Makes a temporary clip of the clip folder permanent: its expiry becomes 0
// and nothing else of the side file changes. A side file that exists but
// cannot be read cleanly (unreadable, malformed) is left untouched and the
// keep fails: writing defaults over it would lose the title, the game and
// the favourite flag. The result is read back from the path as given, so
// it replaces the same entry of the list.
Result<ClipInfo> keep_clip(const SettingsStore& settings, const std::filesystem::path& clip, const DurationProbe& probe);

}  // namespace reelvane
