#pragma once
// Short sounds on the default PulseAudio sink, played on one player thread of
// their own. A new sound replaces the one that plays, like a notification
// sound should; without a sound server nothing is heard and nothing fails.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace reelvane::platform {

struct PcmSound {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // kept alive while it plays
    std::size_t offset = 0;                                   // start of the samples in bytes
    std::uint32_t rate = 44100;
    std::uint8_t channels = 1;                                // signed 16-bit little-endian samples
};

// Both return at once; the player thread is started on first use and lives
// until the process ends (through exit it is stopped and joined).
void pulse_play(PcmSound sound);
void pulse_stop();

}  // namespace reelvane::platform
