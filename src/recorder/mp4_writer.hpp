#pragma once
// Writes a clip as MP4 without re-encoding: one H.264 track and 0 to 3 AAC
// tracks, the movie header before the media data so a clip plays while it is
// still being read from the start.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "base/errors.hpp"
#include "recorder/clip_source.hpp"

namespace reelvane {

struct Mp4Summary {
    double duration_s = 0;     // video media duration
    std::uint64_t frames = 0;  // video samples written
    std::uint64_t bytes = 0;   // file size
};

// The clip's pictures carry Annex-B payloads; every sound packet is one AAC
// frame of 1024 samples. On a failure after the file was created, the
// partial file is left for the caller to remove.
Result<Mp4Summary> write_mp4(const std::filesystem::path& path, const ClipSource& clip);

// A clip written in two goes, so that a save starts on the disk before its
// last pictures are encoded. The packets already in are written first,
// behind room for the movie header; `finish` adds the packets that came
// since, then the header, with a `free` box over the room it leaves. When
// the whole clip does not go on from what was written (another first
// picture, other packets, a header larger than its room) `finish` writes the
// file anew, as write_mp4 does. Failures leave the partial file to the caller.
class StagedMp4 {
public:
    struct State;
    explicit StagedMp4(std::unique_ptr<State> state);
    StagedMp4(StagedMp4&&) noexcept;
    StagedMp4& operator=(StagedMp4&&) noexcept;
    ~StagedMp4();

    Result<Mp4Summary> finish(const ClipSource& whole);
    // Whether finish had to write the file anew.
    bool rewritten() const;

private:
    std::unique_ptr<State> s_;
};

// Creates the file and writes the packets of `so_far` that keep their place
// whatever comes after them.
Result<StagedMp4> stage_mp4(const std::filesystem::path& path, const ClipSource& so_far);

}  // namespace reelvane
