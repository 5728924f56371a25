#pragma once
// The facecam and the keyboard-and-mouse overlay burnt into the recorded
// video. The renderer draws both boxes with cairo into a small atlas
// (premultiplied ARGB32) that holds only the two boxes; the converter places
// the atlas tiles over the video and draws the moving mouse dot itself from
// the 44 floats below. Only what changed is drawn again.
//
// One renderer per recording run, built after the encoder, updated once per
// video frame and used only on the video thread. Dropping it stops the
// facecam and raw-mouse threads without waiting for them.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "base/errors.hpp"
#include "video/convert.hpp"
#include "video/overlay_config.hpp"

namespace reelvane::video {

// The atlas as the converter uploads it: B, G, R, A bytes (premultiplied),
// row 0 at the top. The pixels stay valid and unchanged until the next update.
struct OverlayAtlasView {
    const std::uint8_t* pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    std::uint64_t version = 0;  // grows with every drawing into the atlas
};

// The tile block (d0, s0, d1, s1: region 0 the facecam box, region 1 the
// input box) followed by the mouse block (m0, m1, m2 and the trail points
// tr0…tr7, two per quadruple).
using OverlayBlocks = std::array<float, 44>;

// For the capture loop's status line; the counters only grow.
struct OverlayStats {
    std::uint64_t frames = 0;     // updates called
    std::uint64_t update_us = 0;  // time spent in them
    std::uint64_t draws = 0;      // drawings of the atlas
};

// "Einblendung Ø {:.2} ms/Bild, {:.0} Neuzeichnungen/s" over an interval:
// the counters at its end minus those at its start, and its length.
std::string overlay_status_text(const OverlayStats& now, const OverlayStats& before, double seconds);

struct OverlaySources;

class OverlayRenderer {
public:
    // W, H: the size of the encoded video. Starts "tw-kamera" and "tw-maus"
    // as the settings ask and logs "Einblendungen im Clip: …" into log_path.
    static Result<std::unique_ptr<OverlayRenderer>> create(const OverlayConfig& config, std::uint32_t W,
                                                           std::uint32_t H, const std::filesystem::path& log_path);
    // The same with the camera, mouse, key states and clock given (tests).
    static Result<std::unique_ptr<OverlayRenderer>> create_with(const OverlayConfig& config, std::uint32_t W,
                                                                std::uint32_t H, const std::filesystem::path& log_path,
                                                                OverlaySources sources);
    ~OverlayRenderer();
    OverlayRenderer(const OverlayRenderer&) = delete;
    OverlayRenderer& operator=(const OverlayRenderer&) = delete;

    // One video frame: true when a box was drawn again or the mouse block
    // changed (a repeated frame then has to be converted again).
    Result<bool> update();

    OverlayAtlasView atlas() const;
    const OverlayBlocks& blocks() const;
    OverlayStats stats() const;
    std::uint32_t key_mask() const;

    struct State;

private:
    explicit OverlayRenderer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The calls in the capture loop's words.
inline Result<bool> input_overlay_update(OverlayRenderer& renderer) { return renderer.update(); }

// What the converter composites for this frame: the atlas and the 44 floats.
// Valid until the next update.
inline OverlayInput overlay_input(const OverlayRenderer& renderer) {
    const auto a = renderer.atlas();
    return OverlayInput{OverlayAtlas{a.pixels, a.width, a.height, a.stride, a.version}, renderer.blocks()};
}

}  // namespace reelvane::video
