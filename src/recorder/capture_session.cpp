// The set-up of a capture run on this machine: the game window or the
// monitor, the EGL device of that monitor, XSHM or Composite capture (the
// desktop portal's stream on Wayland), the encoder (AMD path or ladder), the
// converter and the overlays.

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/env.hpp"
#include "base/errors.hpp"
#include "base/log.hpp"
#include "games/detection.hpp"
#include "platform/desktop_session.hpp"
#include "platform/proc_self.hpp"
#include "platform/x_windows.hpp"
#include "recorder/capture_loop.hpp"
#include "video/capture_portal.hpp"
#include "video/encoder_profile.hpp"
#include "video/overlay.hpp"

namespace reelvane {

namespace {

// The X11 capture or the portal's: both answer the same three questions.
template <class C>
class CaptureSource final : public RunSource {
public:
    CaptureSource(std::unique_ptr<C> capture, fs::path log_path)
        : capture_(std::move(capture)), log_path_(std::move(log_path)) {}
    std::optional<video::CapturedFrame> next_frame() override { return capture_->next_frame(log_path_); }
    std::uint64_t frames_arrived() const override { return capture_->frames_arrived(); }
    bool closed() const override { return capture_->closed(); }

private:
    std::unique_ptr<C> capture_;
    fs::path log_path_;
};

// On Wayland the desktop's portal picks the monitor or window (once; its
// restore token brings the choice back) and streams it through PipeWire.
Result<std::unique_ptr<video::PortalCapture>> start_portal_capture(const VideoInputs& in, const std::function<void()>& alive) {
    auto token = video::portal_token_file();
    if (!token) recorder_log(in.log_path, fmt::format("Aufnahme: Freigabe kann nicht gemerkt werden ({})", token.error()));
    const video::PortalCaptureRequest request{
        .window = in.capture.window_pid != 0, .token_file = token ? *token : fs::path(), .tick = alive};
    auto started = video::PortalCapture::start(request, in.log_path);
    if (!started) return std::unexpected(fmt::format("Bildschirmaufnahme (Wayland): {}", started.error()));
    return started;
}

// A failure here is only logged: the run's first real frame tries again
// and reports its own error.
void warm_up_converter(video::GpuConverter& converter, RunOverlay* overlay, std::uint32_t width, std::uint32_t height,
                       const fs::path& log_path) {
    if (width == 0 || height == 0) return;
    const std::vector<std::uint8_t> black(std::size_t{width} * height * 4, 0);
    const video::CapturedFrame frame{.pixels = black.data(), .width = width, .height = height, .stride = width * 4};
    std::optional<video::OverlayInput> input;
    if (overlay != nullptr && overlay->update()) input = overlay->input();
    auto done = video::converter_convert(converter, frame, input ? &*input : nullptr, log_path);
    if (!done) recorder_log(log_path, fmt::format("Umrechnung: Probebild fehlgeschlagen ({})", done.error()));
    else if (*done) (*done)->in_use->store(false, std::memory_order_release);
}

class ConverterPart final : public RunConverter {
public:
    ConverterPart(std::unique_ptr<video::GpuConverter> converter, fs::path log_path)
        : converter_(std::move(converter)), log_path_(std::move(log_path)) {}
    Result<std::optional<video::ConvertedFrame>> convert(const video::CapturedFrame& frame,
                                                         const video::OverlayInput* overlay) override {
        return video::converter_convert(*converter_, frame, overlay, log_path_);
    }

private:
    std::unique_ptr<video::GpuConverter> converter_;
    fs::path log_path_;
};

class RendererOverlay final : public RunOverlay {
public:
    explicit RendererOverlay(std::unique_ptr<video::OverlayRenderer> renderer) : renderer_(std::move(renderer)) {}
    Result<bool> update() override { return video::input_overlay_update(*renderer_); }
    video::OverlayInput input() const override { return video::overlay_input(*renderer_); }
    std::string status_text(double seconds) override {
        const video::OverlayStats now = renderer_->stats();
        std::string text = video::overlay_status_text(now, before_, seconds);
        before_ = now;
        return text;
    }

private:
    std::unique_ptr<video::OverlayRenderer> renderer_;
    video::OverlayStats before_;
};

// A render node that vanished means the driver was unloaded or the device
// reset: nothing made on it works any more.
std::optional<std::string> device_gone(const std::string& render_node) {
    if (render_node.empty()) return std::nullopt;
    struct stat st {};
    if (::stat(render_node.c_str(), &st) == 0 || errno != ENOENT) return std::nullopt;
    return fmt::format("Grafiktreiber wurde zurückgesetzt ({})", os_error_text(ENOENT));
}

}  // namespace

Result<RunParts> X11CaptureBackend::set_up(const VideoInputs& in, VideoRunState& state) {
    const auto log = [&](const std::string& line) { recorder_log(in.log_path, line); };
    const auto alive = [&] { keep_alive(in.shared, in.started_at, std::chrono::steady_clock::now()); };
    const auto monitors = video::enumerate_monitors();
    const bool wayland = platform::wayland_session();

    // 1. The game's window and the monitor that holds it (on Wayland the
    // desktop's picker finds the window).
    std::optional<GameWindow> window;
    std::optional<video::MonitorInfo> monitor;
    if (in.capture.window_pid != 0 && wayland) {
        log(fmt::format("Nur Spiel: Fenster von Prozess {} über das Desktop-Portal", in.capture.window_pid));
    } else if (in.capture.window_pid != 0) {
        window = largest_window_of_process(in.capture.window_pid);
        if (window) {
            log(fmt::format("Nur Spiel: Fenster von Prozess {} ({}×{})", in.capture.window_pid, window->width, window->height));
            if (const auto rect = platform::window_rect_on_root(window->id))
                monitor = monitor_of_window(monitors, *rect);
            else
                monitor = video::find_monitor(monitors, "");
        } else {
            log(fmt::format("Nur Spiel: kein Fenster von Prozess {} gefunden – nehme den ganzen Monitor", in.capture.window_pid));
        }
    }
    // 2. Otherwise the configured monitor (the primary one when it is unknown).
    const bool monitor_mode = !window && !(wayland && in.capture.window_pid != 0);
    if (monitor_mode) {
        monitor = video::find_monitor(monitors, in.capture.monitor);
        if (!in.capture.monitor.empty()) log(fmt::format("Monitor: {}", in.capture.monitor));
    }
    // Portal monitors have no X handle: their device is the default one.
    const std::uint32_t monitor_handle = monitor && !wayland ? monitor->handle : 0;

    // 3. The graphics device of that monitor.
    auto gpu_found = video::detect_gpu(monitor_handle, in.log_path);
    if (!gpu_found) return std::unexpected(fmt::format("Grafikkarte: {}", gpu_found.error()));
    auto gpu = std::make_shared<video::GpuDevice>(std::move(*gpu_found));
    alive();

    // 4. The capture: the window through Composite, else the monitor; on
    // Wayland the portal's stream.
    std::unique_ptr<RunSource> source;
    std::optional<video::PixelSize> source_size;
    if (wayland) {
        auto started = start_portal_capture(in, alive);
        if (!started) return std::unexpected(started.error());
        source_size = (*started)->source_size();
        source = std::make_unique<CaptureSource<video::PortalCapture>>(std::move(*started), in.log_path);
    }
    std::unique_ptr<video::Capture> capture;
    if (window) {
        auto started = video::start_window_capture(window->id, in.log_path);
        if (started) capture = std::move(*started);
        else log(fmt::format("Spiel-Fenster aufnehmen nicht möglich ({}) – nehme den ganzen Monitor", started.error()));
    }
    if (!capture && !source) {
        auto started = video::start_monitor_capture(monitor_handle, in.log_path);
        if (!started) return std::unexpected(fmt::format("Bildschirmaufnahme (X11): {}", started.error()));
        capture = std::move(*started);
    }
    if (capture) source = std::make_unique<CaptureSource<video::Capture>>(std::move(capture), in.log_path);

    alive();

    // 5. The key under which the working profile is remembered.
    const std::string key = fmt::format("{} {}", gpu->description, gpu->driver_version);
    state.profile_key = key;

    // 6 and 7. The AMD path where it is wanted, else the ladder from the chosen row.
    const video::EncoderParams params{in.width, in.height, in.fps, in.quality, in.bitrate_mbps};
    std::unique_ptr<video::VideoEncoder> encoder;
    if (video::amd_path_wanted(*gpu, state.amf_disabled)) {
        auto amd = video::open_amd_encoder(*gpu, params, in.log_path);
        if (amd) {
            encoder = std::move(*amd);
        } else {
            log(fmt::format("AMD VA-API nicht nutzbar ({}) – nehme Standard-Encoder", amd.error()));
            state.amf_disabled = true;
        }
    }
    if (!encoder) {
        auto row = choose_profile(state.profile, env_text("TW_PROFILE"), read_native_profile(in.log_path, key), key);
        if (!row) return std::unexpected(row.error());
        state.profile = *row;
        auto opened = video::open_video_encoder(*gpu, params, *row, state.amf_disabled, in.log_path);
        if (!opened) return std::unexpected(opened.error());
        // Rows whose encoder would not start were walked past already.
        state.profile = opened->row;
        encoder = std::move(opened->encoder);
    }
    const bool amd_path = encoder->kind() == video::VideoEncoderKind::amd;
    alive();

    // 8. The converter, its pool sized for B-frames when the encoder uses them.
    auto converter = video::converter_new(*gpu, in.width, in.height, in.fps, video::text_says_b_frames(encoder->settings_text()),
                                          in.log_path);
    if (!converter) return std::unexpected(fmt::format("Umrechnung: {}", converter.error()));
    alive();

    // 9. The overlays: optional, the run goes on without them.
    std::unique_ptr<RunOverlay> overlay;
    if (in.capture.overlay.facecam || in.capture.overlay.input_overlay) {
        auto made = video::OverlayRenderer::create(in.capture.overlay, in.width, in.height, in.log_path);
        if (made) overlay = std::make_unique<RendererOverlay>(std::move(*made));
        else log(fmt::format("Einblendungen nicht möglich: {}", made.error()));
    }

    // 10. One conversion of a black frame of the source's size. A software
    // rasteriser compiles the shaders of a draw only when it first runs;
    // done here, while the start may take its time, that costs no frames.
    std::uint32_t source_w = in.width, source_h = in.height;
    if (source_size && source_size->first > 0 && source_size->second > 0) source_w = source_size->first, source_h = source_size->second;
    else if (window) source_w = window->width, source_h = window->height;
    else if (monitor) source_w = monitor->width, source_h = monitor->height;
    warm_up_converter(**converter, overlay.get(), source_w, source_h, in.log_path);
    alive();

    RunParts parts;
    parts.keep = gpu;
    parts.source = std::move(source);
    parts.converter = std::make_unique<ConverterPart>(std::move(*converter), in.log_path);
    parts.encoder = std::move(encoder);
    parts.overlay = std::move(overlay);
    parts.description = capture_description(gpu->vendor, amd_path);
    parts.adapter = gpu->description;
    // A portal stream follows its monitor itself; its end shows as "closed".
    parts.watch = [render_node = gpu->render_node, follow_monitor = monitor_mode && !wayland, setting = in.capture.monitor,
                   monitor_handle]() -> std::optional<std::string> {
        if (auto gone = device_gone(render_node)) return gone;
        if (follow_monitor && monitor_changed(video::enumerate_monitors(), setting, monitor_handle))
            return std::string("Monitor hat gewechselt");
        return std::nullopt;
    };
    return parts;
}

std::uint64_t X11CaptureBackend::private_mb() { return platform::process_private_mb(); }

}  // namespace reelvane
