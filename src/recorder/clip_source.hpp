#pragma once
// A clip as the MP4 muxer takes it: its packets (the pictures in decode
// order, up to three sound tracks), the parameters of its streams and the
// reader their bytes come through. A save fills it from a replay ring's
// snapshot, the lossless cut from the packets it copied out of a clip.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "base/errors.hpp"

namespace reelvane {

// Index record of one stored packet; also the sample record of the MP4 writer.
struct RingEntry {
    std::int64_t ts = 0;        // 100 ns
    std::int64_t duration = 0;  // 100 ns
    std::uint64_t chunk = 0;    // disk: chunk file number; RAM: 0
    std::uint64_t offset = 0;   // where the reader finds the bytes (disk: in the chunk file; RAM: running byte position)
    std::uint32_t len = 0;
    std::uint8_t track = 0;     // 0 video, 1..3 sound
    std::uint8_t keyframe = 0;

    friend bool operator==(const RingEntry&, const RingEntry&) = default;
};
static_assert(sizeof(RingEntry) == 40, "the index entry is 40 bytes: it is held per packet");

struct ClipSelection {
    std::vector<RingEntry> video;               // decode order, first is a keyframe
    std::vector<std::vector<RingEntry>> audio;  // tracks with entries, ascending track number
};

// Where the bytes of a clip's packets come from.
class PacketReader {
public:
    using Use = std::function<Status(std::span<const std::uint8_t>)>;
    virtual ~PacketReader() = default;

    // Hands the packet's bytes to `use`: a view of them where they lie whole
    // in memory, else read into `scratch` first. `use` must not keep the view.
    virtual Status visit(const RingEntry& entry, std::vector<std::uint8_t>& scratch, const Use& use) = 0;

    // Replaces `out` with the packet's bytes.
    Status read(const RingEntry& entry, std::vector<std::uint8_t>& out);
};

struct ClipStreams {
    std::vector<std::uint8_t> sps;  // one NAL unit without start code
    std::vector<std::uint8_t> pps;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t sample_rate = 0;  // of every sound track
};

struct ClipSource {
    ClipSelection packets;
    ClipStreams streams;
    std::unique_ptr<PacketReader> reader;
};

}  // namespace reelvane
