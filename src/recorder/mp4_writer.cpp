#include "recorder/mp4_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>

#include <fmt/format.h>

#include "platform/fd_io.hpp"
#include "platform/unique_fd.hpp"
#include "video/encoded_packet.hpp"
#include "recorder/mp4_writer_internal.hpp"
#include "video/h264.hpp"

namespace reelvane {

namespace mp4 {

namespace {

inline constexpr std::size_t kWriteBuffer = 1048576;

std::uint32_t clamp_u32(std::int64_t v) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, std::numeric_limits<std::uint32_t>::max()));
}

std::int64_t ticks_to_90k(std::int64_t ticks) {
    return static_cast<std::int64_t>(static_cast<__int128>(ticks) * kVideoTimescale / kTicksPerSecond);
}

void append_run(Runs& r, std::uint32_t value) {
    if (!r.empty() && r.back().second == value)
        ++r.back().first;
    else
        r.emplace_back(1, value);
}

// Decode times are the sorted presentation times; the shift moves every
// composition time to or past its decode time, and the edit list takes it
// back out so the first picture shows at 0.
void fill_video_timing(std::span<const RingEntry> samples, VideoTable& v) {
    const std::int64_t t0 = samples.front().ts;
    std::vector<std::int64_t> p(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) p[i] = ticks_to_90k(samples[i].ts - t0);
    std::vector<std::int64_t> s = p;
    std::sort(s.begin(), s.end());
    std::int64_t shift = 0;
    for (std::size_t i = 0; i < s.size(); ++i) shift = std::max(shift, s[i] - p[i]);

    std::uint64_t total = 0;
    bool any_offset = false;
    Runs ctts;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        std::int64_t delta = 0;
        if (i + 1 < samples.size())
            delta = std::max<std::int64_t>(1, s[i + 1] - s[i]);
        else
            delta = std::max<std::int64_t>(1, ticks_to_90k(std::max<std::int64_t>(1, samples.front().duration)));
        append_run(v.stts, clamp_u32(delta));
        total += static_cast<std::uint64_t>(delta);
        const std::int64_t offset = std::max<std::int64_t>(0, p[i] + shift - s[i]);
        any_offset = any_offset || offset != 0;
        append_run(ctts, clamp_u32(offset));
        if (samples[i].keyframe) v.sync.push_back(static_cast<std::uint32_t>(i + 1));
    }
    if (any_offset) v.ctts = std::move(ctts);
    v.media_duration = total;
    v.duration_ms = clamp_u32(static_cast<std::int64_t>(total * 1000 / kVideoTimescale));
    v.shift = clamp_u32(shift);
}

struct Slot {
    std::int64_t ts;
    std::uint32_t track;
    std::uint32_t index;
};

// Samples ordered by time, video before sound at equal times; the video
// slots then take the pictures in decode order.
std::vector<Slot> interleave(std::span<const RingEntry> video, std::span<const std::vector<RingEntry>> audio) {
    std::vector<Slot> slots;
    std::size_t n = video.size();
    for (const auto& a : audio) n += a.size();
    slots.reserve(n);
    for (std::size_t i = 0; i < video.size(); ++i) slots.push_back({video[i].ts, 0, static_cast<std::uint32_t>(i)});
    for (std::size_t k = 0; k < audio.size(); ++k)
        for (std::size_t i = 0; i < audio[k].size(); ++i)
            slots.push_back({audio[k][i].ts, static_cast<std::uint32_t>(k + 1), static_cast<std::uint32_t>(i)});
    std::sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) {
        if (a.ts != b.ts) return a.ts < b.ts;
        if (a.track != b.track) return a.track < b.track;
        return a.index < b.index;
    });
    std::uint32_t next_video = 0;
    for (auto& s : slots)
        if (s.track == 0) s.index = next_video++;
    return slots;
}

const std::vector<std::uint32_t>& sizes_of(const MovieTables& t, std::uint32_t track) {
    return track == 0 ? t.video.sizes : t.audio[track - 1].sizes;
}

// Chunk offsets of every sample when the media data starts at `first`.
std::vector<std::vector<std::uint64_t>> lay_out(const MovieTables& t, const std::vector<Slot>& slots, std::uint64_t first) {
    std::vector<std::vector<std::uint64_t>> offsets(1 + t.audio.size());
    offsets[0].resize(t.video.sizes.size());
    for (std::size_t k = 0; k < t.audio.size(); ++k) offsets[k + 1].resize(t.audio[k].sizes.size());
    std::uint64_t pos = first;
    for (const auto& s : slots) {
        offsets[s.track][s.index] = pos;
        pos += sizes_of(t, s.track)[s.index];
    }
    return offsets;
}

