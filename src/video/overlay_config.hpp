#pragma once
// What the facecam and the keyboard-and-mouse overlay of a recording look
// like: the settings keys of the same names, copied once per configuration.

#include <cstdint>
#include <string>

namespace reelvane {

struct Settings;

struct OverlayConfig {
    std::string cam_device;        // camera name; empty = the first camera
    std::string cam_pos;           // corner code
    std::string cam_shape;         // "round" or "circle"
    std::string input_pos;         // corner code
    std::uint32_t cam_size = 0;    // 1..3
    std::uint32_t input_style = 0; // 1..3
    std::uint32_t cam_style = 0;   // 1..3
    bool facecam = false;
    bool input_overlay = false;

    friend bool operator==(const OverlayConfig&, const OverlayConfig&) = default;
};

// The overlay part of the settings (the benchmark's test recordings use it too).
OverlayConfig copy_capture_settings(const Settings& s);

}  // namespace reelvane
