#pragma once
// The H.264 encoder of a recording, behind one face: converted NV12 pictures
// in, Annex-B access units out (SPS/PPS in band before every keyframe), with
// 100-ns time stamps and keyframe flags. Two kinds: an encoder of the profile
// ladder (libavcodec's hardware encoders for the device's vendor, libx264 on
// the last row), and the AMD path (h264_vaapi with fixed QP on an AMD device).
//
// All calls come from the capture loop's thread. Submitting reads GPU
// pictures back itself (it takes the device unless the thread holds it).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "video/encoded_packet.hpp"
#include "video/convert.hpp"
#include "video/encoder_profile.hpp"
#include "video/gpu.hpp"

namespace reelvane::video {

struct EncoderParams {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps = 60;
    std::uint32_t quality = 23;      // QP scale 0–51, lower is better
    std::uint32_t bitrate_mbps = 0;  // the cap
};

enum class VideoEncoderKind { ladder, amd };

class VideoEncoder {
public:
    // Dropping drains for at most 1 s (0.5 s on the AMD path), discarding what
    // comes, and hands the codec's last references to a thread "tw-enc-ende"
    // that frees them 2 s later: a driver that blocks in its release must not
    // stall the capture loop.
    virtual ~VideoEncoder() = default;

    virtual VideoEncoderKind kind() const = 0;

    // true: taken; false: the encoder wants output taken first, the frame is
    // dropped and its picture is free again; an error text otherwise
    // ("Encoder-Eingabe: {}"). The picture's in_use flag is cleared as soon
    // as the encoder no longer needs it.
    virtual Result<bool> submit_frame(const ConvertedFrame& frame, std::int64_t ts) = 0;
    // Appends the packets the encoder has finished.
    virtual Status take_packets(std::vector<EncodedPacket>& out) = 0;
    // The next submitted frame becomes a keyframe; false when the encoder
    // cannot do that on request.
    virtual bool force_keyframe() = 0;
    // Steers the QP by the measured bit rate (bit/s against the target).
    virtual void adapt_qp(std::uint64_t measured_bps, std::uint64_t target_bps, const std::filesystem::path& log_path) = 0;
    // Flushes the encoder and appends what is left, for at most `limit`.
    virtual Status drain(std::vector<EncodedPacket>& out, std::chrono::milliseconds limit) = 0;

    // The periodic statistics line of the capture loop.
    virtual std::string stats_line() const = 0;
    // The QP in force, for the status line; none when the encoder has none of ours.
    virtual std::optional<std::uint64_t> current_qp() const = 0;
    // The settings of the ready line joined with ", " (text_says_b_frames
    // sizes the converter's pool from it).
    virtual std::string settings_text() const = 0;
    // The libavcodec encoder's name ("libx264", "h264_vaapi" …).
    virtual std::string name() const = 0;
};

// One row of the ladder: tries the encoders of that row for the device in
// order ("Encoder-Versuch {}: "{}" · Profil: {}") and returns the first that
// starts. Errors: "Kein Hardware-H.264-Encoder für {} gefunden", "Kein
// Hardware-Encoder ließ sich starten ({})".
Result<std::unique_ptr<VideoEncoder>> open_profile_encoder(const GpuDevice& gpu, const EncoderParams& params,
                                                           std::size_t row, const std::filesystem::path& log_path);

// The AMD path: h264_vaapi on the device's render node with the fixed-QP
// settings; logs its ready line. The error names the failing step.
Result<std::unique_ptr<VideoEncoder>> open_amd_encoder(const GpuDevice& gpu, const EncoderParams& params,
                                                       const std::filesystem::path& log_path);

// The AMD path is tried on an AMD device (PCI vendor 0x1002) unless it
// failed before in this recording or TW_NO_AMF or TW_PROFILE is set.
bool amd_path_wanted(const GpuDevice& gpu, bool amd_disabled);

struct OpenedEncoder {
    std::unique_ptr<VideoEncoder> encoder;
    std::size_t row = 0;  // the ladder row in use (unchanged on the AMD path)
};

// The choice of a capture run: the AMD path where it is wanted (a failure
// logs "AMD VA-API nicht nutzbar ({}) – nehme Standard-Encoder" and sets
// amd_disabled), else the ladder from `first_row` on. A row whose encoder
// cannot start counts as a row that gives no pictures: "Profil {}: {}" and
// "Profil {} liefert keine Bilder – versuche Profil {} ({})" are logged and
// the next row is tried; after the last row its error is the result.
Result<OpenedEncoder> open_video_encoder(const GpuDevice& gpu, const EncoderParams& params, std::size_t first_row,
                                         bool& amd_disabled, const std::filesystem::path& log_path);

}  // namespace reelvane::video
