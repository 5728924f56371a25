/*
 * Writes what the machine can record with into a log, and checks the converter by a picture.
 * encoder_diagnosis runs the sections in order; its system section lists the adapters and then
 * really opens each candidate encoder, since being listed does not prove that one works. Failures
 * become log lines and the report goes on. converter_selftest is separate: it builds a pattern,
 * sends it once through the converter and saves the luma, returning its first error to the caller.
 * The text helpers do no logging themselves.
 */
#include "video/diag.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "base/log.hpp"
#include "core/report.hpp"
#include "core/version.hpp"
#include "platform/proc_self.hpp"
#include "video/convert.hpp"
#include "video/encoder_internal.hpp"

namespace reelvane::video {

namespace fs = std::filesystem;

// The native size is optional, and a monitor without one shows "None" instead of a pair.
std::string monitor_diag_line(std::size_t position, const MonitorInfo& m) {
    const std::string native =
        m.native_size ? fmt::format("Some(({}, {}))", m.native_size->first, m.native_size->second) : std::string("None");
    return fmt::format("Monitor: {} · Gerät {} · nativ {}", monitor_label(position, m), m.device_name, native);
}

// The main monitor is recognised by its position alone: left and top both 0.
std::string output_text(const MonitorInfo& m) {
    return fmt::format("{} {}×{}{}", m.device_name, m.width, m.height, m.left == 0 && m.top == 0 ? " (Haupt)" : "");
}

// VRAM is divided by 1048576 and rounded down, so 8589934592 bytes read as 8192 MB. An adapter
// without a render node shows a dash, one without outputs "keine".
std::string adapter_diag_line(std::size_t index, const AdapterInfo& a, std::span<const std::string> outputs) {
    return fmt::format("GPU {}: {} · {} (Vendor {:04X}, Device {:04X}) · {} MB VRAM · DRM {}{} · Monitore: {}", index,
                       a.description, gpu_vendor_name(a.vendor), a.vendor_id, a.device_id, a.vram_bytes / 1048576,
                       a.render_node.empty() ? "–" : a.render_node, a.software ? " · Software" : "",
                       outputs.empty() ? std::string("keine") : fmt::format("{}", fmt::join(outputs, ", ")));
}

std::vector<std::string> adapter_outputs(const AdapterInfo& a, const std::string& x_screen_node,
                                         std::span<const MonitorInfo> monitors) {
    std::vector<std::string> out;
    // The empty check matters when the X screen's node is unknown: two empty strings would compare
    // equal and give the monitors to an adapter that has no node.
    if (a.software || a.render_node.empty() || a.render_node != x_screen_node) return out;
    for (const auto& m : monitors) out.push_back(output_text(m));
    return out;
}

void encoder_diagnosis(const fs::path& log_path) {
    recorder_log(log_path, fmt::format("===== Reelvane {} · Encoder-Diagnose =====", PROGRAM_VERSION));
    if (const auto os = platform::os_description(); !os.empty()) recorder_log(log_path, "Linux: " + os);
    const auto monitors = enumerate_monitors();
    for (std::size_t i = 0; i < monitors.size(); ++i) recorder_log(log_path, monitor_diag_line(i, monitors[i]));
    windows_diagnosis(log_path);
    amf_diagnosis(log_path);
    recorder_log(log_path, "===== Diagnose fertig =====");
}

void windows_diagnosis(const fs::path& log_path) {
    recorder_log(log_path, fmt::format("Tarnwick {} · Linux-Diagnose", PROGRAM_VERSION));
    const auto adapters = enumerate_adapters();
    // An unreadable adapter list does not end the section: the encoder search is skipped and the
    // closing line reports that none was found.
    if (!adapters) {
        recorder_log(log_path, "EGL: Geräteliste nicht lesbar (" + adapters.error() + ")");
    } else {
        const auto monitors = enumerate_monitors();
        const std::string x_node = x_screen_render_node();
        for (std::size_t i = 0; i < adapters->size(); ++i) {
            const auto& a = (*adapters)[i];
            // Skipped adapters keep their index, so the GPU numbers in the log can have gaps but
            // still match the positions in the list.
            if (a.description.empty()) continue;  // no context could be made on it
            recorder_log(log_path, adapter_diag_line(i, a, adapter_outputs(a, x_node, monitors)));
        }
    }

    // The hardware encoders that really open on each adapter.
    std::size_t found = 0;
    if (adapters) {
        for (const auto& a : *adapters) {
            if (a.software || a.render_node.empty()) continue;
            // Filled from the adapter list only, without making a GL context. It is declared
            // outside the encoder loop because each request points to it.
            GpuDevice device;
            device.description = a.description;
            device.render_node = a.render_node;
            device.vendor = a.vendor;
            device.vendor_id = a.vendor_id;
            device.device_id = a.device_id;
            for (const detail::Backend* b : detail::h264_candidates(device, false, log_path)) {
                detail::OpenRequest req;
                req.backend = b;
                req.gpu = &device;
                req.params = EncoderParams{1920, 1080, 60, 23, 50};
                req.profile = kEncoderProfiles[5];  // the encoder's own defaults, pictures through memory
                req.log_path = log_path;
                // Sets nothing on the codec context and only returns the text that describes the
                // settings, so the encoder opens with its defaults.
                req.configure = [](AVCodecContext*) -> Result<std::vector<std::string>> {
                    return std::vector<std::string>{defaults_settings_text(50, true)};
                };
                // The encoder lives for one pass of the loop: it is closed again before the next
                // candidate is tried.
                auto encoder = detail::open_avcodec_encoder(std::move(req));
                if (!encoder) {
                    // A candidate that fails is logged with its reason and takes no number;
                    // `found` counts only opened encoders and runs on across adapters.
                    recorder_log(log_path, fmt::format("Encoder \"{}\" geht nicht: {}", b->codec, encoder.error()));
                    continue;
                }
                const AVCodec* codec = avcodec_find_encoder_by_name(std::string(b->codec).c_str());
                recorder_log(log_path, fmt::format("Hardware-H.264-Encoder {}: \"{}\" · Vendor {:04X} · {}", found,
                                                   codec && codec->long_name ? codec->long_name : std::string(b->codec),
                                                   a.vendor_id, a.render_node));
                ++found;
            }
        }
    }
    if (found == 0)
        recorder_log(log_path, "Hardware-H.264-Encoder: KEINE gefunden (Treiber zu alt oder keine GPU-Unterstützung?)");
}

// replace_extension adds the missing dot itself, so "bild.pgm" gives "bild.log".
fs::path selftest_log_path(const fs::path& image_path) {
    if (image_path.extension() == ".log") return fs::path(image_path.native() + ".log");
    fs::path log = image_path;
    log.replace_extension("log");
    return log;
}

std::vector<std::uint8_t> selftest_picture() {
    std::vector<std::uint8_t> px(std::size_t{kSelftestWidth} * kSelftestHeight * 4);
    for (std::uint32_t y = 0; y < kSelftestHeight; ++y)
        for (std::uint32_t x = 0; x < kSelftestWidth; ++x) {
            std::uint8_t v = 0;
            // Bit 1 of x changes every two pixels: columns 0 and 1 are 230, columns 2 and 3 are
            // 30, then it repeats.
            if (y < 360) v = (x & 2) == 0 ? 230 : 30;
            else if (y < 720) v = ((x / 8) % 2) == ((y / 8) % 2) ? 220 : 40;
            else v = (x % 24 < 3 || y % 24 < 3) ? 240 : 25;
            std::uint8_t* p = &px[(std::size_t{y} * kSelftestWidth + x) * 4];
            p[0] = p[1] = p[2] = v;
            p[3] = 255;
        }
    return px;
}

// Copies `width` bytes from each row and steps by `pitch`, which leaves row padding out of the
// image. The source must hold `height` rows at that pitch.
std::string pgm_image(std::uint32_t width, std::uint32_t height, const std::uint8_t* luma, std::uint32_t pitch) {
    std::string out = fmt::format("P5\n{} {}\n255\n", width, height);
    out.reserve(out.size() + std::size_t{width} * height);
    for (std::uint32_t y = 0; y < height; ++y)
        out.append(reinterpret_cast<const char*>(luma + std::size_t{y} * pitch), width);
    return out;
}

// Errors come back in the order of the steps, and the image file is written only after the picture
// was read successfully.
Status converter_selftest(const fs::path& image_path) {
    const fs::path log = selftest_log_path(image_path);
    const auto primary = find_monitor("");
    auto gpu = detect_gpu(primary ? primary->handle : 0, log);
    if (!gpu) return std::unexpected(gpu.error());
    const auto pixels = selftest_picture();
    // The frame points into `pixels`, which therefore has to outlive the conversion. Four bytes a
    // pixel give a row of 5760 bytes.
    const CapturedFrame source{pixels.data(), kSelftestWidth, kSelftestHeight, kSelftestWidth * 4, 1, nullptr};
    // The test is of the shaders: a CPU rasteriser would otherwise take libswscale for a frame without overlay.
    auto converter = converter_new(*gpu, 1920, 1080, 60, false, log, ConverterOptions{.shaders_on_cpu_rasteriser = true});
    if (!converter) return std::unexpected(converter.error());
    auto converted = converter_convert(**converter, source, nullptr, log);
    if (!converted) return std::unexpected(converted.error());
    // Two different failures: an error means that the conversion broke, an empty result that no
    // pool picture was free.
    if (!*converted) return std::unexpected(std::string("kein Platz"));
    std::string image;
    // The planes are valid only inside the callback, so the image is built there and written
    // later. The picture is marked free before the result is checked, so a failed read gives it
    // back too.
    auto read = (*converted)->picture->read(
        [&](const Nv12Planes& p) { image = pgm_image(p.width, p.height, p.luma, p.luma_pitch); });
    (*converted)->in_use->store(false);
    if (!read) return std::unexpected(read.error());
    return write_file_atomic(image_path, image);
}

}  // namespace reelvane::video
