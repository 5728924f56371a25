#pragma once
// Inside the clip player: the decoders behind two small interfaces, the
// passes of the two decode loops, the output callback, and the seams through
// which tests and benchmarks drive them without a window or a sound server.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/errors.hpp"
#include "media/player.hpp"

extern "C" {
struct AVBufferRef;
}

namespace reelvane {

// Process-wide, only ever added to.
struct PlayerStats {
    std::atomic<std::uint64_t> decode_ns{0};   // reading and decoding a picture
    std::atomic<std::uint64_t> fetch_ns{0};    // a hardware picture into memory
    std::atomic<std::uint64_t> convert_ns{0};  // a picture made ready for the window (planes, or RGBA)
    std::atomic<std::uint64_t> frames{0};      // converted pictures
};
PlayerStats& player_stats();

// Width at most 1280: wider pictures are scaled to 1280 × (h × 1280 / w),
// the height rounded down to an even number.
std::pair<std::uint32_t, std::uint32_t> player_requested_size(std::uint32_t width, std::uint32_t height);

enum class PlayerRead {
    sample,  // a picture or a block of sound
    again,   // a packet that gave nothing yet
    end,     // end of the stream, or a read that failed: nothing more until the next seek
};

struct PlayerVideoSample {
    double time = 0;      // seconds
    double duration = 0;  // seconds
};

class PlayerVideoDecoder {
public:
    virtual ~PlayerVideoDecoder() = default;
    virtual void seek(double seconds) = 0;  // errors are ignored: the next pictures decide
    virtual PlayerRead read(PlayerVideoSample& sample) = 0;
    // The picture of the last sample read, at player_requested_size of its
    // own size; the time spent fetching and converting it is added to the two.
    virtual PlayerFrame convert(std::uint64_t& fetch_ns, std::uint64_t& convert_ns) = 0;
};

class PlayerAudioDecoder {
public:
    virtual ~PlayerAudioDecoder() = default;
    virtual void seek(double seconds) = 0;
    // Samples interleaved in the output's format, and the time of the first.
    virtual PlayerRead read(std::vector<float>& samples, double& start) = 0;
};

// One pass of the video decode loop; the thread runs passes until stop.
class PlayerVideoLoop {
public:
    PlayerVideoLoop(PlayerShared& shared, PlayerVideoDecoder& decoder);
    void pass();

private:
    void show(bool ends_seek);
    void end_of_stream();

    PlayerShared& shared_;
    PlayerVideoDecoder& decoder_;
    std::optional<std::uint64_t> seen_generation_;
    bool seek_pending_ = false;  // the seek of seen_generation_ has not shown its picture yet
    double target_ = 0;
    PlayerClock::time_point seek_start_;
    bool end_mark_ = false;
    std::optional<PlayerFrame> pending_;
    PlayerClock::time_point last_shown_;
};

// One pass of the audio decode loop.
class PlayerAudioLoop {
public:
    PlayerAudioLoop(PlayerShared& shared, PlayerAudioDecoder& decoder);
    void pass();

private:
    void seek_pass(std::uint64_t generation);
    void append(std::span<const float> samples);

    PlayerShared& shared_;
    PlayerAudioDecoder& decoder_;
    std::optional<std::uint64_t> seen_generation_;
    bool end_mark_ = false;
    std::vector<float> block_;
};

// Fills one request of the sound server (interleaved floats) from the queue.
void player_audio_callback(PlayerShared& shared, std::span<float> out);

// The format the output plays and the audio decoder converts to.
struct PlayerSoundFormat {
    std::uint32_t rate = 48000;
    std::uint32_t channels = 2;
    // FFmpeg channel bits (AV_CH_*) in the device's channel order; empty when
    // the device's map has no FFmpeg equivalent (FFmpeg's default order then).
    std::vector<std::uint64_t> channel_bits;
};

// FFmpeg's channel bits of the sound server's channel positions
// (pa_channel_position_t values); 0 for a position FFmpeg has no bit for.
std::vector<std::uint64_t> player_channel_bits(std::span<const int> positions);

struct PlayerOpenedOutput {
    std::unique_ptr<PlayerOutput> output;
    PlayerSoundFormat format;
};

// av_hwdevice_ctx_create's device reference, or null when there is none.
using PlayerHwDeviceOpener = std::function<AVBufferRef*()>;
// The VA-API device of the system's default render node.
AVBufferRef* open_vaapi_device();

struct PlayerHooks {
    std::function<void()> repaint;               // default: the core's request_repaint
    std::shared_ptr<const PlayerClock> clock;    // default: steady_player_clock
    // Sets the shared rate and channel count, connects the stream; none when
    // there is no usable sound server. Default: PulseAudio's default sink.
    std::function<std::optional<PlayerOpenedOutput>(const std::shared_ptr<PlayerShared>&)> open_output;
    PlayerHwDeviceOpener open_hw_device;         // default: open_vaapi_device
    // Default: the FFmpeg decoders below.
    std::function<std::unique_ptr<PlayerVideoDecoder>(const std::filesystem::path&, PlayerShared&,
                                                      const PlayerHwDeviceOpener&)>
        open_video;
    std::function<std::unique_ptr<PlayerAudioDecoder>(const std::filesystem::path&, PlayerShared&,
                                                      const PlayerSoundFormat&)>
        open_audio;
};

Player player_open(const std::filesystem::path& path, double duration, PlayerHooks hooks);

// The clip's first video stream that is not an attached picture, decoded in
// hardware through `hw` when it gives a device (null: software); pictures
// as player_picture makes them, or RGBA while `rgba_pictures` is set.
// `stop` ends its reads.
Result<std::unique_ptr<PlayerVideoDecoder>> open_ffmpeg_video_decoder(
    const std::filesystem::path& path, const std::atomic<bool>& stop, const PlayerHwDeviceOpener& hw,
    const std::atomic<bool>* rgba_pictures = nullptr);
// The video decoder of the player's thread: hardware first unless
// TW_PLAYER_SW is set, software when the hardware path fails in any way.
std::unique_ptr<PlayerVideoDecoder> open_player_video(const std::filesystem::path& path, PlayerShared& shared,
                                                      const PlayerHwDeviceOpener& hw);

// The clip's first audio stream, converted by libswresample to `format`.
Result<std::unique_ptr<PlayerAudioDecoder>> open_ffmpeg_audio_decoder(const std::filesystem::path& path,
                                                                      const std::atomic<bool>& stop,
                                                                      const PlayerSoundFormat& format);

// The stream on PulseAudio's default sink: its rate, channels and map,
// 32-bit float. Connecting and asking for the sink take at most 1 s.
std::optional<PlayerOpenedOutput> open_pulse_player_output(const std::shared_ptr<PlayerShared>& shared);

}  // namespace reelvane
