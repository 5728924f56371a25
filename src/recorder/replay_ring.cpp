/*
 * Keeps the recent encoded packets of a recording in memory blocks or chunk files, with one index
 * over both. A push stores the payload first, then adds the index entry that points to it, then
 * trims the front. An entry's position is a running byte number in RAM mode, and a chunk number
 * plus an offset in that file in disk mode. A snapshot pairs the chosen entries with a RingReader,
 * so their bytes can be read after the lock is gone. ReplayRing does not guard its index;
 * SharedRing adds the mutex and wakes threads that wait for a picture.
 */
#include "recorder/replay_ring.hpp"

#include <fcntl.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <system_error>

#include "base/log.hpp"
#include "recorder/clip_select.hpp"
#include "recorder/ring_internal.hpp"

namespace reelvane {

namespace fs = std::filesystem;

struct ReplayRing::State {
    RingOptions options;
    std::deque<RingEntry> entries;  // oldest first, push order
    ParameterSets params;           // newest pair seen on a video keyframe
    std::optional<RamBlocks> ram;   // RAM mode
    std::unique_ptr<ChunkWriter> writer;  // disk mode; absent until the first video packet
    std::uint64_t chunk_index = 0;
    std::uint64_t chunk_bytes = 0;
    std::int64_t chunk_start_ts = 0;
    std::int64_t duration = 0;      // keeping window, 100 ns
    // Next number to hand out. It runs ahead of chunk_index + 1 after a chunk could not be opened,
    // because a number is used up even then.
    std::uint64_t next_chunk = 0;
    // Files below this number were already given to delete_chunks; trim and close continue from
    // here.
    std::uint64_t first_live_chunk = 0;
    std::int64_t newest_video_ts = 0;
    std::int64_t newest_video_end = 0;  // the latest ts + duration of a picture
    bool ram_limit_hit = false;     // never cleared
    // Set after a chunk write failed: video waits for a keyframe, so the index
    // never holds pictures whose references were lost with the tail.
    bool awaiting_keyframe = false;
    // Running totals, adjusted with each add and pop, so that stats and has_picture_at need not
    // walk the index.
    std::uint64_t bytes = 0;        // payload of the entries
    std::size_t video_packets = 0;

