// The player's sound on PulseAudio (or PipeWire's pulse server): one stream
// on the default sink in the sink's own rate, channels and map, 32-bit float,
// with a short buffer so that the clock can follow the sample being heard.

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <pulse/pulseaudio.h>

#include <chrono>

#include "media/player_internal.hpp"
#include "platform/pulse.hpp"

namespace reelvane {

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Answering takes a live server milliseconds; one that takes longer is as
// good as none for a player that the window opens.
constexpr milliseconds kServerWait{1000};
// A budget of its own, apart from the deadline shared by the server queries, so opening may wait
// for up to about two seconds in all.
constexpr milliseconds kStreamWait{1000};

// Owns the server connection and the stream opened on it, and passes pause and flush straight to
// the stream.
class PulsePlayerOutput final : public PlayerOutput {
public:
    PulsePlayerOutput(std::unique_ptr<platform::PulseContext> context, std::unique_ptr<platform::PulsePlaybackStream> stream)
        : context_(std::move(context)), stream_(std::move(stream)) {}
    ~PulsePlayerOutput() override {
        // The stream was opened on the context, so it has to go first. The members' declaration
        // order gives the same sequence, and swapping either would leave the stream disconnecting
        // after its connection is gone.
        stream_.reset();  // disconnects under the loop's lock
        context_.reset();
    }
    void cork(bool paused) override { stream_->cork(paused); }
    void flush() override { stream_->flush(); }

private:
    std::unique_ptr<platform::PulseContext> context_;
    std::unique_ptr<platform::PulsePlaybackStream> stream_;
};

// Time left for the next query, never negative: if connecting took 300 of 1000 ms, the next wait
// is at most 700 ms, and after the deadline it is 0.
milliseconds left_until(Clock::time_point deadline) {
    return std::max(std::chrono::duration_cast<milliseconds>(deadline - Clock::now()), milliseconds(0));
}

}  // namespace

// Translates channel by channel and keeps the order, so entry i belongs to channel i of the sink.
// A position without a counterpart yields 0 instead of being skipped, which would shift the later
// channels: front left, aux 0, front right become left bit, 0, right bit.
std::vector<std::uint64_t> player_channel_bits(std::span<const int> positions) {
    std::vector<std::uint64_t> bits;
    for (const int p : positions) {
        std::uint64_t b = 0;
        switch (p) {
            // Mono shares its bit with the front centre, so the two cannot be told apart in the
            // result.
            case PA_CHANNEL_POSITION_MONO: b = AV_CH_FRONT_CENTER; break;
            case PA_CHANNEL_POSITION_FRONT_LEFT: b = AV_CH_FRONT_LEFT; break;
            case PA_CHANNEL_POSITION_FRONT_RIGHT: b = AV_CH_FRONT_RIGHT; break;
            case PA_CHANNEL_POSITION_FRONT_CENTER: b = AV_CH_FRONT_CENTER; break;
            // Pulse's "rear" is FFmpeg's "back"; the side channels have bits of their own further
            // down.
            case PA_CHANNEL_POSITION_REAR_CENTER: b = AV_CH_BACK_CENTER; break;
            case PA_CHANNEL_POSITION_REAR_LEFT: b = AV_CH_BACK_LEFT; break;
            case PA_CHANNEL_POSITION_REAR_RIGHT: b = AV_CH_BACK_RIGHT; break;
            case PA_CHANNEL_POSITION_LFE: b = AV_CH_LOW_FREQUENCY; break;
            case PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER: b = AV_CH_FRONT_LEFT_OF_CENTER; break;
            case PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER: b = AV_CH_FRONT_RIGHT_OF_CENTER; break;
            case PA_CHANNEL_POSITION_SIDE_LEFT: b = AV_CH_SIDE_LEFT; break;
            case PA_CHANNEL_POSITION_SIDE_RIGHT: b = AV_CH_SIDE_RIGHT; break;
            case PA_CHANNEL_POSITION_TOP_CENTER: b = AV_CH_TOP_CENTER; break;
            case PA_CHANNEL_POSITION_TOP_FRONT_LEFT: b = AV_CH_TOP_FRONT_LEFT; break;
            case PA_CHANNEL_POSITION_TOP_FRONT_RIGHT: b = AV_CH_TOP_FRONT_RIGHT; break;
            case PA_CHANNEL_POSITION_TOP_FRONT_CENTER: b = AV_CH_TOP_FRONT_CENTER; break;
            case PA_CHANNEL_POSITION_TOP_REAR_LEFT: b = AV_CH_TOP_BACK_LEFT; break;
            case PA_CHANNEL_POSITION_TOP_REAR_RIGHT: b = AV_CH_TOP_BACK_RIGHT; break;
            case PA_CHANNEL_POSITION_TOP_REAR_CENTER: b = AV_CH_TOP_BACK_CENTER; break;
            default: b = 0; break;  // the auxiliary channels
        }
        bits.push_back(b);
    }
    return bits;
}

