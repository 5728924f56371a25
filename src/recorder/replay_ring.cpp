#include "recorder/replay_ring.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <system_error>

#include "base/log.hpp"
#include "recorder/ring_internal.hpp"
#include "video/h264.hpp"

namespace reelvane {

namespace fs = std::filesystem;

ReplayRing::ReplayRing() = default;
ReplayRing::~ReplayRing() = default;
ReplayRing::ReplayRing(ReplayRing&&) noexcept = default;
ReplayRing& ReplayRing::operator=(ReplayRing&&) noexcept = default;

namespace {

bool is_chunk_file_name(const std::string& name) {
    return name.size() >= 6 && name.starts_with("n_") && name.ends_with(".pkt");
}

bool is_video_keyframe(const RingEntry& e) { return e.track == 0 && e.keyframe != 0; }

// Marks the block broken when the copy into it is left by an exception, so
// that no reader trusts its half-written bytes.
struct BrokenOnUnwind {
    RamBlock& block;
    int exceptions = std::uncaught_exceptions();
    ~BrokenOnUnwind() {
        if (std::uncaught_exceptions() > exceptions) block.broken = true;
    }
};

Status ram_append(RamBlocks& ram, std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
        RamBlockPtr block;
        if (!ram.blocks.empty()) {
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
    while (ram.blocks.size() > 1 && (ram.first_block + 1) * kRamBlockBytes <= p) {
        RamBlockPtr block = std::move(ram.blocks.front());
        ram.blocks.pop_front();
        ++ram.first_block;
        // Only this function and ring_snapshot copy block references, both
        // under the ring's lock, so a count of 1 cannot grow behind our back.
        if (ram.spare.size() < kMaxSpareBlocks && block.use_count() == 1) {
            {
                std::unique_lock lock(block->lock);
                block->len = 0;
            }
            if (!block->broken) ram.spare.push_back(std::move(block));
        }
    }
}

void delete_chunks(ReplayRing& ring, std::uint64_t from, std::uint64_t to) {
    for (std::uint64_t n = from; n < to; ++n) {
        std::error_code ec;
        fs::remove(ring_chunk_path(ring, n), ec);
    }
}

void trim(ReplayRing& ring) {
    auto& entries = ring.entries;
    if (ring.ram && entries.size() >= 2) {
        auto& ram = *ring.ram;
        bool dropped = false;
        while (entries.size() > 1 && ram.total_written - entries.front().offset > ram.cap) {
            entries.pop_front();
            dropped = true;
        }
        if (dropped) {
            ring.ram_limit_hit = true;
            while (entries.size() > 1 && !is_video_keyframe(entries.front())) entries.pop_front();
            release_blocks_before(ram, entries.front().offset);
        }
    }
    if (entries.empty()) return;
    const std::int64_t limit = ring.newest_video_ts - ring.duration;
    bool dropped = false;
    while (!entries.empty() && entries.front().ts < limit) {
        entries.pop_front();
        dropped = true;
    }
    if (!dropped || entries.empty()) return;
    if (ring.ram) {
        release_blocks_before(*ring.ram, entries.front().offset);
    } else {
        const std::uint64_t front_chunk = entries.front().chunk;
        delete_chunks(ring, ring.first_live_chunk, front_chunk);
        ring.first_live_chunk = std::max(ring.first_live_chunk, front_chunk);
    }
}

// After a chunk write failed, the file holds only the writer's durable
// prefix: entries whose bytes lie past it would read garbage or the next
// packet, so they go with the writer.
void drop_failed_writer(ReplayRing& ring) {
    const std::uint64_t durable = ring.writer ? ring.writer->durable() : 0;
    ring.writer.reset();
    while (!ring.entries.empty()) {
        const RingEntry& back = ring.entries.back();
        if (back.chunk != ring.chunk_index || back.offset + back.len <= durable) break;
        ring.entries.pop_back();
    }
    ring.awaiting_keyframe = true;
}

Status open_chunk(ReplayRing& ring, std::int64_t ts) {
    const std::uint64_t n = ring.next_chunk++;
    auto created = ChunkWriter::create(ring_chunk_path(ring, n));
    if (!created) {
        if (ring.writer) {
            if (auto ok = ring.writer->flush(); !ok) drop_failed_writer(ring);
            ring.writer.reset();
        }
        return std::unexpected(created.error());
    }
    if (ring.writer) {
        if (auto ok = ring.writer->flush(); !ok) {
            drop_failed_writer(ring);
            return ok;
        }
    }
    ring.writer = std::move(*created);
    ring.chunk_index = n;
    ring.chunk_bytes = 0;
    ring.chunk_start_ts = ts;
    return {};
}

void note_parameter_sets(ReplayRing& ring, const EncodedPacket& packet) {
    auto found = extract_sps_pps(packet.data);
    if (!found) return;
    if (found->first != ring.sps || found->second != ring.pps) ring.params_since_ts = packet.ts;
    ring.sps = std::move(found->first);
    ring.pps = std::move(found->second);
}

}  // namespace

fs::path ring_chunk_path(const fs::path& dir, std::uint64_t recording_id, std::uint64_t index) {
    return dir / fmt::format("n_{}_{:05}.pkt", recording_id, index);
}

fs::path ring_chunk_path(const ReplayRing& ring, std::uint64_t index) {
    return ring_chunk_path(ring.dir, ring.recording_id, index);
}

Status remove_chunk_files(const fs::path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec == std::errc::no_such_file_or_directory) return {};
    if (ec) return std::unexpected(os_error_text(ec));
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

void ring_close(ReplayRing& ring) {
    ring.writer.reset();
    ring.entries.clear();
    delete_chunks(ring, ring.first_live_chunk, ring.next_chunk);
    ring.first_live_chunk = ring.next_chunk;
}

Result<ReplayRing> ring_open(const fs::path& dir, std::uint32_t seconds, std::uint64_t recording_id) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(os_error_text(ec));
    if (auto removed = remove_chunk_files(dir); !removed) return std::unexpected(removed.error());
    ReplayRing ring;
    ring.dir = dir;
    ring.recording_id = recording_id;
    ring.duration = static_cast<std::int64_t>(seconds) * kTicksPerSecond;
    return ring;
}

Status ring_push(ReplayRing& ring, std::uint8_t track, const EncodedPacket& packet) {
    const bool video = track == 0;
    if (!video) {
        if (ring.ram ? ring.entries.empty() : !ring.writer) return {};
    } else {
        if (ring.awaiting_keyframe) {
            if (!packet.keyframe) return {};
            ring.awaiting_keyframe = false;
        }
        ring.newest_video_ts = std::max(ring.newest_video_ts, packet.ts);
        if (packet.keyframe) note_parameter_sets(ring, packet);
    }
    RingEntry entry{
        .ts = packet.ts,
        .duration = packet.duration,
        .len = static_cast<std::uint32_t>(packet.data.size()),
        .track = track,
        .keyframe = static_cast<std::uint8_t>(packet.keyframe ? 1 : 0),
    };
    if (ring.ram) {
        entry.offset = ring.ram->total_written;
        if (auto ok = ram_append(*ring.ram, packet.data); !ok) return ok;
    } else {
        if (video && (!ring.writer || (packet.keyframe && packet.ts - ring.chunk_start_ts >= kChunkSpan))) {
            if (auto ok = open_chunk(ring, packet.ts); !ok) {
                if (!ring.writer) ring.awaiting_keyframe = true;
                return ok;
            }
        }
        if (auto ok = ring.writer->append(packet.data); !ok) {
            drop_failed_writer(ring);
            return ok;
        }
        entry.chunk = ring.chunk_index;
        entry.offset = ring.chunk_bytes;
        ring.chunk_bytes += entry.len;
    }
    ring.entries.push_back(entry);
    trim(ring);
    return {};
}

std::uint64_t ring_buffered_seconds(const ReplayRing& ring) {
    const auto it = std::find_if(ring.entries.begin(), ring.entries.end(), [](const RingEntry& e) { return e.track == 0; });
    if (it == ring.entries.end()) return 0;
    const std::int64_t span = std::max<std::int64_t>(0, ring.newest_video_ts - it->ts);
    return static_cast<std::uint64_t>(span / kTicksPerSecond);
}

Result<ClipSelection> ring_select_clip(ReplayRing& ring, std::uint32_t seconds, std::optional<std::int64_t> end_ts) {
    if (ring.writer) {
        if (auto ok = ring.writer->flush(); !ok) {
            drop_failed_writer(ring);
            return std::unexpected(ok.error());
        }
    }
    const std::int64_t end = end_ts ? std::min(*end_ts, ring.newest_video_ts) : ring.newest_video_ts;
    const std::int64_t start = end - static_cast<std::int64_t>(seconds) * kTicksPerSecond;
    const auto& entries = ring.entries;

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
    ClipSelection sel;
    if (!key) return sel;

    if (ring.params_since_ts && *key < *ring.params_since_ts) {
        // Older pictures were coded against parameter sets the clip cannot carry.
        std::optional<std::int64_t> later;
        for (const auto& e : entries)
            if (is_video_keyframe(e) && e.ts >= *ring.params_since_ts) {
                later = e.ts;
                break;
            }
        if (!later) return sel;
        key = later;
        if (!ring.log_path.empty())
            recorder_log(ring.log_path,
                         fmt::format("Clip kürzer als eingestellt ({:.1f} von {} s): SPS/PPS haben sich im Puffer geändert",
                                     static_cast<double>(std::max<std::int64_t>(0, end - *key)) / kTicksPerSecond, seconds));
    }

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

    for (std::uint8_t track = 1; track <= 3; ++track) {
        std::vector<RingEntry> list;
        for (const auto& e : entries)
            if (e.track == track && e.ts >= *key && e.ts <= end) list.push_back(e);
        if (!list.empty()) sel.audio.push_back(std::move(list));
    }
    return sel;
}

Status push_packets_to_ring(SharedRing& shared, std::vector<EncodedPacket>& packets, std::uint64_t& byte_counter) {
    std::lock_guard lock(shared.mutex);
    Status result;
    for (const auto& p : packets) {
        byte_counter += p.data.size();
        if (result = ring_push(shared.ring, 0, p); !result) break;
    }
    packets.clear();
    return result;
}

}  // namespace reelvane