    void add(const RingEntry& e) {
        entries.push_back(e);
        bytes += e.len;
        video_packets += e.track == 0;
    }
    void forget(const RingEntry& e) {
        bytes -= e.len;
        video_packets -= e.track == 0;
    }
    // forget comes first because the pop destroys the entry that it reads.
    void pop_front() {
        forget(entries.front());
        entries.pop_front();
    }
    void pop_back() {
        forget(entries.back());
        entries.pop_back();
    }
};

ReplayRing::ReplayRing(std::unique_ptr<State> state) : s_(std::move(state)) {}
// Defaulted here and not in the header, because unique_ptr can destroy a State only where the type
// is complete.
ReplayRing::~ReplayRing() = default;
// The source is left without a State, so it may only be destroyed or assigned to afterwards.
ReplayRing::ReplayRing(ReplayRing&&) noexcept = default;
ReplayRing& ReplayRing::operator=(ReplayRing&&) noexcept = default;

namespace {

using State = ReplayRing::State;

// The shortest match is "n_.pkt" with six characters. The middle part is not checked, so
// "n_abc.pkt" counts as a chunk file too.
bool is_chunk_file_name(const std::string& name) {
    return name.size() >= 6 && name.starts_with("n_") && name.ends_with(".pkt");
}

// push copies the keyframe flag for any track, so the track has to be tested as well.
bool is_video_keyframe(const RingEntry& e) { return e.track == 0 && e.keyframe != 0; }

// Marks the block broken when the copy into it is left by an exception, so
// that no reader trusts its half-written bytes.
struct BrokenOnUnwind {
    RamBlock& block;
    // Compared as a count, not as a yes or no: the guard may be created while another exception is
    // already unwinding, and that one must not mark the block.
    int exceptions = std::uncaught_exceptions();
    ~BrokenOnUnwind() {
        if (std::uncaught_exceptions() > exceptions) block.broken = true;
    }
};

// Fills the last block to the brim before adding another, which keeps byte p in block p /
// kRamBlockBytes. With 1048570 bytes in the last block, a packet of 10 bytes puts 6 there and 4
// into the next.
Status ram_append(RamBlocks& ram, std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        RamBlockPtr block;
        if (!ram.blocks.empty()) {
            // This read lock must end with its scope: the write lock below is taken on the same
            // mutex, and one thread may not hold both.
            std::shared_lock lock(ram.blocks.back()->lock);
            if (ram.blocks.back()->len < kRamBlockBytes) block = ram.blocks.back();
        }
        if (!block) {
            if (!ram.spare.empty()) {
                block = std::move(ram.spare.back());
                ram.spare.pop_back();
            } else {
                block = std::make_shared<RamBlock>();
            }
            ram.blocks.push_back(block);
        }
        std::unique_lock lock(block->lock);
        if (block->broken) return std::unexpected(std::string(kBlockLockBroken));
        // Declared after the lock and so destroyed before it, which means the broken flag is set
        // while the block is still write-locked.
        BrokenOnUnwind guard{*block};
        const std::size_t n = std::min(data.size() - done, kRamBlockBytes - block->len);
        std::memcpy(block->bytes.get() + block->len, data.data() + done, n);
        block->len += n;
        ram.total_written += n;
        done += n;
    }
    return {};
}

// Drops the front blocks that end at or before byte position p. The last block
// stays. A block that a snapshot still shares is let go, never reused.
void release_blocks_before(RamBlocks& ram, std::uint64_t p) {
    // With first_block 3 and p at 5 MiB, blocks 3 and 4 end at 4 and 5 MiB and both go; block 5
    // becomes the front. first_block has to move with each pop, or positions would map to the
    // wrong block.
    while (ram.blocks.size() > 1 && (ram.first_block + 1) * kRamBlockBytes <= p) {
        RamBlockPtr block = std::move(ram.blocks.front());
        ram.blocks.pop_front();
        ++ram.first_block;
        // Only this function and a snapshot copy block references, both
        // under the ring's lock, so a count of 1 cannot grow behind our back.
        if (ram.spare.size() < kMaxSpareBlocks && block.use_count() == 1) {
            {
                std::unique_lock lock(block->lock);
                block->len = 0;
            }
            // A broken block is freed instead of kept, since ram_append refuses to write into one.
            if (!block->broken) ram.spare.push_back(std::move(block));
        }
    }
}

fs::path chunk_path_of(const State& s, std::uint64_t index) {
    return ring_chunk_path(s.options.dir, s.options.recording_id, index);
}

// Covers from up to but not including to. Errors are ignored, so a missing file does not stop the
// rest. A snapshot with the file open can still read it after the name is gone.
void delete_chunks(const State& s, std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t n = from; n < to; ++n) {
        std::error_code ec;
        fs::remove(chunk_path_of(s, n), ec);
    }
}

// Applies the RAM cap first and the time window second, then frees the storage in front of the
// oldest entry left.
void trim(State& s) {
    auto& entries = s.entries;
    if (s.ram && entries.size() >= 2) {
        auto& ram = *s.ram;
        bool dropped = false;
        // The difference is the number of bytes from the oldest entry to the write position. The
        // newest entry stays even if it alone exceeds the cap.
        while (entries.size() > 1 && ram.total_written - entries.front().offset > ram.cap) {
            s.pop_front();
            dropped = true;
        }
        if (dropped) {
            // A cut by bytes can land between keyframes, so the loop below goes on until a video
            // keyframe is at the front, or just one entry is left.
            s.ram_limit_hit = true;
            while (entries.size() > 1 && !is_video_keyframe(entries.front())) s.pop_front();
            release_blocks_before(ram, entries.front().offset);
        }
    }
    if (entries.empty()) return;
    // The window follows picture time; sound never moves it. With 30 s kept and the newest picture
    // at 45 s, entries before 15 s go and one at exactly 15 s stays.
    const std::int64_t limit = s.newest_video_ts - s.duration;
    bool dropped = false;
    while (!entries.empty() && entries.front().ts < limit) {
        s.pop_front();
        dropped = true;
    }
    if (!dropped || entries.empty()) return;
    if (s.ram) {
        release_blocks_before(*s.ram, entries.front().offset);
    } else {
        // A chunk file goes as a whole, once the oldest entry lies in a later one: with
        // first_live_chunk 5 and the front entry in chunk 7, files 5 and 6 are deleted.
        const std::uint64_t front_chunk = entries.front().chunk;
        delete_chunks(s, s.first_live_chunk, front_chunk);
        s.first_live_chunk = std::max(s.first_live_chunk, front_chunk);
    }
}

