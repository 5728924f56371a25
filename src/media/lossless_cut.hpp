#pragma once
// Lossless cut: the part of an MP4 clip between two times copied into a new
// clip without decoding, chosen by the recorder's clip selection and written
// by its MP4 writer. The pure steps (keyframe search, what the copy keeps,
// the AAC check) are here for the tests; cut_clip_remux does the file work.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "base/errors.hpp"

namespace reelvane {

inline constexpr std::size_t kCutMaxAudioTracks = 3;

// Seconds to 100-ns ticks, saturating (NaN gives 0).
std::int64_t cut_ticks(double seconds);

// The last keyframe at or before the start, over the pictures in decode
// order. No keyframe at or before the start gives 0: the copy then begins
// with the first picture.
class KeyframeSearch {
public:
    explicit KeyframeSearch(std::int64_t start) : start_(start) {}
    // False once a picture after the start ends the search.
    bool feed(std::int64_t pts, bool keyframe);
    std::int64_t keyframe() const { return keyframe_; }

private:
    std::int64_t start_;
    std::int64_t keyframe_ = 0;
};

enum class CutAction { drop, keep, stream_done };

// What the copy keeps of each stream, with one end flag per stream. Times in
// 100 ns. Sound packets from the keyframe to the end are kept, the first one
// after the end closes its stream. A picture is kept from the keyframe on
// until its decode time passes the end: with B-pictures a reference shown
// after the end is decoded before pictures shown inside, and the clip's
// selection then drops what trails behind the end.
class CutFilter {
public:
    CutFilter(std::int64_t keyframe, std::int64_t end, std::size_t audio_streams);

    CutAction video(std::int64_t pts, std::int64_t dts);
    CutAction audio(std::size_t position, std::int64_t pts);
    // End of a stream's packets.
    void mark_stream_done(bool video, std::size_t position);
    void mark_all_done();
    bool finished() const;

private:
    std::int64_t keyframe_;
    std::int64_t end_;
    bool video_done_ = false;
    std::vector<bool> audio_done_;
};

// The parts of an MPEG-4 AudioSpecificConfig that the MP4 writer describes.
struct AacConfig {
    unsigned object_type = 0;  // 2 = AAC-LC
    unsigned sample_rate = 0;
    unsigned channels = 0;     // channel configuration
    bool frame_960 = false;    // frameLengthFlag: 960 instead of 1024 samples per frame
};
std::optional<AacConfig> parse_aac_config(std::span<const std::uint8_t> extradata);

// Whether the MP4 writer, which always says AAC-LC, stereo, 1024 samples per
// frame and one rate for every track, would describe this track truthfully.
bool writer_describes(const AacConfig& config, unsigned track_rate);

// Where the new clip went, and its length in seconds.
struct CutClip {
    std::filesystem::path path;
    double duration_s = 0;
};

// The name to try when `taken` already holds a file at the final move; none
// gives up.
using CutNextName = std::function<std::optional<std::filesystem::path>(const std::filesystem::path& taken)>;

// Copies [start, end] seconds of source (from the last keyframe at or before
// start) into target. A file that holds the target's name at the final move
// (one that took it while the cut ran) is never replaced: the clip goes to
// the name next_name gives, or the cut fails. Blocking; not for the window's
// thread. Errors read "Zuschneiden fehlgeschlagen: …"; on an error every
// file there is untouched and nothing of the cut is left behind.
Result<CutClip> cut_clip_remux(const std::filesystem::path& source, double start, double end,
                               const std::filesystem::path& target, const CutNextName& next_name = {});

// Where the cut writes before its final move: "{target stem}.part.mp4" beside it.
std::filesystem::path cut_part_path(const std::filesystem::path& target);

}  // namespace reelvane
