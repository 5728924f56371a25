#pragma once
// The window's slow media requests, each on a short-lived thread of the
// live settings' store (joined before the store goes) that answers with one UiMsg and a repaint request: a section of a clip
// saved losslessly as a new clip beside it, a sound file made into the
// custom save sound, and the list of cameras.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/channel.hpp"
#include "core/clip_info.hpp"
#include "base/errors.hpp"
#include "core/settings.hpp"
#include "app/settings_store.hpp"
#include "app/ui_msg.hpp"

namespace reelvane {

struct TrimRequest {
    Sender<UiMsg> reply;
    std::string path;    // the source clip, as the window knows it
    double start = 0;    // seconds
    double end = 0;
};

// "{stem} (gekürzt).mp4" in folder, else "{stem} (gekürzt {n}).mp4" for
// n = 2, 3, … — the first name that taken() refuses.
std::filesystem::path trimmed_clip_target(const std::filesystem::path& folder, std::string_view stem,
                                          const std::function<bool(const std::filesystem::path&)>& taken);

// The whole export: the new clip's entry or the error text. The source must
// lie in the clip folder of the live settings.
Result<ClipInfo> export_trimmed(const SettingsStore& settings, const std::string& path, double start, double end);
// Thread body: export_trimmed, reply TrimDone, repaint.
void export_trimmed_clip(const SettingsStore& settings, TrimRequest job);
void start_trim_export(const SettingsStore& settings, TrimRequest job);

// The core's apply_settings: the stored (normalised) settings or the error text.
using ApplySettingsFn = std::function<Result<Settings>(Settings)>;
using PreviewFn = std::function<void(const Settings&)>;

struct SoundImportJob {
    Sender<UiMsg> reply;
    std::string source;  // the chosen sound file
};

// Converts source into the custom sound, switches the live settings to it
// through apply and plays the stored settings' save sound as a preview.
Result<Settings> import_sound(const std::filesystem::path& source, const SettingsStore& settings,
                              const ApplySettingsFn& apply, const PreviewFn& preview);
// Thread body: import_sound with the process's save sound, reply SoundImported, repaint.
void import_custom_sound(SoundImportJob job, const SettingsStore& settings, const ApplySettingsFn& apply);
void start_sound_import(SoundImportJob job, const SettingsStore& settings, ApplySettingsFn apply);

// Body of the settings page's short-lived worker: one Cameras reply with the
// names in list order on the window's channel, then a repaint request.
void camera_list_worker(const Sender<UiMsg>& sender);

}  // namespace reelvane
