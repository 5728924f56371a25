#pragma once
// The replay buffer of one recording: the encoded packets of the last
// seconds, their bytes in 1-MiB memory blocks (RAM mode) or in chunk files
// (disk mode), and an index that a clip is selected from. A snapshot hands
// out the chosen packets with a reader that stays valid while the ring goes
// on: it shares the memory blocks it needs, or holds the chunk files open.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "base/errors.hpp"
#include "recorder/clip_select.hpp"
#include "recorder/clip_source.hpp"
#include "video/encoded_packet.hpp"

namespace reelvane {

inline constexpr std::size_t kRamBlockBytes = 1048576;
inline constexpr std::uint64_t kRamCapBytes = 838860800;  // 800 MiB
inline constexpr std::size_t kMaxSpareBlocks = 4;
inline constexpr std::size_t kChunkWriteBuffer = 262144;
inline constexpr std::int64_t kChunkSpan = 100000000;     // 10 s: a new chunk file starts on a keyframe after it

enum class RingStorage { ram, disk };

struct RingOptions {
    std::filesystem::path dir;       // created; chunk files live here
    std::uint32_t seconds = 0;       // how far back packets are kept
    std::uint64_t recording_id = 0;  // part of every chunk file name
    RingStorage storage = RingStorage::disk;
    std::uint64_t ram_cap = kRamCapBytes;
    // Where the selection notes a clip cut short by new parameter sets; empty: nowhere.
    std::filesystem::path log_path;
};

// What a ring holds now.
struct RingStats {
    std::size_t packets = 0;        // index entries
    std::size_t video_packets = 0;
    std::uint64_t bytes = 0;        // payload bytes of the indexed packets
    std::size_t blocks = 0;         // RAM: memory blocks in use
    std::size_t spare_blocks = 0;   // RAM: emptied blocks kept for reuse
    std::uint64_t released_blocks = 0;  // RAM: blocks let go since the start
};

// A clip chosen out of the ring, readable after the ring's lock is gone.
struct RingSnapshot {
    ClipSource clip;  // sps/pps from the ring; size and sample rate are the caller's
    bool ram_limit_hit = false;  // the RAM cap forced packets out at some time
};

class ReplayRing {
public:
    // Creates the folder, deletes leftover chunk files (any recording), and
    // returns an empty ring.
    static Result<ReplayRing> open(RingOptions options);

    ReplayRing(ReplayRing&&) noexcept;
    ReplayRing& operator=(ReplayRing&&) noexcept;
    ~ReplayRing();  // flushes the chunk writer; chunk files stay until close() or the next open

    // The end of a ring whose recording has stopped: the writer is closed and
    // the ring's own chunk files are deleted, so nothing of it is left on
    // disk; the index is emptied with them. Snapshots taken before keep
    // reading (they hold their files open).
    void close();

    // Stores one packet and drops what fell out of the window or the RAM cap.
    // Sound before the first picture is dropped.
    Status push(std::uint8_t track, const EncodedPacket& packet);

    // The packets of a clip of `seconds` ending at `end` (ring timeline,
    // clamped to the newest picture) or at the newest picture; its video list
    // is empty when the ring holds no keyframe. Disk mode flushes first.
    Result<RingSnapshot> snapshot(std::uint32_t seconds, std::optional<std::int64_t> end, ClipPart part = ClipPart::whole);

    // Whole seconds from the oldest picture to the newest picture's time stamp.
    std::uint64_t buffered_seconds() const;
    std::int64_t newest_video_ts() const;
    // Whether a picture shown at `ts` or later is in (its time stamp plus its
    // duration reach past `ts`).
    bool has_picture_at(std::int64_t ts) const;
    RingStats stats() const;
    const RingOptions& options() const;
    std::filesystem::path chunk_path(std::uint64_t index) const;

    struct State;  // the ring's own; defined where it is used

private:
    explicit ReplayRing(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

std::filesystem::path ring_chunk_path(const std::filesystem::path& dir, std::uint64_t recording_id, std::uint64_t index);

// Deletes the chunk files ("n_….pkt", any recording) directly in dir; other
// files, folders and links to elsewhere stay, and a file that cannot be
// deleted is skipped. An error only when dir cannot be listed (a missing
// folder is none).
Status remove_chunk_files(const std::filesystem::path& dir);

// A ring with the lock that every thread takes for its own call.
class SharedRing {
public:
    explicit SharedRing(ReplayRing ring);

    Status push(std::uint8_t track, const EncodedPacket& packet);
    // Pushes every packet on one track under one lock; the first failure.
    Status push_all(std::uint8_t track, std::span<const EncodedPacket> packets);
    Result<RingSnapshot> snapshot(std::uint32_t seconds, std::optional<std::int64_t> end, ClipPart part = ClipPart::whole);
    std::uint64_t buffered_seconds() const;
    RingStats stats() const;
    const RingOptions& options() const;
    // Waits until a picture shown at `ts` or later is in the ring, at most
    // until `deadline`; whether one is.
    bool wait_for_picture_at(std::int64_t ts, std::chrono::steady_clock::time_point deadline) const;
    // ReplayRing::close under the lock.
    void close();

private:
    friend Status push_packets_to_ring(SharedRing&, std::vector<EncodedPacket>&, std::uint64_t&);
    mutable std::mutex mutex_;
    mutable std::condition_variable pushed_;  // a picture came in
    ReplayRing ring_;
};

// Locks the ring once and pushes every packet as video; empties `packets`.
// Each packet's length is counted before its push; at the first failing push
// the rest is discarded and the error returned.
Status push_packets_to_ring(SharedRing& ring, std::vector<EncodedPacket>& packets, std::uint64_t& byte_counter);

}  // namespace reelvane
