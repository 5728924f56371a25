#pragma once
// The clip folder of the live settings, and the window's clip paths and
// clip edits held to it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings_store.hpp"
#include "base/errors.hpp"
#include "base/folders.hpp"
#include "core/clip_files.hpp"
#include "core/clip_info.hpp"

namespace reelvane {

// The clip folder of the live settings.
PathResult current_clip_dir(const SettingsStore& settings);

enum class FavChoice : std::uint8_t { off = 0, on = 1, keep = 2 };

// Renames (title trimmed; empty shows the stem) and/or marks a clip of the
// clip folder; a new favourite is never deleted by the clean-up. Result: the
// clip's entry read back from the path as given.
Result<ClipInfo> set_clip_meta(const SettingsStore& settings, const std::filesystem::path& clip, std::optional<std::string_view> title, FavChoice fav,
                               const DurationProbe& probe);

// A path from the window, confined to the clip folder: its canonical form
// must lie directly in the canonical clip folder (component comparison).
Result<std::string> resolve_clip_path(const SettingsStore& settings, const std::filesystem::path& path);

// resolve_clip_path, then delete_clip_files.
Status delete_clip(const SettingsStore& settings, const std::filesystem::path& path);

}  // namespace reelvane
