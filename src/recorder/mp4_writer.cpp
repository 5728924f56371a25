#include "recorder/mp4_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <optional>
#include <ranges>
#include <string>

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
    // `at`: the file offset the writes start from.
    BufferedFile(platform::UniqueFd fd, std::uint64_t at) : fd_(std::move(fd)), at_(at), writeback_(kWritebackStep, at) {
        buf_.reserve(kWriteBuffer);
    }

    int fd() const { return fd_.get(); }

    Status write(std::span<const std::uint8_t> data) {
        if (buf_.size() + data.size() > kWriteBuffer) {
            if (auto ok = flush(); !ok) return ok;
            if (data.size() >= kWriteBuffer) return write_out(data.data(), data.size());
        }
        buf_.insert(buf_.end(), data.begin(), data.end());
        return {};
    }
    // Writes what is buffered and hands the rest to the disk, so that the
    // caller's data sync starts with the tail already under way.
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
        if (auto ok = platform::write_all_at(fd_.get(), {p, n}, at_); !ok) return ok;
        at_ += n;
        // What is written goes to the disk while the rest is muxed, so that
        // the caller's sync waits for the tail, not for the whole clip.
        if (const auto range = writeback_.written(n)) platform::start_writeback(fd_.get(), range->offset, range->length);
        return {};
    }

    platform::UniqueFd fd_;
    std::uint64_t at_;  // where the next write goes
    std::vector<std::uint8_t> buf_;
    WritebackSchedule writeback_;
};

// Where a picture's kept units lie in its packet. The pass that measures the
// pictures finds them, so that the pass that writes them need not scan the
// bytes again: the pictures are most of a clip's bytes, and each scan of
// them shows in the save time.
struct UnitSpan {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
};

class PictureUnits {
public:
    // The units of the next picture, whose packet is `packet`; its size
    // after conversion to length prefixes.
    std::uint64_t add(ByteView packet) {
        std::uint64_t avcc = 0;
        for (auto u : split_annexb(packet)) {
            if (!kept_in_avcc(u)) continue;
            units_.push_back({static_cast<std::uint32_t>(u.data() - packet.data()), static_cast<std::uint32_t>(u.size())});
            avcc += 4 + u.size();
        }
        packet_bytes_.push_back(packet.size());
        first_.push_back(units_.size());
        return avcc;
    }
    void start_at(std::size_t picture) { from_ = picture; }
    bool holds(std::size_t picture) const { return picture >= from_ && picture - from_ < packet_bytes_.size(); }
    std::size_t packet_bytes(std::size_t picture) const { return packet_bytes_[picture - from_]; }
    std::span<const UnitSpan> of(std::size_t picture) const {
        const std::size_t i = picture - from_;
        return std::span(units_).subspan(first_[i], first_[i + 1] - first_[i]);
    }

private:
    std::size_t from_ = 0;               // the first picture added
    std::vector<std::size_t> first_{0};  // picture i's units: units_[first_[i], first_[i + 1])
    std::vector<std::size_t> packet_bytes_;
    std::vector<UnitSpan> units_;
};

