#pragma once
// FFmpeg pieces shared by the player's two decoders.

extern "C" {
#include <libavutil/frame.h>
}

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "base/errors.hpp"
#include "media/player_clock.hpp"
#include "platform/ffmpeg_demux.hpp"

namespace reelvane {

// The clip containers the player reads: FFmpeg's MP4/QuickTime and
// Matroska/WebM demuxers, nothing that probing might pick for an odd file.
inline constexpr const char* kPlayerFormats = "mov,mp4,m4a,3gp,3g2,mj2,matroska,webm";

// Regular files of those formats only; `stop` ends every read.
platform::MediaInputOptions player_input_options(const std::atomic<bool>& stop);

// One stream of a clip, demuxed and decoded a packet at a time, so that the
// decode loops see a seek or a stop between any two packets.
class PlayerStreamReader {
public:
    PlayerStreamReader(platform::FormatContextPtr format, platform::CodecContextPtr codec, int stream);
    bool usable() const { return packet_ && frame_; }

    enum class Got {
        frame,   // frame() holds a decoded frame
        again,   // a packet went in and nothing came out yet
        ended,   // the decoder has given its last frame
        failed,  // a read or decode failure, or stop was set
    };
    Got next();
    AVFrame& frame() { return *frame_; }
    AVCodecContext& codec() { return *codec_; }

    // Backward to the key packet at or before the time, decoder emptied;
    // errors are ignored (the next frames decide).
    void seek(double seconds);
    // The frame's presentation time in seconds; `fallback` when it has none.
    double seconds_of(const AVFrame& f, double fallback) const;
    double seconds_of_duration(std::int64_t duration) const;

private:
    platform::FormatContextPtr format_;
    platform::CodecContextPtr codec_;
    int stream_;
    AVRational time_base_;
    platform::PacketPtr packet_;
    platform::FramePtr frame_;
    bool draining_ = false;
};

// The clip's stream of that type (video: the first that is not an attached
// picture) with its opened decoder; `configure` may prepare the decoder.
Result<PlayerStreamReader> open_player_stream(const std::filesystem::path& path, const std::atomic<bool>& stop,
                                              AVMediaType type, int threads,
                                              const std::function<Status(AVCodecContext&)>& configure = {});

// A zero-filled picture at player_requested_size of that size, for one that
// cannot be converted.
PlayerFrame blank_player_frame(int width, int height);

// R, G, B = row · (Y, U, V, 1) with samples as 0..1: the matrix libswscale
// takes for that colour space (its default, BT.601, for an untagged or
// unknown one) at studio or full range.
std::array<std::array<float, 4>, 3> player_yuv_matrix(int colorspace, bool full_range);

// The picture's planes for the window's shader when it holds 8-bit YUV in
// three planes (what H.264 clips decode to) or as NV12 (what VA-API gives).
// Luma stays in the decoder's buffer (the planes keep a reference to it);
// three-plane chroma is interleaved into U, V pairs, so that the shader
// samples two textures and not three. None for any other layout.
std::optional<PlayerPlanes> player_planes(const AVFrame& picture);

class PlayerRgbaScaler;
// The picture for the window, at player_requested_size of its own size: its
// planes where player_planes takes them, else RGBA from `fallback`.
PlayerFrame player_picture(const AVFrame& picture, PlayerRgbaScaler& fallback);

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