// After a chunk write failed, the file holds only the writer's durable
// prefix: entries whose bytes lie past it would read garbage or the next
// packet, so they go with the writer.
void drop_failed_writer(State& s) {
    // Read before the reset, which destroys the writer. If 1000 bytes reached the file, an entry
    // at offset 900 with 200 bytes is dropped, and one that ends at 1000 stays.
    const std::uint64_t durable = s.writer ? s.writer->durable() : 0;
    s.writer.reset();
    while (!s.entries.empty()) {
        const RingEntry& back = s.entries.back();
        if (back.chunk != s.chunk_index || back.offset + back.len <= durable) break;
        s.pop_back();
    }
    s.awaiting_keyframe = true;
}

// Creates the new file before letting go of the old writer. On either failure the ring is left
// without a writer, and entries whose bytes reached the old file stay usable.
Status open_chunk(State& s, std::int64_t ts) {
    const std::uint64_t n = s.next_chunk++;
    auto created = ChunkWriter::create(chunk_path_of(s, n));
    if (!created) {
        if (s.writer) {
            if (auto ok = s.writer->flush(); !ok) drop_failed_writer(s);
            s.writer.reset();
        }
        return std::unexpected(created.error());
    }
    if (s.writer) {
        // The old chunk must be complete on file before its writer is replaced, since its entries
        // stay in the index. If this fails, chunk_index still names the old chunk, which
        // drop_failed_writer relies on.
        if (auto ok = s.writer->flush(); !ok) {
            drop_failed_writer(s);
            return ok;
        }
    }
    s.writer = std::move(*created);
    s.chunk_index = n;
    s.chunk_bytes = 0;
    s.chunk_start_ts = ts;
    return {};
}

}  // namespace

// Index 12 of recording 7 gives "n_7_00012.pkt"; five digits are a minimum, not a limit.
// RingReader builds its names here too, so writer and reader agree.
fs::path ring_chunk_path(const fs::path& dir, std::uint64_t recording_id, std::uint64_t index) {
    return dir / fmt::format("n_{}_{:05}.pkt", recording_id, index);
}

Status remove_chunk_files(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec == std::errc::no_such_file_or_directory) return {};
    if (ec) return std::unexpected(os_error_text(ec));
    // A failed increment turns the iterator into the end iterator, so the loop stops and the check
    // after it reports the error.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (!is_chunk_file_name(it->path().filename().string())) continue;
        // Only plain files: a folder or a link of that name is not ours.
        std::error_code type_ec;
        if (!fs::is_regular_file(it->symlink_status(type_ec))) continue;
        std::error_code rm;
        fs::remove(it->path(), rm);
    }
    if (ec) return std::unexpected(os_error_text(ec));
    return {};
}

Result<ReplayRing> ReplayRing::open(RingOptions options) {
    const fs::path& dir = options.dir;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(os_error_text(ec));
    if (auto removed = remove_chunk_files(dir); !removed) return std::unexpected(removed.error());
    auto s = std::make_unique<State>();
    s->duration = static_cast<std::int64_t>(options.seconds) * kTicksPerSecond;
    if (options.storage == RingStorage::ram) {
        s->ram.emplace();
        s->ram->cap = options.ram_cap;
    }
    // Moved last: dir refers into options, and the fields read above would be gone.
    s->options = std::move(options);
    return ReplayRing(std::move(s));
}