// Writes each unit behind its 4-byte length, straight into the file buffer
// (no sample is built on the side); how many bytes that made.
template <typename Units>
Result<std::uint64_t> write_length_prefixed(BufferedFile& out, const Units& units) {
    std::uint64_t written = 0;
    for (ByteView u : units) {
        const auto n = static_cast<std::uint32_t>(u.size());
        const std::uint8_t len[4] = {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                     static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
        if (auto ok = out.write(len); !ok) return std::unexpected(ok.error());
        if (auto ok = out.write(u); !ok) return std::unexpected(ok.error());
        written += 4 + u.size();
    }
    return written;
}

// Written pictures must keep the size the movie header promised; anything
// else shifts every later sample, and the whole file is given up.
std::string changed_picture(std::size_t picture) {
    return fmt::format("Bild {} hat sich beim Schreiben geändert", picture + 1);
}

// The picture as annexb_to_avcc would make it. How many bytes it wrote, so
// that the caller can check them against the size the movie header
// promised; a packet that is no longer as long as when it was measured
// fails before anything is written.
Result<std::uint64_t> write_avcc(BufferedFile& out, ByteView annexb, const PictureUnits& measured, std::size_t picture) {
    if (!measured.holds(picture)) {
        auto kept = split_annexb(annexb);
        std::erase_if(kept, [](ByteView u) { return !kept_in_avcc(u); });
        return write_length_prefixed(out, kept);
    }
    if (annexb.size() != measured.packet_bytes(picture)) return std::unexpected(changed_picture(picture));
    const auto units = measured.of(picture) | std::views::transform([&](const UnitSpan& u) {
                           return ByteView(annexb.subspan(u.offset, u.size));
                       });
    return write_length_prefixed(out, units);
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

// The clip as the file holds it: its pictures from the first one's time on,
// its sound tracks, the tables of the movie header and the order of the samples.
struct ClipPlan {
    std::vector<RingEntry> video;
    std::span<const std::vector<RingEntry>> audio;
    MovieTables tables;
    std::vector<Slot> slots;
    std::uint64_t sample_bytes = 0;
    PictureUnits measured;  // of the pictures whose sizes were measured
};

const RingEntry& entry_of(const ClipPlan& plan, const Slot& s) {
    return s.track == 0 ? plan.video[s.index] : plan.audio[s.track - 1][s.index];
}

// The checks that come before any file exists.
Status check_clip(const ClipSource& clip) {
    if (clip.packets.video.empty()) return std::unexpected(std::string("keine Bilder im Puffer"));
    if (clip.streams.pps.empty() || clip.streams.sps.size() < 4)
        return std::unexpected(std::string("kein SPS/PPS vom Encoder"));
    if (!clip.reader) return std::unexpected(std::string("Puffer-Stück fehlt"));
    return {};
}

// Everything but the picture sizes, which stay empty.
ClipPlan lay_clip(const ClipSource& clip) {
    ClipPlan plan;
    const std::span<const RingEntry> video_in = clip.packets.video;
    plan.audio = clip.packets.audio;
    // A picture stamped before the first one belongs to the previous group.
    const std::int64_t t0 = video_in.front().ts;
    plan.video.reserve(video_in.size());
    for (const auto& e : video_in)
        if (e.ts >= t0) plan.video.push_back(e);

    MovieTables& t = plan.tables;
    t = MovieTables{.sps = clip.streams.sps, .pps = clip.streams.pps, .width = clip.streams.width,
                    .height = clip.streams.height, .sample_rate = clip.streams.sample_rate};
    fill_video_timing(plan.video, t.video);
    const std::uint32_t sample_rate = t.sample_rate;
    std::uint32_t movie_ms = t.video.duration_ms;
    for (const auto& list : plan.audio) {
        AudioTable a;
        a.sizes.reserve(list.size());
        for (const auto& e : list) {
            a.sizes.push_back(e.len);
            plan.sample_bytes += e.len;
        }
        const std::uint64_t samples = std::uint64_t{list.size()} * kAudioFrameSamples;
        a.duration_ms = sample_rate ? clamp_u32(static_cast<std::int64_t>(samples * 1000 / sample_rate)) : 0;
        a.delay_ms = list.empty() ? 0 : clamp_u32((list.front().ts - t0) / 10000);
        movie_ms = std::max(movie_ms, a.duration_ms + a.delay_ms);
        t.audio.push_back(std::move(a));
    }
    t.movie_ms = movie_ms;
    plan.slots = interleave(plan.video, plan.audio);
    return plan;
}

// The sizes of the pictures after the `known` first ones are read through
// the reader; a read error ends it.
Status measure_pictures(ClipPlan& plan, std::span<const std::uint32_t> known, PacketReader& reader,
                        std::vector<std::uint8_t>& raw) {
    auto& sizes = plan.tables.video.sizes;
    sizes.assign(known.begin(), known.end());
    sizes.reserve(plan.video.size());
    for (auto n : known) plan.sample_bytes += n;
    plan.measured.start_at(known.size());
    const PacketReader::Use measure = [&](ByteView bytes) -> Status {
        const auto size = plan.measured.add(bytes);
        sizes.push_back(static_cast<std::uint32_t>(size));
        plan.sample_bytes += size;
        return {};
    };
    for (std::size_t i = known.size(); i < plan.video.size(); ++i)
        if (auto measured = reader.visit(plan.video[i], raw, measure); !measured) return measured;
    return {};
}

// Writes the samples of `slots` one after the other. A picture's size is
// checked against the table, or, with `sizes_out`, appended to it.
Status write_samples(BufferedFile& out, PacketReader& reader, const ClipPlan& plan, std::span<const Slot> slots,
                     std::vector<std::uint8_t>& raw, std::vector<std::uint32_t>* sizes_out) {
    const Slot* slot = nullptr;
    const PacketReader::Use write_sample = [&](ByteView bytes) -> Status {
        if (slot->track != 0) return out.write(bytes);
        const auto written = write_avcc(out, bytes, plan.measured, slot->index);
        if (!written) return std::unexpected(written.error());
        if (sizes_out) {
            sizes_out->push_back(static_cast<std::uint32_t>(*written));
            return {};
        }
        if (*written != plan.tables.video.sizes[slot->index]) return std::unexpected(changed_picture(slot->index));
        return {};
    };
    for (const auto& s : slots) {
        slot = &s;
        if (auto written = reader.visit(entry_of(plan, s), raw, write_sample); !written) return written;
    }
    return {};
}

// Reserving the whole clip first makes a full disk fail here rather than
// after most of the clip is written, and spares the file system the
// block-by-block allocation. File systems without it just go on.
Status reserve(int fd, std::uint64_t bytes) {
    if (::fallocate(fd, 0, 0, static_cast<off_t>(bytes)) != 0 && (errno == ENOSPC || errno == EFBIG))
        return std::unexpected(os_error_text(errno));
    return {};
}

// The file created (or truncated) with its expected size reserved.
Result<platform::UniqueFd> create_clip_file(const std::filesystem::path& path, std::uint64_t bytes) {
    platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd) return std::unexpected(os_error_text(errno));
    if (auto ok = reserve(fd.get(), bytes); !ok) return std::unexpected(ok.error());
    return fd;
}

Mp4Summary summary_of(const ClipPlan& plan, std::uint64_t file_bytes) {
    return Mp4Summary{
        .duration_s = static_cast<double>(plan.tables.video.media_duration) / kVideoTimescale,
        .frames = plan.video.size(),
        .bytes = file_bytes,
    };
}

std::uint64_t mdat_header_bytes(bool wide) { return wide ? 16 : 8; }

bool needs_wide(const ClipPlan& plan, const std::vector<std::vector<std::uint64_t>>& offsets, std::uint64_t limit) {
    return largest(offsets) >= limit || plan.sample_bytes + mdat_header_bytes(false) >= limit;
}

// Room for the movie header of a staged clip beyond the one of the packets
// in so far: each later packet adds at most 32 bytes to it (size, offset,
// time and sync entries), so this holds some 500 packets, about 2.5 s of
// 1080p60 with three sound tracks, or a quarter of the clip.
constexpr std::uint64_t kStagedRoomSlack = 16384;
constexpr std::uint64_t kFreeBoxHeader = 8;

}  // namespace