// Gives nullopt at the first step that fails. The callbacks capture the shared pointer by value,
// so the player state lives at least as long as they do.
std::optional<PlayerOpenedOutput> open_pulse_player_output(const std::shared_ptr<PlayerShared>& shared) {
    // One deadline covers connecting and both queries, so slow answers cannot add up to three full
    // waits.
    const auto deadline = Clock::now() + kServerWait;
    auto context = platform::PulseContext::connect("Reelvane", kServerWait, "player-pulse");
    if (!context) return std::nullopt;
    auto server = (*context)->server_info(left_until(deadline));
    if (!server || server->default_sink.empty()) return std::nullopt;
    auto sinks = (*context)->sinks(left_until(deadline));
    if (!sinks) return std::nullopt;
    // Points into the list held by sinks, which therefore has to stay alive and unchanged until
    // the last use below.
    const platform::PulseDevice* sink = nullptr;
    for (const auto& s : *sinks)
        if (s.name == server->default_sink) sink = &s;
    if (!sink || !pa_sample_spec_valid(&sink->sample_spec)) return std::nullopt;

    PlayerSoundFormat format;
    format.rate = sink->sample_spec.rate;
    format.channels = sink->sample_spec.channels;
    // A map is used only if its channel count equals that of the sample spec; the same test guards
    // the stream's map further down, so both sides describe the channels alike.
    if (pa_channel_map_valid(&sink->channel_map) && sink->channel_map.channels == sink->sample_spec.channels) {
        std::vector<int> positions(sink->channel_map.map, sink->channel_map.map + sink->channel_map.channels);
        format.channel_bits = player_channel_bits(positions);
    }
    // Set before the stream is opened, because its callbacks get nothing but the shared state.
    shared->sample_rate = format.rate;
    shared->channels = format.channels;

    platform::PulsePlaybackOptions options;
    options.stream_name = "Clip-Wiedergabe";
    options.sink = sink->name;
    options.sample_spec = {PA_SAMPLE_FLOAT32NE, format.rate, static_cast<std::uint8_t>(format.channels)};
    if (pa_channel_map_valid(&sink->channel_map) && sink->channel_map.channels == sink->sample_spec.channels)
        options.channel_map = sink->channel_map;
    options.target_ms = 40;
    options.request_ms = 10;
    options.start_corked = true;  // opened paused

    const std::uint32_t rate = format.rate;
    auto stream = platform::PulsePlaybackStream::open(
        **context, options,
        [shared](void* data, std::size_t bytes) {
            // The span counts single floats, not frames: 3840 bytes are 960 floats, or 480 stereo
            // frames.
            player_audio_callback(*shared, std::span<float>(static_cast<float*>(data), bytes / sizeof(float)));
        },
        [shared](const std::string&) {
            // The server went away: the picture goes on by the wall clock
            // from where the sound was.
            player_set_clock(*shared, player_position(*shared));
            shared->audio_clock = false;
        },
        kStreamWait,
        [shared, rate](std::uint64_t usec) {
            // Multiplying first keeps the fraction of a second: 40000 µs at 48000 Hz give 1920
            // frames, where dividing first would give 0.
            shared->audio_latency_frames = usec * rate / 1000000;
        });
    if (!stream) return std::nullopt;
    PlayerOpenedOutput opened;
    opened.output = std::make_unique<PulsePlayerOutput>(std::move(*context), std::move(*stream));
    opened.format = std::move(format);
    return opened;
}

}  // namespace reelvane