// Order matters: the keyframe wait and the parameter sets come first, then the bytes, then the
// index entry. A failed write returns before add, so the index never points at bytes that were not
// accepted.
Status ReplayRing::push(std::uint8_t track, const EncodedPacket& packet) {
    State& s = *s_;
    const bool video = track == 0;
    if (!video) {
        // After a failed chunk write there is no writer, so sound is dropped too until a video
        // packet opens the next chunk.
        if (s.ram ? s.entries.empty() : !s.writer) return {};
    } else {
        if (s.awaiting_keyframe) {
            if (!packet.keyframe) return {};
            s.awaiting_keyframe = false;
        }
        s.newest_video_ts = std::max(s.newest_video_ts, packet.ts);
        // A picture without a duration counts as one tick long, so has_picture_at finds it at its
        // own time stamp: ts 500 ends at 501.
        s.newest_video_end = std::max(s.newest_video_end, packet.ts + std::max<std::int64_t>(packet.duration, 1));
        if (packet.keyframe) s.params.note_keyframe(packet);
    }
    RingEntry entry{
        .ts = packet.ts,
        .duration = packet.duration,
        .len = static_cast<std::uint32_t>(packet.data.size()),
        .track = track,
        .keyframe = static_cast<std::uint8_t>(packet.keyframe ? 1 : 0),
    };
    if (s.ram) {
        // Must be taken before ram_append, which advances total_written.
        entry.offset = s.ram->total_written;
        if (auto ok = ram_append(*s.ram, packet.data); !ok) return ok;
    } else {
        // A chunk that began at 0 s keeps a keyframe at 9.9 s, while one at 10 s opens the next
        // file.
        if (video && (!s.writer || (packet.keyframe && packet.ts - s.chunk_start_ts >= kChunkSpan))) {
            if (auto ok = open_chunk(s, packet.ts); !ok) {
                // The wait may have been ended by this very keyframe. As it was not stored, the
                // pictures that build on it must be refused as well.
                if (!s.writer) s.awaiting_keyframe = true;
                return ok;
            }
        }
        if (auto ok = s.writer->append(packet.data); !ok) {
            drop_failed_writer(s);
            return ok;
        }
        entry.chunk = s.chunk_index;
        entry.offset = s.chunk_bytes;
        s.chunk_bytes += entry.len;
    }
    s.add(entry);
    trim(s);
    return {};
}

Result<RingSnapshot> ReplayRing::snapshot(std::uint32_t seconds, std::optional<std::int64_t> end, ClipPart part) {
    State& s = *s_;
    // The reader uses its own file descriptors and cannot see bytes still in the writer's buffer.
    if (s.writer) {
        if (auto ok = s.writer->flush(); !ok) {
            drop_failed_writer(s);
            return std::unexpected(ok.error());
        }
    }
    SelectedClip selected = select_clip(s.entries, s.newest_video_ts, s.params, seconds, end, part);
    if (part == ClipPart::whole && selected.shortened_to_s && !s.options.log_path.empty())
        recorder_log(s.options.log_path,
                     fmt::format("Clip kürzer als eingestellt ({:.1f} von {} s): SPS/PPS haben sich im Puffer geändert",
                                 *selected.shortened_to_s, seconds));

    RingSnapshot out;
    out.ram_limit_hit = s.ram_limit_hit;
    out.clip.packets = std::move(selected.packets);
    out.clip.streams.sps = s.params.sps;
    out.clip.streams.pps = s.params.pps;
    // Copying the pointers raises their use counts, which keeps release_blocks_before from
    // emptying and reusing these blocks.
    if (s.ram) {
        out.clip.reader = std::make_unique<RingReader>(std::vector<RamBlockPtr>(s.ram->blocks.begin(), s.ram->blocks.end()),
                                                       s.ram->first_block);
    } else {
        std::vector<std::pair<std::uint64_t, platform::UniqueFd>> chunks;
        if (s.writer || !s.entries.empty()) {
            // Ascending order is required by the binary search in RingReader::chunk_fd. A number
            // without a file is skipped here.
            for (std::uint64_t n = s.first_live_chunk; n <= s.chunk_index; ++n) {
                const int fd = ::open(chunk_path_of(s, n).c_str(), O_RDONLY | O_CLOEXEC);
                if (fd >= 0) chunks.emplace_back(n, platform::UniqueFd(fd));
            }
        }
        out.clip.reader = std::make_unique<RingReader>(s.options.dir, s.options.recording_id, std::move(chunks));
    }
    return out;
}