std::uint64_t largest(const std::vector<std::vector<std::uint64_t>>& offsets) {
    std::uint64_t m = 0;
    for (const auto& o : offsets)
        for (auto v : o) m = std::max(m, v);
    return m;
}

class BufferedFile {
public:
    explicit BufferedFile(platform::UniqueFd fd) : fd_(std::move(fd)) { buf_.reserve(kWriteBuffer); }

    Status write(std::span<const std::uint8_t> data) {
        if (buf_.size() + data.size() > kWriteBuffer) {
            if (auto ok = flush(); !ok) return ok;
            if (data.size() >= kWriteBuffer) return write_out(data.data(), data.size());
        }
        buf_.insert(buf_.end(), data.begin(), data.end());
        return {};
    }
    // Writes what is buffered and hands the rest of the file to the disk, so
    // that the caller's data sync starts with the tail already under way.
    Status finish() {
        if (auto ok = flush(); !ok) return ok;
        if (const auto range = writeback_.finish()) platform::start_writeback(fd_.get(), range->offset, range->length);
        return {};
    }

private:
    Status flush() {
        auto ok = write_out(buf_.data(), buf_.size());
        buf_.clear();
        return ok;
    }
    Status write_out(const std::uint8_t* p, std::size_t n) {
        if (auto ok = platform::write_all(fd_.get(), {p, n}); !ok) return ok;
        // What is written goes to the disk while the rest is muxed, so that
        // the caller's sync waits for the tail, not for the whole clip.
        if (const auto range = writeback_.written(n)) platform::start_writeback(fd_.get(), range->offset, range->length);
        return {};
    }

    platform::UniqueFd fd_;
    std::vector<std::uint8_t> buf_;
    WritebackSchedule writeback_{kWritebackStep};
};

// The sample as annexb_to_avcc would make it, written straight into the
// file buffer: the pictures are most of a clip's bytes, and an extra copy of
// each shows in the save time.
std::uint64_t avcc_size(ByteView annexb) {
    std::uint64_t n = 0;
    for (auto u : split_annexb(annexb))
        if (kept_in_avcc(u)) n += 4 + u.size();
    return n;
}

// How many bytes it wrote, so that the caller can check them against the
// size the movie header promised without scanning the picture again.
Result<std::uint64_t> write_avcc(BufferedFile& out, ByteView annexb) {
    std::uint64_t written = 0;
    for (auto u : split_annexb(annexb)) {
        if (!kept_in_avcc(u)) continue;
        const auto n = static_cast<std::uint32_t>(u.size());
        const std::uint8_t len[4] = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                     static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
        if (auto ok = out.write(len); !ok) return std::unexpected(ok.error());
        if (auto ok = out.write(u); !ok) return std::unexpected(ok.error());
        written += 4 + u.size();
    }
    return written;
}

void put_u32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

constexpr std::array<std::uint8_t, kFtypBytes> kFtyp = {
    0, 0, 0, 32, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0,
    'i', 's', 'o', 'm', 'i', 's', 'o', '2', 'a', 'v', 'c', '1', 'm', 'p', '4', '1'};

// The mdat box header: 8 bytes, or 16 with the 64-bit size.
std::span<const std::uint8_t> mdat_header(std::uint64_t sample_bytes, bool wide, std::array<std::uint8_t, 16>& b) {
    if (!wide) {
        put_u32(b.data(), static_cast<std::uint32_t>(sample_bytes + 8));
        put_u32(b.data() + 4, 0x6D646174);  // "mdat"
        return std::span(b).first(8);
    }
    const std::uint64_t size = sample_bytes + 16;
    put_u32(b.data(), 1);
    put_u32(b.data() + 4, 0x6D646174);
    put_u32(b.data() + 8, static_cast<std::uint32_t>(size >> 32));
    put_u32(b.data() + 12, static_cast<std::uint32_t>(size));
    return b;
}

}  // namespace

