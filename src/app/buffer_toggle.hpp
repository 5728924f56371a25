#pragma once
// The buffer hotkey's work: buffer_on flipped on the live settings through
// the apply of settings, then, when that succeeded and notices are on, the
// notice "Replay-Puffer an" or "Replay-Puffer aus". A failing apply shows
// nothing here.

#include <functional>

#include "app/apply_settings.hpp"
#include "desktop/overlay_notice.hpp"

namespace reelvane {

void toggle_buffer(SettingsApply& apply, const std::function<void(const OverlayNotice&)>& show_notice);

}  // namespace reelvane
