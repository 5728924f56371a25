#pragma once
// FFmpeg pieces shared by the player's two decoders.

extern "C" {
#include <libavutil/frame.h>
}

#include <atomic>
#include <cstdint>

#include "library/player_clock.hpp"
#include "platform/ffmpeg_demux.hpp"

namespace reelvane {

// The clip containers the player reads: FFmpeg's MP4/QuickTime and
// Matroska/WebM demuxers, nothing that probing might pick for an odd file.
inline constexpr const char* kPlayerFormats = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm";

// Regular files of those formats only; `stop` ends every read.
platform::MediaInputOptions player_input_options(const std::atomic<bool>& stop);

// A zero-filled picture at player_requested_size of that size, for one that
// cannot be converted.
PlayerFrame blank_player_frame(int width, int height);

// Pictures to the player's RGBA at player_requested_size of their own size.
// The scaler is made anew when a picture's size, format or colours differ
// from the last one's.
class PlayerRgbaScaler {
public:
    // Bytes R, G, B, 255 per pixel, rows top-down; zero-filled when the
    // picture cannot be converted.
    PlayerFrame to_rgba(const AVFrame& picture);

private:
    bool prepare(const AVFrame& picture);

    platform::SwsPtr sws_;
    int src_width_ = 0;
    int src_height_ = 0;
    int src_format_ = -1;
    int src_colorspace_ = -1;
    int src_range_ = -1;
    std::uint32_t out_width_ = 0;
    std::uint32_t out_height_ = 0;
};

}  // namespace reelvane