Result<Mp4Summary> write_mp4_limited(const std::filesystem::path& path, const ClipSource& clip, Mp4Limits limits) {
    const std::span<const RingEntry> video_in = clip.packets.video;
    const std::span<const std::vector<RingEntry>> audio = clip.packets.audio;
    const std::span<const std::uint8_t> sps = clip.streams.sps, pps = clip.streams.pps;
    const std::uint32_t width = clip.streams.width, height = clip.streams.height, sample_rate = clip.streams.sample_rate;
    if (video_in.empty()) return std::unexpected(std::string("keine Bilder im Puffer"));
    if (pps.empty() || sps.size() < 4) return std::unexpected(std::string("kein SPS/PPS vom Encoder"));

    // A picture stamped before the first one belongs to the previous group.
    const std::int64_t t0 = video_in.front().ts;
    std::vector<RingEntry> video;
    video.reserve(video_in.size());
    for (const auto& e : video_in)
        if (e.ts >= t0) video.push_back(e);

    MovieTables t{.sps = sps, .pps = pps, .width = width, .height = height, .sample_rate = sample_rate};
    if (!clip.reader) return std::unexpected(std::string("Puffer-Stück fehlt"));
    PacketReader& reader = *clip.reader;
    std::vector<std::uint8_t> raw;
    std::uint64_t sample_bytes = 0;
    t.video.sizes.reserve(video.size());
    const PacketReader::Use measure = [&](ByteView bytes) -> Status {
        const auto size = avcc_size(bytes);
        t.video.sizes.push_back(static_cast<std::uint32_t>(size));
        sample_bytes += size;
        return {};
    };
    for (const auto& e : video)
        if (auto measured = reader.visit(e, raw, measure); !measured) return std::unexpected(measured.error());
    fill_video_timing(video, t.video);

    std::uint32_t movie_ms = t.video.duration_ms;
    for (const auto& list : audio) {
        AudioTable a;
        a.sizes.reserve(list.size());
        for (const auto& e : list) {
            a.sizes.push_back(e.len);
            sample_bytes += e.len;
        }
        const std::uint64_t samples = std::uint64_t{list.size()} * kAudioFrameSamples;
        a.duration_ms = sample_rate ? clamp_u32(static_cast<std::int64_t>(samples * 1000 / sample_rate)) : 0;
        a.delay_ms = list.empty() ? 0 : clamp_u32((list.front().ts - t0) / 10000);
        movie_ms = std::max(movie_ms, a.duration_ms + a.delay_ms);
        t.audio.push_back(std::move(a));
    }
    t.movie_ms = movie_ms;

    const auto slots = interleave(video, audio);
    // Decide the offset width on the real layout: the narrow moov first, and
    // the wide form only when the last sample's offset or the mdat size does
    // not fit 32 bits. Wide offsets only grow the moov, so they always fit.
    auto placeholders = lay_out(t, slots, 0);
    std::uint64_t moov_size = write_moov(t, placeholders).size();
    std::uint64_t header = 8;
    auto offsets = lay_out(t, slots, kFtypBytes + moov_size + header);
    if (largest(offsets) >= limits.offset_limit || sample_bytes + header >= limits.offset_limit) {
        t.wide = true;
        moov_size = write_moov(t, placeholders).size();
        header = 16;
        offsets = lay_out(t, slots, kFtypBytes + moov_size + header);
    }
    const auto moov = write_moov(t, offsets);

    const std::uint64_t file_bytes = kFtypBytes + moov.size() + header + sample_bytes;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    BufferedFile out{platform::UniqueFd(fd)};
    // Reserving the whole clip first makes a full disk fail here rather than
    // after most of the clip is written, and spares the file system the
    // block-by-block allocation. File systems without it just go on.
    if (::fallocate(fd, 0, 0, static_cast<off_t>(file_bytes)) != 0 && (errno == ENOSPC || errno == EFBIG))
        return std::unexpected(os_error_text(errno));
    std::array<std::uint8_t, 16> mdat{};
    if (auto ok = out.write(kFtyp); !ok) return std::unexpected(ok.error());
    if (auto ok = out.write(moov); !ok) return std::unexpected(ok.error());
    if (auto ok = out.write(mdat_header(sample_bytes, t.wide, mdat)); !ok) return std::unexpected(ok.error());
    const Slot* slot = nullptr;
    const PacketReader::Use write_sample = [&](ByteView bytes) -> Status {
        if (slot->track != 0) return out.write(bytes);
        // The moov already promised this size; anything else shifts every
        // later sample, and the whole file is given up.
        const auto written = write_avcc(out, bytes);
        if (!written) return std::unexpected(written.error());
        if (*written != t.video.sizes[slot->index])
            return std::unexpected(fmt::format("Bild {} hat sich beim Schreiben geändert", slot->index + 1));
        return {};
    };
    for (const auto& s : slots) {
        slot = &s;
        const RingEntry& e = s.track == 0 ? video[s.index] : audio[s.track - 1][s.index];
        if (auto written = reader.visit(e, raw, write_sample); !written) return std::unexpected(written.error());
    }
    if (auto ok = out.finish(); !ok) return std::unexpected(ok.error());

    return Mp4Summary{
        .duration_s = static_cast<double>(t.video.media_duration) / kVideoTimescale,
        .frames = video.size(),
        .bytes = file_bytes,
    };
}

}  // namespace mp4

Result<Mp4Summary> write_mp4(const std::filesystem::path& path, const ClipSource& clip) {
    return mp4::write_mp4_limited(path, clip, {});
}

}  // namespace reelvane
