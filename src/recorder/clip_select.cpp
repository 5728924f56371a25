/*
 * Chooses the index entries that make up a clip. note_keyframe() records when the H.264 parameter
 * sets last changed, and select_clip() uses that time to refuse an earlier start. The selection
 * fixes the end first, then the start keyframe, and only then collects pictures and sound, since
 * both ranges hang on that keyframe's time.
 */
#include "recorder/clip_select.hpp"

#include <algorithm>

#include "video/h264.hpp"

namespace reelvane {

namespace {

bool is_video_keyframe(const RingEntry& e) { return e.track == 0 && e.keyframe != 0; }

}  // namespace

void ParameterSets::note_keyframe(const EncodedPacket& packet) {
    auto found = extract_sps_pps(packet.data);
    if (!found) return;
    // Compared before the moves below, while the old pair is still there. A repeated pair leaves
    // since_ts alone; a change of either set moves it.
    if (found->first != sps || found->second != pps) since_ts = packet.ts;
    sps = std::move(found->first);
    pps = std::move(found->second);
}

SelectedClip select_clip(const std::deque<RingEntry>& entries, std::int64_t newest_video_ts, const ParameterSets& params,
                         std::uint32_t seconds, std::optional<std::int64_t> end_ts, ClipPart part) {
    const std::int64_t end = end_ts ? std::min(*end_ts, newest_video_ts) : newest_video_ts;
    // With the newest picture at 95 s, end_ts at 100 s and 30 seconds asked for, so_far starts
    // from 70 s, while whole counts back from the clamped end to 65 s.
    const std::int64_t start_from = part == ClipPart::so_far && end_ts ? *end_ts : end;
    const std::int64_t start = start_from - static_cast<std::int64_t>(seconds) * kTicksPerSecond;

    std::optional<std::int64_t> key;
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
        if (is_video_keyframe(*it) && it->ts <= start) {
            key = it->ts;
            break;
        }
    if (!key) {
        for (const auto& e : entries)
            if (is_video_keyframe(e)) {
                key = e.ts;
                break;
            }
    }
    SelectedClip out;
    if (!key) return out;

    if (params.since_ts && *key < *params.since_ts) {
        // Older pictures were coded against parameter sets the clip cannot carry.
        std::optional<std::int64_t> later;
        for (const auto& e : entries)
            if (is_video_keyframe(e) && e.ts >= *params.since_ts) {
                later = e.ts;
                break;
            }
        if (!later) return out;
        key = later;
        // The later keyframe may lie past the end; the length is then 0 and the loops below select
        // nothing.
        out.shortened_to_s = static_cast<double>(std::max<std::int64_t>(0, end - *key)) / kTicksPerSecond;
    }

    ClipSelection& sel = out.packets;
    auto first = std::find_if(entries.begin(), entries.end(),
                              [&](const RingEntry& e) { return is_video_keyframe(e) && e.ts == *key; });
    for (auto it = first; it != entries.end(); ++it) {
        if (it->track != 0) continue;
        if (it->keyframe && it->ts > end) break;
        sel.video.push_back(*it);
    }
    // Keep the decode-order prefix up to the last picture inside the clip:
    // with B-pictures a reference that follows `end` in time precedes a kept
    // picture in decode order, and dropping it would break that picture.
    while (!sel.video.empty() && sel.video.back().ts > end) sel.video.pop_back();

    // Tracks without entries are left out, so a position in sel.audio is not a track number: with
    // sound on track 2 alone, audio[0] holds it.
    for (std::uint8_t track = 1; track <= 3; ++track) {
        std::vector<RingEntry> list;
        for (const auto& e : entries)
            if (e.track == track && e.ts >= *key && e.ts <= end) list.push_back(e);
        if (!list.empty()) sel.audio.push_back(std::move(list));
    }
    return out;
}

}  // namespace reelvane
