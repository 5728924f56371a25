#pragma once
// Screen and window capture on a Wayland session: the desktop portal's
// screen cast (the user picks the monitor or window once; the desktop's
// restore token in the data folder brings the same choice back without
// asking) and its PipeWire stream. Each picture is copied once out of the
// stream's buffer, so the buffer goes back to the compositor at once, into
// one of three rotating buffers; the newest stays in a one-frame slot as in
// the X11 capture. The cursor is never in the picture.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/errors.hpp"
#include "video/capture.hpp"
#include "video/monitors.hpp"

namespace reelvane::video {

struct PortalCaptureRequest {
    bool window = false;           // the game window rather than a monitor
    std::filesystem::path token_file;  // where the restore token is kept
    std::function<void()> tick;    // about once a second while the desktop asks the user
};

class PortalCapture {
public:
    struct Shared;

    static Result<std::unique_ptr<PortalCapture>> start(const PortalCaptureRequest& request,
                                                        const std::filesystem::path& log_path);
    ~PortalCapture();  // stops the stream, then closes the portal session
    PortalCapture(const PortalCapture&) = delete;
    PortalCapture& operator=(const PortalCapture&) = delete;

    // As Capture::next_frame: the newest picture, the same again until a new
    // one arrives; logs "Aufnahme: Auflösung {}×{} -> {}×{}" once per size change.
    std::optional<CapturedFrame> next_frame(const std::filesystem::path& log_path);
    std::uint64_t frames_arrived() const noexcept;
    // The stream ended (the user stopped sharing, the window closed, the
    // compositor or PipeWire went away).
    bool closed() const noexcept;
    // The source's size as the portal announced it.
    PixelSize source_size() const noexcept { return source_size_; }

    struct Parts;

private:
    PortalCapture();
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<Parts> parts_;
    PixelSize source_size_{0, 0};
};

// The file in the data folder that keeps the portal's restore token.
Result<std::filesystem::path> portal_token_file();

// The streams of the last portal session that showed monitors, as monitors:
// the XWayland monitor at the same place and size lends its name, so that the
// "monitor" setting keeps meaning the same screen; others are "Wayland-{n}".
struct PortalMonitorStream {
    std::uint32_t node_id = 0;
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
};
std::vector<MonitorInfo> monitors_from_portal(std::span<const PortalMonitorStream> streams,
                                              std::span<const MonitorInfo> xwayland);
// What the last monitor session of this process announced; empty before one.
std::vector<PortalMonitorStream> last_portal_monitors();

}  // namespace reelvane::video
