#pragma once
// Writes a clip as MP4 without re-encoding: one H.264 track and 0 to 3 AAC
// tracks, the movie header before the media data so a clip plays while it is
// still being read from the start.

#include <cstdint>
#include <filesystem>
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

}  // namespace reelvane
