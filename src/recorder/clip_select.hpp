#pragma once
// Which packets of an index a clip is made of, and which H.264 parameter
// sets they need. Pure: the replay ring and the lossless cut run it over
// their own index of packets in push order.

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "recorder/clip_source.hpp"
#include "video/encoded_packet.hpp"

namespace reelvane {

// The newest SPS/PPS pair seen on a video keyframe.
struct ParameterSets {
    std::vector<std::uint8_t> sps;
    std::vector<std::uint8_t> pps;
    // ts of the keyframe on which the current pair first arrived. Pictures
    // before it were coded against other parameter sets, so no clip starts there.
    std::optional<std::int64_t> since_ts;

    void note_keyframe(const EncodedPacket& packet);
};

struct SelectedClip {
    ClipSelection packets;
    // Set when newer parameter sets moved the start: the seconds the clip then holds.
    std::optional<double> shortened_to_s;
};

// Which part of the clip: all of it, or what is in so far of a clip whose
// end is still on its way (its start reckoned from that end, as the whole
// clip's will be once a picture at the end is in).
enum class ClipPart { whole, so_far };

// The packets of a clip of `seconds` ending at `end` (clamped to the newest
// picture) or at the newest picture: pictures from the keyframe at or before
// the start (else the oldest keyframe), sound of every track from that
// keyframe's time to the end. No keyframe: nothing.
SelectedClip select_clip(const std::deque<RingEntry>& entries, std::int64_t newest_video_ts, const ParameterSets& params,
                         std::uint32_t seconds, std::optional<std::int64_t> end, ClipPart part = ClipPart::whole);

}  // namespace reelvane