Result<Mp4Summary> write_mp4_limited(const std::filesystem::path& path, const ClipSource& clip, Mp4Limits limits) {
    if (auto ok = check_clip(clip); !ok) return std::unexpected(ok.error());
    PacketReader& reader = *clip.reader;
    std::vector<std::uint8_t> raw;
    ClipPlan plan = lay_clip(clip);
    if (auto ok = measure_pictures(plan, {}, reader, raw); !ok) return std::unexpected(ok.error());
    MovieTables& t = plan.tables;

    // Decide the offset width on the real layout: the narrow moov first, and
    // the wide form only when the last sample's offset or the mdat size does
    // not fit 32 bits. Wide offsets only grow the moov, so they always fit.
    auto placeholders = lay_out(t, plan.slots, 0);
    std::uint64_t moov_size = write_moov(t, placeholders).size();
    auto offsets = lay_out(t, plan.slots, kFtypBytes + moov_size + mdat_header_bytes(false));
    if (needs_wide(plan, offsets, limits.offset_limit)) {
        t.wide = true;
        moov_size = write_moov(t, placeholders).size();
        offsets = lay_out(t, plan.slots, kFtypBytes + moov_size + mdat_header_bytes(true));
    }
    const auto moov = write_moov(t, offsets);

    const std::uint64_t file_bytes = kFtypBytes + moov.size() + mdat_header_bytes(t.wide) + plan.sample_bytes;
    auto created = create_clip_file(path, file_bytes);
    if (!created) return std::unexpected(created.error());
    BufferedFile out{std::move(*created), 0};
    std::array<std::uint8_t, 16> mdat{};
    if (auto ok = out.write(kFtyp); !ok) return std::unexpected(ok.error());
    if (auto ok = out.write(moov); !ok) return std::unexpected(ok.error());
    if (auto ok = out.write(mdat_header(plan.sample_bytes, t.wide, mdat)); !ok) return std::unexpected(ok.error());
    if (auto ok = write_samples(out, reader, plan, plan.slots, raw, nullptr); !ok) return std::unexpected(ok.error());
    if (auto ok = out.finish(); !ok) return std::unexpected(ok.error());
    return summary_of(plan, file_bytes);
}

}  // namespace mp4