std::uint64_t ReplayRing::buffered_seconds() const {
    const State& s = *s_;
    const auto it = std::find_if(s.entries.begin(), s.entries.end(), [](const RingEntry& e) { return e.track == 0; });
    if (it == s.entries.end()) return 0;
    // From a first picture at 2 s to the newest at 12.9 s the result is 10; the newest picture's
    // own duration is not counted.
    const std::int64_t span = std::max<std::int64_t>(0, s.newest_video_ts - it->ts);
    return static_cast<std::uint64_t>(span / kTicksPerSecond);
}

std::int64_t ReplayRing::newest_video_ts() const { return s_->newest_video_ts; }

// A picture at 1000 with duration 333 covers 1332 but not 1333. The count is needed because
// newest_video_end never goes back when pictures are dropped.
bool ReplayRing::has_picture_at(std::int64_t ts) const { return s_->video_packets > 0 && s_->newest_video_end > ts; }

RingStats ReplayRing::stats() const {
    const State& s = *s_;
    RingStats st;
    st.packets = s.entries.size();
    st.video_packets = s.video_packets;
    st.bytes = s.bytes;
    if (s.ram) {
        st.blocks = s.ram->blocks.size();
        st.spare_blocks = s.ram->spare.size();
        st.released_blocks = s.ram->first_block;
    }
    return st;
}

void ReplayRing::close() {
    State& s = *s_;
    s.writer.reset();
    s.entries.clear();
    // Runs up to next_chunk, not chunk_index, to catch a file that was created but never taken
    // into use. The writer is already closed by now, so its last flush cannot come after the
    // deletion.
    delete_chunks(s, s.first_live_chunk, s.next_chunk);
    s.first_live_chunk = s.next_chunk;
}

const RingOptions& ReplayRing::options() const { return s_->options; }

fs::path ReplayRing::chunk_path(std::uint64_t index) const { return chunk_path_of(*s_, index); }

// ---- shared ----

SharedRing::SharedRing(ReplayRing ring) : ring_(std::move(ring)) {}

Status SharedRing::push(std::uint8_t track, const EncodedPacket& packet) {
    return push_all(track, std::span(&packet, 1));
}

// Goes on after a failure, so later packets still get their chance, unlike push_packets_to_ring.
Status SharedRing::push_all(std::uint8_t track, std::span<const EncodedPacket> packets) {
    Status result;
    {
        std::lock_guard lock(mutex_);
        for (const auto& p : packets)
            if (auto ok = ring_.push(track, p); !ok && result) result = std::move(ok);
    }
    // Sound cannot make has_picture_at true, so it wakes nobody. The mutex is already free here,
    // so a woken thread can take it at once.
    if (track == 0) pushed_.notify_all();
    return result;
}

Result<RingSnapshot> SharedRing::snapshot(std::uint32_t seconds, std::optional<std::int64_t> end, ClipPart part) {
    std::lock_guard lock(mutex_);
    return ring_.snapshot(seconds, end, part);
}

std::uint64_t SharedRing::buffered_seconds() const {
    std::lock_guard lock(mutex_);
    return ring_.buffered_seconds();
}

RingStats SharedRing::stats() const {
    std::lock_guard lock(mutex_);
    return ring_.stats();
}

// Needs no lock, since the options do not change after open.
const RingOptions& SharedRing::options() const { return ring_.options(); }

void SharedRing::close() {
    std::lock_guard lock(mutex_);
    ring_.close();
}

// The mutex is released while waiting, so pushes can come in. With a deadline already past, the
// condition is still tested and its result returned.
bool SharedRing::wait_for_picture_at(std::int64_t ts, std::chrono::steady_clock::time_point deadline) const {
    std::unique_lock lock(mutex_);
    return pushed_.wait_until(lock, deadline, [&] { return ring_.has_picture_at(ts); });
}

Status push_packets_to_ring(SharedRing& shared, std::vector<EncodedPacket>& packets, std::uint64_t& byte_counter) {
    Status result;
    {
        std::lock_guard lock(shared.mutex_);
        for (const auto& p : packets) {
            // With packets of 100, 200 and 300 bytes and a failure at the second, the counter
            // grows by 300 and the third is neither counted nor pushed.
            byte_counter += p.data.size();
            if (result = shared.ring_.push(0, p); !result) break;
        }
    }
    packets.clear();
    shared.pushed_.notify_all();
    return result;
}

}  // namespace reelvane
