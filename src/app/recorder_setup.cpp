/*
 * Turns the settings, the detected game and the monitor list into a recording's configuration, and
 * chooses the folder for its buffer. The configuration and the removal of old chunk files take
 * that folder from the same function, so they agree on the place as long as the settings and the
 * environment do. The overloads without a monitor list enumerate the monitors and call the ones
 * that take it. The mixer values don't travel in the configuration but are stored straight into
 * the mixer's variables.
 */
#include "app/recorder_setup.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/clip_files.hpp"
#include "base/env.hpp"
#include "base/folders.hpp"
#include "core/game_profile.hpp"
#include "recorder/mixer.hpp"
#include "recorder/replay_ring.hpp"

namespace reelvane {

namespace {

// Folders that a cloud client keeps in sync; a ring of chunk files inside one
// would be uploaded as it is written.
constexpr std::array<const char*, 3> kSyncedFolderVariables = {"OneDrive", "OneDriveConsumer", "OneDriveCommercial"};

}  // namespace

FrameSize capture_source_size(std::span<const video::MonitorInfo> monitors, const Settings& s) {
    if (s.stretch)
        if (const auto native = video::monitor_native_size_even(monitors, s.monitor)) return *native;
    return video::monitor_size(monitors, s.monitor);
}

FrameSize capture_source_size(const Settings& s) { return capture_source_size(video::enumerate_monitors(), s); }

std::optional<FrameSize> target_size_for(FrameSize capture_source, std::uint32_t max_height, bool stretch,
                                         std::optional<FrameSize> native_even) {
    const auto [w, h] = capture_source;
    if (max_height != 0 && h > max_height) {
        // The product is formed in 64 bits so it can't overflow, and h is above 0 here because it
        // exceeds the cap. 1366×768 capped at 480 gives 853.75, cut to 853 and made even as
        // 852×480.
        const auto width = static_cast<std::uint32_t>(std::uint64_t{w} * max_height / h);
        return FrameSize{width & ~1u, max_height & ~1u};
    }
    // Also reached when the source is no higher than the cap: 1080 lines under a cap of 1440 are
    // not enlarged. An unknown native size gives none here too.
    if (stretch) return native_even;
    return std::nullopt;
}

std::filesystem::path choose_ring_dir(const std::filesystem::path& clip_folder,
                                      std::span<const std::optional<std::string>> synced_folders,
                                      const std::filesystem::path& local_buffer) {
    for (const auto& folder : synced_folders) {
        // An unset or empty variable names no folder and must not take part in the comparison.
        if (!folder || folder->empty()) continue;
        if (is_below(clip_folder, *folder)) return local_buffer;
    }
    return clip_meta_dir(clip_folder) / "buffer";
}

RecorderConfig make_recorder_config(const Settings& e, const DetectedGame& game,
                                    std::span<const video::MonitorInfo> monitors) {
    RecorderConfig c;
    c.audio_output = e.audio_output;
    c.audio_input = e.audio_input;
    c.monitor = e.monitor;
    c.overlay = copy_capture_settings(e);
    // The source size and the native size come from the same monitor list, so they can't describe
    // two different states of the desktop.
    c.target_size = target_size_for(capture_source_size(monitors, e), e.max_height, e.stretch,
                                    video::monitor_native_size_even(monitors, e.monitor));
    c.fps = e.fps;
    c.quality = e.quality;
    c.clip_seconds = e.clip_seconds;
    const bool detected = game.id.has_value();
    // The window's process is passed only when game capture is on, the loopback's for any detected
    // game. Without a game id both stay 0, even if a process is given.
    c.window_pid = e.capture_game && detected ? game.pid : 0;
    c.loopback_pid = detected ? game.pid : 0;
    c.mic = e.mic;
    c.audio_tracks = e.audio_tracks;
    c.buffer_ram = e.buffer_ram;

    c.ring_dir = configured_ring_dir(e);
    return c;
}

std::filesystem::path configured_ring_dir(const Settings& settings) {
    // Without any home folder there is no clip folder and no data folder: the
    // ring folder stays empty and the start reports why.
    const auto clips = clip_dir(settings.save_dir);
    if (!clips) return {};
    std::vector<std::optional<std::string>> synced;
    for (const char* name : kSyncedFolderVariables) synced.push_back(env_text(name));
    const auto local = local_buffer_dir();
    return choose_ring_dir(*clips, synced, local ? *local : std::filesystem::path());
}

void remove_leftover_chunk_files(const Settings& settings) {
    // Both places are cleared because the settings may have pointed elsewhere when the files were
    // written. A failed removal is ignored and doesn't hold up the start.
    if (const auto dir = configured_ring_dir(settings); !dir.empty()) (void)remove_chunk_files(dir / "native");
    if (const auto local = local_buffer_dir()) (void)remove_chunk_files(*local / "native");
}

std::string resolution_label(std::span<const video::MonitorInfo> monitors, std::string_view monitor,
                             std::optional<FrameSize> target) {
    const auto [w, h] = video::monitor_size(monitors, monitor);
    if (!target || *target == FrameSize{w, h}) return fmt::format("{}×{}", w, h);
    return fmt::format("{}×{} → {}×{}", w, h, target->first, target->second);
}

std::string resolution_label(std::string_view monitor, std::optional<FrameSize> target) {
    return resolution_label(video::enumerate_monitors(), monitor, target);
}

void publish_mixer_values(const Settings& s) {
    // A volume of 250 is stored as 200; the settings keep their own number.
    mixer_out_volume.store(std::min<std::uint32_t>(s.out_volume, 200));
    mixer_mic_volume.store(std::min<std::uint32_t>(s.mic_volume, 200));
    mixer_mic_mode.store(std::min<std::uint32_t>(s.mic_denoise, 2));
}

}  // namespace reelvane
