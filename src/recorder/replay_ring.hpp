#pragma once
// The replay buffer of one recording: the encoded packets of the last
// seconds, their bytes in 1-MiB memory blocks (RAM mode) or in chunk files
// (disk mode), and an index that a clip is selected from. One lock guards a
// ring (SharedRing); readers take a snapshot (ring_reader.hpp) and read
// outside that lock.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/errors.hpp"
#include "video/encoded_packet.hpp"

namespace reelvane {

// Index record of one stored packet; also the sample record of the MP4 writer.
struct RingEntry {
    std::int64_t ts = 0;        // 100 ns
    std::int64_t duration = 0;  // 100 ns
    std::uint64_t chunk = 0;    // disk: chunk file number; RAM: 0
    std::uint64_t offset = 0;   // disk: offset in the chunk file; RAM: running byte position
    std::uint32_t len = 0;
    std::uint8_t track = 0;     // 0 video, 1..3 sound
    std::uint8_t keyframe = 0;
};
static_assert(sizeof(RingEntry) == 40, "the index entry is 40 bytes: it is held per packet");

inline constexpr std::size_t kRamBlockBytes = 1048576;
inline constexpr std::uint64_t kRamCapBytes = 838860800;  // 800 MiB
inline constexpr std::size_t kMaxSpareBlocks = 4;
inline constexpr std::size_t kChunkWriteBuffer = 262144;
inline constexpr std::int64_t kChunkSpan = 100000000;     // 10 s: a new chunk file starts on a keyframe after it
inline constexpr std::int64_t kTicksPerSecond = 10000000;

struct RamBlock;  // ring_internal.hpp
using RamBlockPtr = std::shared_ptr<RamBlock>;

struct RamBlocks {
    std::deque<RamBlockPtr> blocks;  // all full but the last; shared with snapshots
    std::vector<RamBlockPtr> spare;  // emptied blocks for reuse, newest last
    std::uint64_t first_block = 0;   // running number of blocks.front()
    std::uint64_t total_written = 0; // byte p lives in block p / kRamBlockBytes
    std::uint64_t cap = kRamCapBytes;
};

class ChunkWriter;  // ring_internal.hpp

struct ReplayRing {
    ReplayRing();
    ~ReplayRing();  // flushes the chunk writer; chunk files stay until ring_close or the next ring_open
    ReplayRing(ReplayRing&&) noexcept;
    ReplayRing& operator=(ReplayRing&&) noexcept;

    std::filesystem::path dir;
    std::deque<RingEntry> entries;  // oldest first, push order
    std::vector<std::uint8_t> sps;  // newest pair seen on a video keyframe
    std::vector<std::uint8_t> pps;
    std::optional<RamBlocks> ram;   // attached after ring_open for RAM mode
    std::unique_ptr<ChunkWriter> writer;  // disk mode; absent until the first video packet
    std::uint64_t chunk_index = 0;
    std::uint64_t chunk_bytes = 0;
    std::int64_t chunk_start_ts = 0;
    std::uint64_t recording_id = 0;
    std::int64_t duration = 0;      // keeping window, 100 ns
    std::uint64_t next_chunk = 0;
    std::uint64_t first_live_chunk = 0;
    std::int64_t newest_video_ts = 0;
    bool ram_limit_hit = false;     // never cleared

    // ts of the keyframe on which the current sps/pps first arrived. Pictures
    // before it were coded against other parameter sets, so no clip starts there.
    std::optional<std::int64_t> params_since_ts;
    // Set after a chunk write failed: video waits for a keyframe, so the index
    // never holds pictures whose references were lost with the tail.
    bool awaiting_keyframe = false;
    // Where the selection notes a clip cut short by new parameter sets; empty: no note.
    std::filesystem::path log_path;
};

// A ring with the lock that every thread takes for its own call.
struct SharedRing {
    std::mutex mutex;
    ReplayRing ring;
};

struct ClipSelection {
    std::vector<RingEntry> video;               // ring order, first is a keyframe
    std::vector<std::vector<RingEntry>> audio;  // tracks with entries, ascending track number
};

// Creates dir, deletes leftover chunk files (any recording), returns an empty
// ring in disk mode. For RAM mode the caller then sets `ram`.
Result<ReplayRing> ring_open(const std::filesystem::path& dir, std::uint32_t seconds, std::uint64_t recording_id);

// Deletes the chunk files ("n_….pkt", any recording) directly in dir; other
// files, folders and links to elsewhere stay, and a file that cannot be
// deleted is skipped. An error only when dir cannot be listed (a missing
// folder is none).
Status remove_chunk_files(const std::filesystem::path& dir);

// The end of a ring whose recording has stopped: the writer is closed and
// the ring's own chunk files are deleted, so nothing of it is left
// on disk; the index is emptied with them. Readers made before keep reading
// (they hold their files open). The caller holds the ring's lock.
void ring_close(ReplayRing& ring);

// Stores one packet (the caller holds the ring's lock).
Status ring_push(ReplayRing& ring, std::uint8_t track, const EncodedPacket& packet);

std::filesystem::path ring_chunk_path(const ReplayRing& ring, std::uint64_t index);
std::filesystem::path ring_chunk_path(const std::filesystem::path& dir, std::uint64_t recording_id, std::uint64_t index);

// Whole seconds from the oldest video entry to the newest video time stamp.
std::uint64_t ring_buffered_seconds(const ReplayRing& ring);

// The packets of a clip of `seconds` ending at `end` (ring timeline, clamped
// to the newest picture) or at the newest picture.
Result<ClipSelection> ring_select_clip(ReplayRing& ring, std::uint32_t seconds, std::optional<std::int64_t> end);

// Locks the ring once and pushes every packet as video; empties `packets`.
// Each packet's length is counted before its push; at the first failing push
// the rest is discarded and the error returned.
Status push_packets_to_ring(SharedRing& ring, std::vector<EncodedPacket>& packets, std::uint64_t& byte_counter);

}  // namespace reelvane
