#pragma once
// Packets for the ring and writer tests: payloads that say which packet they
// are, so a read that returns another packet's bytes shows.

#include <cstdint>
#include <string>
#include <vector>

#include "recorder/clip_source.hpp"
#include "video/encoded_packet.hpp"

namespace reelvane::test {

inline constexpr std::int64_t kSecond = 10000000;
inline constexpr std::int64_t kMs = 10000;

inline std::uint8_t pattern_byte(std::int64_t ts, std::uint8_t track, std::size_t i) {
    return static_cast<std::uint8_t>((ts / 1000) * 131 + track * 17 + i * 7 + (i >> 8));
}

// A payload whose bytes follow pattern_byte; a video payload starts with a
// 4-byte start code and a slice NAL header so it is also valid Annex-B.
inline EncodedPacket make_packet(std::uint8_t track, std::int64_t ts, bool key, std::size_t size,
                                 std::int64_t duration = 166667) {
    EncodedPacket p;
    p.ts = ts;
    p.duration = duration;
    p.keyframe = key;
    p.data.resize(size);
    for (std::size_t i = 0; i < size; ++i) p.data[i] = pattern_byte(ts, track, i);
    if (track == 0 && size >= 6) {
        p.data[0] = 0;
        p.data[1] = 0;
        p.data[2] = 0;
        p.data[3] = 1;
        p.data[4] = key ? 0x65 : 0x41;
        for (std::size_t i = 5; i < size; ++i)
            if (p.data[i] == 0) p.data[i] = 0x5A;  // no stray start codes in the slice
    }
    return p;
}

// A keyframe carrying its own SPS and PPS ahead of the slice.
inline EncodedPacket make_keyframe_with_params(std::int64_t ts, std::uint8_t sps_id, std::size_t slice_size = 200) {
    EncodedPacket p = make_packet(0, ts, true, slice_size);
    std::vector<std::uint8_t> head = {0, 0, 0, 1, 0x67, 0x64, 0x00, 0x28, sps_id, 0, 0, 0, 1, 0x68, 0xEE, 0x3C, sps_id};
    p.data.insert(p.data.begin(), head.begin(), head.end());
    return p;
}

// What make_packet pushed for this entry.
inline std::vector<std::uint8_t> expected_bytes(const RingEntry& e) {
    return make_packet(e.track, e.ts, e.keyframe != 0, e.len).data;
}

// Packet bytes held in memory, for tests of what reads a clip: an entry's
// offset is where its bytes begin.
class MemoryPackets final : public PacketReader {
public:
    RingEntry add(std::uint8_t track, const EncodedPacket& p) {
        const RingEntry e{.ts = p.ts,
                          .duration = p.duration,
                          .offset = bytes_.size(),
                          .len = static_cast<std::uint32_t>(p.data.size()),
                          .track = track,
                          .keyframe = static_cast<std::uint8_t>(p.keyframe ? 1 : 0)};
        bytes_.insert(bytes_.end(), p.data.begin(), p.data.end());
        return e;
    }
    Status visit(const RingEntry& e, std::vector<std::uint8_t>&, const Use& use) override {
        if (e.offset + e.len > bytes_.size()) return std::unexpected(std::string("Puffer-Stück fehlt"));
        return use(std::span<const std::uint8_t>(bytes_).subspan(e.offset, e.len));
    }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace reelvane::test
