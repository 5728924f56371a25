#pragma once
// The blocks from the mixer "tw-ton" to the AAC thread "tw-aac", and the
// bounded channel between them (3000 blocks, about one minute of sound).

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/channel.hpp"

namespace reelvane {

struct AudioBlock {
    std::vector<float> mix;   // program sound and microphone, soft-clipped (track 1)
    std::vector<float> game;  // separate tracks only: the game sound (track 2)
    std::vector<float> mic;   // separate tracks only: the processed microphone (track 3)
    std::uint64_t position = 0;  // frames counted before this block since the mixer's time origin

    std::size_t frames() const { return mix.size() / 2; }
};

inline constexpr std::size_t kAudioChannelCapacity = 3000;

using AudioSender = Sender<AudioBlock>;
using AudioReceiver = Receiver<AudioBlock>;

inline std::pair<AudioSender, AudioReceiver> make_audio_channel(std::size_t capacity = kAudioChannelCapacity) {
    return make_channel<AudioBlock>(capacity);
}

}  // namespace reelvane
