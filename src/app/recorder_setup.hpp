#pragma once
// Building a recording's configuration from the settings and the detected
// game, and the resolution text of the status line.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.hpp"
#include "recorder/recorder_config.hpp"
#include "video/monitors.hpp"

namespace reelvane {

// The detected game as the configuration needs it.
struct DetectedGame {
    std::optional<std::string> id;  // none = desktop
    std::uint32_t pid = 0;          // the game's process; 0 = none
};

// The size the capture delivers for these settings: the monitor's even
// native size when stretching and known, else the monitor's size.
FrameSize capture_source_size(std::span<const video::MonitorInfo> monitors, const Settings& s);
FrameSize capture_source_size(const Settings& s);

// The size frames are scaled to: capped at max_height (fraction dropped,
// both numbers even), else the monitor's even native size when stretching,
// else none (the capture size).
std::optional<FrameSize> target_size_for(FrameSize capture_source, std::uint32_t max_height, bool stretch,
                                         std::optional<FrameSize> native_even);

// The buffer folder: the data folder's "buffer" when the clip folder lies in
// one of the given synchronised folders (the first set, non-empty one it lies
// in, by whole components), else ".tarnwick/buffer" of the clip folder.
std::filesystem::path choose_ring_dir(const std::filesystem::path& clip_folder,
                                      std::span<const std::optional<std::string>> synced_folders,
                                      const std::filesystem::path& local_buffer);

// The buffer folder these settings give (see choose_ring_dir); empty without
// a clip folder.
std::filesystem::path configured_ring_dir(const Settings& settings);

// The chunk files that a recording ended by a crash or a kill left behind, in
// the buffer folder of the settings and in the data folder's: only a running
// recording's own ring can read them. Called at the start, while no
// recording runs.
void remove_leftover_chunk_files(const Settings& settings);

// `effective` already carries the game's profile (settings_for_game).
RecorderConfig make_recorder_config(const Settings& effective, const DetectedGame& game,
                                    std::span<const video::MonitorInfo> monitors);


// "{}×{}" of the monitor's size, or "{}×{} → {}×{}" for a different target.
std::string resolution_label(std::span<const video::MonitorInfo> monitors, std::string_view monitor,
                             std::optional<FrameSize> target);
std::string resolution_label(std::string_view monitor, std::optional<FrameSize> target);

// The mixer values from the settings, each capped (volumes 200, microphone mode 2).
void publish_mixer_values(const Settings& s);

}  // namespace reelvane
