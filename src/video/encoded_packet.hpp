#pragma once
// One encoded packet as an encoder hands it to the replay ring.

#include <cstdint>
#include <vector>

namespace reelvane {

inline constexpr std::int64_t kTicksPerSecond = 10000000;  // time stamps count 100 ns

struct EncodedPacket {
    // Video: one H.264 access unit in Annex-B form, start codes kept.
    // Sound: one raw AAC frame (no ADTS header).
    std::vector<std::uint8_t> data;
    std::int64_t ts = 0;        // 100-ns units on the recording's timeline
    std::int64_t duration = 0;  // 100-ns units
    bool keyframe = false;
};

}  // namespace reelvane