struct StagedMp4::State {
    std::filesystem::path path;
    mp4::Mp4Limits limits;
    std::optional<mp4::BufferedFile> out;
    std::uint64_t data_at = 0;  // the first sample: behind ftyp, the room and the mdat header
    std::uint64_t room = 0;     // for the moov and a free box
    bool wide = false;
    std::vector<mp4::Slot> slots;               // written, in file order
    std::vector<RingEntry> packets;             // the packet of each of them
    std::vector<std::uint32_t> picture_sizes;   // of the pictures written, in decode order
    bool rewritten = false;
};

StagedMp4::StagedMp4(std::unique_ptr<State> state) : s_(std::move(state)) {}
StagedMp4::StagedMp4(StagedMp4&&) noexcept = default;
StagedMp4& StagedMp4::operator=(StagedMp4&&) noexcept = default;
StagedMp4::~StagedMp4() = default;

bool StagedMp4::rewritten() const { return s_->rewritten; }

namespace mp4 {

Result<StagedMp4> stage_mp4_limited(const std::filesystem::path& path, const ClipSource& so_far, Mp4Limits limits) {
    if (auto ok = check_clip(so_far); !ok) return std::unexpected(ok.error());
    auto s = std::make_unique<StagedMp4::State>();
    s->path = path;
    s->limits = limits;
    ClipPlan plan = lay_clip(so_far);
    // The Annex-B lengths stand in for the picture sizes: the header's size
    // depends only on how many samples there are.
    plan.tables.video.sizes.reserve(plan.video.size());
    for (const auto& e : plan.video) {
        plan.tables.video.sizes.push_back(e.len);
        plan.sample_bytes += e.len;
    }
    // A packet that comes later lies after the newest one of its own track,
    // so what is in up to the oldest of the tracks' newest packets keeps its
    // place in the whole clip.
    std::int64_t cutoff = plan.video.front().ts;
    for (const auto& e : plan.video) cutoff = std::max(cutoff, e.ts);
    for (const auto& list : plan.audio) cutoff = std::min(cutoff, list.back().ts);
    const auto end = std::upper_bound(plan.slots.begin(), plan.slots.end(), cutoff,
                                      [](std::int64_t ts, const Slot& slot) { return ts < slot.ts; });
    const auto staged = std::span(plan.slots).first(static_cast<std::size_t>(end - plan.slots.begin()));

    const auto room_for = [&] {
        const std::uint64_t moov = write_moov(plan.tables, lay_out(plan.tables, plan.slots, 0)).size();
        return moov + std::max(kStagedRoomSlack, moov / 4);
    };
    s->room = room_for();
    // The clip grows by a fraction while it is finished: near the 32-bit
    // limit it takes the wide form at once.
    const std::uint64_t narrow_end = kFtypBytes + s->room + mdat_header_bytes(false) + plan.sample_bytes;
    s->wide = narrow_end + plan.sample_bytes / 4 >= limits.offset_limit;
    if (s->wide) {
        plan.tables.wide = true;
        s->room = room_for();
    }
    s->data_at = kFtypBytes + s->room + mdat_header_bytes(s->wide);

    auto created = create_clip_file(path, s->data_at + plan.sample_bytes);
    if (!created) return std::unexpected(created.error());
    s->out.emplace(std::move(*created), s->data_at);
    std::vector<std::uint8_t> raw;
    if (auto ok = write_samples(*s->out, *so_far.reader, plan, staged, raw, &s->picture_sizes); !ok)
        return std::unexpected(ok.error());
    if (auto ok = s->out->finish(); !ok) return std::unexpected(ok.error());
    s->slots.assign(staged.begin(), staged.end());
    s->packets.reserve(staged.size());
    for (const auto& slot : staged) s->packets.push_back(entry_of(plan, slot));
    return StagedMp4(std::move(s));
}

}  // namespace mp4

