#pragma once
// AAC encoding of the sound tracks: FFmpeg's native "aac" encoder at
// 160 kbit/s, 48 kHz stereo, and the thread "tw-aac" that turns the mixer's
// blocks into AAC packets on tracks 1 to 3 of the replay ring, filling gaps
// in the block positions with silence so that every track stays continuous.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "base/threads.hpp"
#include "recorder/audio_block.hpp"
#include "recorder/audio_source.hpp"
#include "video/encoded_packet.hpp"
#include "recorder/replay_ring.hpp"

namespace reelvane {

class AacEncoder;
struct AacEncoderDelete {
    void operator()(AacEncoder* encoder) const;
};
using AacEncoderPtr = std::unique_ptr<AacEncoder, AacEncoderDelete>;

Result<AacEncoderPtr> aac_encoder_create(std::uint32_t sample_rate, const std::filesystem::path& log_path);
// Encodes interleaved stereo float samples; whole 1024-frame packets are
// appended to `out`, the remainder waits for the next call.
Status aac_encode(AacEncoder& encoder, std::span<const float> samples, std::vector<EncodedPacket>& out);
// Stereo frames handed to aac_encode so far.
std::uint64_t aac_frames_sent(const AacEncoder& encoder);

// The 16-bit step in front of the encoder: limited to [−1, 1], × 32767,
// truncated; a non-finite sample becomes 0.
std::int16_t aac_sample_to_s16(float x);

// The silence to insert before a block: from the second block on, a block
// that starts beyond where the previous one ended leaves a gap, filled with
// at most 10 s.
class GapFiller {
public:
    explicit GapFiller(std::uint32_t sample_rate) : rate_(sample_rate) {}
    // Frames of silence to put before this block (0 for none).
    std::uint64_t before(std::uint64_t position, std::uint64_t frames);
    std::uint64_t total() const { return total_; }

private:
    std::uint32_t rate_;
    bool started_ = false;
    std::uint64_t expected_ = 0;  // where the previous block ended
    std::uint64_t total_ = 0;
};

struct AacThreadArgs {
    AudioReceiver receiver;
    std::filesystem::path log_path;
    StopFlag stop;
    std::shared_ptr<SharedRing> ring;
    std::uint32_t sample_rate = 48000;
    bool three_tracks = false;
};

// Body of "tw-aac": ends when the channel closes, on the stop flag or a stop
// request, or after an encoder error. `ready` is called once its encoders
// are open (or could not be: then it logs "Ton aus" and ends).
void aac_thread(AacThreadArgs args, std::stop_token stop_request = {}, const std::function<void()>& ready = {});
// Starts "tw-aac" and waits until it is set up; the caller owns the thread.
Result<OwnedThread> start_aac_thread(AacThreadArgs args);

}  // namespace reelvane
