#pragma once
// Process-wide counters of the capture loop. They only ever grow and are
// never reset: the game-watch loop's quality check and the benchmark read
// them as differences over an interval.

#include <atomic>
#include <cstdint>

namespace reelvane {

// Frames the encoder took.
inline std::atomic<std::uint64_t> FRAMES_ENCODED{0};
// Frame slots that passed without a frame (too late), and due frames dropped
// because the encoder was full or no converter picture was free.
inline std::atomic<std::uint64_t> FRAMES_SKIPPED{0};
// Pictures the capture delivered, added at every status line.
inline std::atomic<std::uint64_t> FRAMES_CAPTURED{0};
// Payload bytes of the video packets pushed into the ring.
inline std::atomic<std::uint64_t> VIDEO_BYTES_ENCODED{0};

}  // namespace reelvane
