#pragma once
// What the home page shows about the replay buffer. Written only by the
// supervisor tick, and only when a field changed (then a repaint follows).

#include <cstdint>
#include <string>

namespace reelvane {

struct RecorderStatus {
    std::string engine_label;      // capture description: the label after its first "|"
    std::string resolution_label;  // "{}×{}" or "{}×{} → {}×{}"
    std::string message;           // why no recording runs (last error or failed start); empty otherwise
    std::string audio_note;        // state of the sound sources while running; empty when idle
    std::uint32_t buffered_seconds = 0;  // at most clip_seconds; 0 when idle
    std::uint32_t clip_seconds = 0;
    std::uint32_t fps = 0;
    bool running = false;

    friend bool operator==(const RecorderStatus&, const RecorderStatus&) = default;
};

}  // namespace reelvane
