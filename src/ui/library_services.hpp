#pragma once
// The clip library's operations on the clip folder, as the window calls
// them (bound into its UiServices; tests bind fakes).

#include <filesystem>

#include "app/app_link.hpp"
#include "core/clip_files.hpp"
#include "core/clip_info.hpp"
#include "base/errors.hpp"

namespace reelvane::ui {
struct UiServices;
}

namespace reelvane {

// Makes a temporary clip of the clip folder permanent: its expiry becomes 0
// and nothing else of the side file changes. A side file that exists but
// cannot be read cleanly (unreadable, malformed) is left untouched and the
// keep fails: writing defaults over it would lose the title, the game and
// the favourite flag. The result is read back from the path as given, so
// it replaces the same entry of the list.
Result<ClipInfo> keep_clip(const SettingsStore& settings, const std::filesystem::path& clip, const DurationProbe& probe);

// The program's bindings of the library's services (clip scan, delete,
// favourite, keep, show in folder, save a clip) on the clip folder of the
// live settings.
void bind_library_services(ui::UiServices& services, AppLink& link);

}  // namespace reelvane
