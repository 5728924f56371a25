#pragma once
// Everything one recording needs. The supervisor builds it from the settings
// and the detected game; the recorder start consumes it. Any difference
// between the running configuration and a fresh one restarts the recording.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "video/overlay_config.hpp"

namespace reelvane {

// Width, height in pixels (the same pair as video::PixelSize).
using FrameSize = std::pair<std::uint32_t, std::uint32_t>;

struct RecorderConfig {
    std::string audio_output;            // output device for the game or desktop sound; empty = default
    std::string audio_input;             // microphone device; empty = default
    std::string monitor;                 // RandR monitor name; empty = primary
    OverlayConfig overlay;
    std::filesystem::path ring_dir;      // buffer folder; the chunk files lie in its "native"
    std::optional<FrameSize> target_size;  // both even; none = the capture size
    std::uint32_t fps = 0;
    std::uint32_t quality = 0;
    std::uint32_t clip_seconds = 0;
    std::uint32_t window_pid = 0;        // game whose window is captured; 0 = the monitor
    std::uint32_t loopback_pid = 0;      // game whose own sound can be captured; 0 = none
    bool mic = false;
    bool audio_tracks = false;           // three separate sound tracks
    bool buffer_ram = false;             // ring in memory instead of chunk files
    // Every frame slot is encoded, also when the picture did not change (the
    // benchmark's recordings: an unchanged screen must not read as a slow encoder).
    bool constant_frame_rate = false;
};

// Whether a recording started with `a` must be restarted for `b`. Every field
// takes part; ring_dir is compared component by component.
bool recorder_config_changed(const RecorderConfig& a, const RecorderConfig& b);

}  // namespace reelvane