Result<StagedMp4> stage_mp4(const std::filesystem::path& path, const ClipSource& so_far) {
    return mp4::stage_mp4_limited(path, so_far, {});
}

Result<Mp4Summary> StagedMp4::finish(const ClipSource& whole) {
    using namespace mp4;
    State& s = *s_;
    if (auto ok = check_clip(whole); !ok) return std::unexpected(ok.error());
    const auto anew = [&] {
        s.rewritten = true;
        s.out.reset();
        return write_mp4_limited(s.path, whole, s.limits);
    };
    ClipPlan plan = lay_clip(whole);
    // The whole clip must go on from what is written: the same samples in
    // the same places.
    if (plan.slots.size() < s.slots.size()) return anew();
    for (std::size_t i = 0; i < s.slots.size(); ++i) {
        const Slot& a = plan.slots[i];
        const Slot& b = s.slots[i];
        if (a.track != b.track || a.index != b.index || !(entry_of(plan, a) == s.packets[i])) return anew();
    }
    std::vector<std::uint8_t> raw;
    if (auto ok = measure_pictures(plan, s.picture_sizes, *whole.reader, raw); !ok) return std::unexpected(ok.error());
    MovieTables& t = plan.tables;
    t.wide = s.wide;
    const auto offsets = lay_out(t, plan.slots, s.data_at);
    const auto moov = write_moov(t, offsets);
    // A narrow clip that outgrew 32 bits is written anew; a wide one keeps
    // its form, which every reader takes as well.
    if (moov.size() + kFreeBoxHeader > s.room || (!s.wide && needs_wide(plan, offsets, s.limits.offset_limit)))
        return anew();

    const std::uint64_t file_bytes = s.data_at + plan.sample_bytes;
    const int fd = s.out->fd();
    if (auto ok = reserve(fd, file_bytes); !ok) return std::unexpected(ok.error());
    const auto rest = std::span(plan.slots).subspan(s.slots.size());
    if (auto ok = write_samples(*s.out, *whole.reader, plan, rest, raw, nullptr); !ok) return std::unexpected(ok.error());
    if (auto ok = s.out->finish(); !ok) return std::unexpected(ok.error());

    // ftyp, moov, a free box over the rest of the room, the mdat header.
    std::vector<std::uint8_t> head(s.data_at, 0);
    std::copy(kFtyp.begin(), kFtyp.end(), head.begin());
    std::copy(moov.begin(), moov.end(), head.begin() + kFtypBytes);
    std::uint8_t* free_box = head.data() + kFtypBytes + moov.size();
    put_u32(free_box, static_cast<std::uint32_t>(s.room - moov.size()));
    put_u32(free_box + 4, 0x66726565);  // "free"
    std::array<std::uint8_t, 16> mdat{};
    const auto mdat_head = mdat_header(plan.sample_bytes, s.wide, mdat);
    std::copy(mdat_head.begin(), mdat_head.end(), head.begin() + static_cast<std::ptrdiff_t>(kFtypBytes + s.room));
    if (auto ok = platform::write_all_at(fd, head, 0); !ok) return std::unexpected(ok.error());
    platform::start_writeback(fd, 0, head.size());
    return summary_of(plan, file_bytes);
}

Result<Mp4Summary> write_mp4(const std::filesystem::path& path, const ClipSource& clip) {
    return mp4::write_mp4_limited(path, clip, {});
}

}  // namespace reelvane
