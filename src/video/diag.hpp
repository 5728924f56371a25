#pragma once
// The encoder diagnosis: what this machine offers for recording (system,
// monitors, graphics adapters, the H.264 encoders that open on them, and the
// AMD path's encoder in six settings), written line by line into a log file
// for support questions; and the converter self-test, which writes the
// converted test picture's luma as a PGM image.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "video/gpu.hpp"
#include "video/monitors.hpp"

namespace reelvane::video {

// The whole report: header, system, monitors, the system section, the AMD
// section, footer.
void encoder_diagnosis(const std::filesystem::path& log_path);
// The system section: adapters with their outputs, then the hardware H.264
// encoders that open on each adapter.
void windows_diagnosis(const std::filesystem::path& log_path);
// The AMD section: h264_vaapi (and HEVC, AV1) on the AMD device, each of the
// six settings with its result line.
void amf_diagnosis(const std::filesystem::path& log_path);

// Converts the 1440×1080 test picture into 1920×1080 on the GPU converter's
// shaders and writes the luma plane as a binary PGM ("P5") to `image_path`
// (atomically). The log goes beside it with the extension "log".
Status converter_selftest(const std::filesystem::path& image_path);

// ---- pieces ----

// "Monitor: {label} · Gerät {name} · nativ Some((w, h))".
std::string monitor_diag_line(std::size_t position, const MonitorInfo& m);
// "{name} {w}×{h}" and " (Haupt)" for the monitor at the desktop's origin.
std::string output_text(const MonitorInfo& m);
// "GPU {}: {} · {} (Vendor {:04X}, Device {:04X}) · {} MB VRAM · DRM {}{} · Monitore: {}".
std::string adapter_diag_line(std::size_t index, const AdapterInfo& a, std::span<const std::string> outputs);
// The monitors an adapter drives: all of them for the adapter of the X
// screen, none for any other (and none for a CPU rasteriser).
std::vector<std::string> adapter_outputs(const AdapterInfo& a, const std::string& x_screen_node,
                                         std::span<const MonitorInfo> monitors);

// The image path with the extension "log"; "x.log" gets "x.log.log" so the
// log never overwrites the image.
std::filesystem::path selftest_log_path(const std::filesystem::path& image_path);
// B, G, R, A rows of the 1440×1080 test picture: 2-pixel stripes 230/30
// (rows 0–359), 8×8 checkerboard 220/40 (360–719), a 3-pixel grid every 24
// pixels 240 on 25 (720–1079).
inline constexpr std::uint32_t kSelftestWidth = 1440;
inline constexpr std::uint32_t kSelftestHeight = 1080;
std::vector<std::uint8_t> selftest_picture();
// "P5\n{w} {h}\n255\n" and the rows.
std::string pgm_image(std::uint32_t width, std::uint32_t height, const std::uint8_t* luma, std::uint32_t pitch);

}  // namespace reelvane::video
