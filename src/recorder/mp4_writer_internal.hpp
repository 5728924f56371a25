#pragma once
// The MP4 writer's sample tables and its movie-header builder, exposed for
// the writer's own tests.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "recorder/mp4_writer.hpp"

namespace reelvane::mp4 {

inline constexpr std::uint32_t kVideoTimescale = 90000;
inline constexpr std::uint32_t kAudioFrameSamples = 1024;
inline constexpr std::uint32_t kFtypBytes = 32;

using Runs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;  // (count, value)

struct VideoTable {
    std::vector<std::uint32_t> sizes;  // after conversion to length prefixes
    Runs stts;
    Runs ctts;                         // empty when every offset is 0
    std::vector<std::uint32_t> sync;   // 1-based sample numbers
    std::uint64_t media_duration = 0;  // 90 kHz
    std::uint32_t duration_ms = 0;
    std::uint32_t shift = 0;           // elst media time
};

struct AudioTable {
    std::vector<std::uint32_t> sizes;
    std::uint32_t duration_ms = 0;
    std::uint32_t delay_ms = 0;        // start after the first picture
};

struct MovieTables {
    std::span<const std::uint8_t> sps;
    std::span<const std::uint8_t> pps;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t sample_rate = 0;
    VideoTable video;
    std::vector<AudioTable> audio;
    std::uint32_t movie_ms = 0;
    bool wide = false;  // co64 and the 64-bit mdat header
};

// offsets[0] video, offsets[1 + k] audio track k; one entry per sample.
std::vector<std::uint8_t> write_moov(const MovieTables& tables, std::span<const std::vector<std::uint64_t>> offsets);

// Offsets at or above `offset_limit` (and an mdat that large) need the wide
// form; tests lower it to reach both sides with small files.
struct Mp4Limits {
    std::uint64_t offset_limit = std::uint64_t{1} << 32;
};

// Which written bytes to hand to the disk's writeback, and when: a range once
// `step` bytes have gathered, and at the end whatever is left. The ranges
// follow each other without a gap, so the data sync before the rename finds
// most of the clip on its way to the disk already.
inline constexpr std::uint64_t kWritebackStep = 8 * 1048576;

class WritebackSchedule {
public:
    struct Range {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };
    // `from`: the file position of the first byte written.
    explicit WritebackSchedule(std::uint64_t step, std::uint64_t from = 0) : step_(step), written_(from), handed_(from) {}

    // After `bytes` more were written at the end of the file.
    std::optional<Range> written(std::uint64_t bytes) {
        written_ += bytes;
        if (written_ - handed_ < step_) return std::nullopt;
        return hand_out();
    }
    // When the file is complete: the bytes not handed out yet, if any.
    std::optional<Range> finish() {
        if (written_ == handed_) return std::nullopt;
        return hand_out();
    }

private:
    Range hand_out() {
        const Range r{handed_, written_ - handed_};
        handed_ = written_;
        return r;
    }

    std::uint64_t step_;
    std::uint64_t written_;
    std::uint64_t handed_;
};

Result<Mp4Summary> write_mp4_limited(const std::filesystem::path& path, const ClipSource& clip, Mp4Limits limits);
Result<StagedMp4> stage_mp4_limited(const std::filesystem::path& path, const ClipSource& so_far, Mp4Limits limits);

}  // namespace reelvane::mp4
