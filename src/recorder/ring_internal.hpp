#pragma once
// Pieces of the replay ring shared by its writer and reader sides.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <utility>
#include <vector>

#include "base/errors.hpp"
#include "platform/page_memory.hpp"
#include "platform/unique_fd.hpp"
#include "recorder/replay_ring.hpp"

namespace reelvane {

inline constexpr const char* kBlockLockBroken = "Puffer gesperrt";

// One 1-MiB memory block. `len` and the bytes are guarded by `lock`: the
// pusher write-locks only the last block, readers read-lock one at a time.
struct RamBlock {
    RamBlock();
    std::shared_mutex lock;
    platform::PageMemory bytes;  // kRamBlockBytes, mapped once; unmapped when the block goes
    std::size_t len = 0;
    bool broken = false;  // a writer left it half-done
};
using RamBlockPtr = std::shared_ptr<RamBlock>;

struct RamBlocks {
    std::deque<RamBlockPtr> blocks;  // all full but the last; shared with snapshots
    std::vector<RamBlockPtr> spare;  // emptied blocks for reuse, newest last
    std::uint64_t first_block = 0;   // running number of blocks.front()
    std::uint64_t total_written = 0; // byte p lives in block p / kRamBlockBytes
    std::uint64_t cap = kRamCapBytes;
};

// Appends to one chunk file through a 256-KiB buffer and knows how many
// bytes really reached the file, so the ring can tell which of its index
// entries are backed by the file after a failed write.
class ChunkWriter {
public:
    static Result<std::unique_ptr<ChunkWriter>> create(const std::filesystem::path& path);
    ~ChunkWriter();  // flushes unless a write failed
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    Status append(std::span<const std::uint8_t> data);
    Status flush();
    // Bytes written into the file (the prefix that readers can rely on).
    std::uint64_t durable() const { return durable_; }
    bool failed() const { return failed_; }

private:
    explicit ChunkWriter(platform::UniqueFd fd);
    Status write_out(const std::uint8_t* data, std::size_t n);

    platform::UniqueFd fd_;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t durable_ = 0;
    bool failed_ = false;
};

// Read access to a ring's packet bytes outside the ring's lock. It shares
// the ring's memory blocks (so blocks released afterwards stay readable and
// are never reused while it lives) or holds its chunk files open (so a chunk
// that ages out while a long clip is written stays readable).
class RingReader final : public PacketReader {
public:
    // RAM mode: every block at snapshot time, in order.
    RingReader(std::vector<RamBlockPtr> blocks, std::uint64_t first_block);
    // Disk mode: the live chunks at snapshot time; others are opened by name.
    RingReader(std::filesystem::path dir, std::uint64_t recording_id,
               std::vector<std::pair<std::uint64_t, platform::UniqueFd>> chunks);

    Status visit(const RingEntry& entry, std::vector<std::uint8_t>& scratch, const Use& use) override;

private:
    Status read_ram(const RingEntry& entry, std::vector<std::uint8_t>& out);
    Status read_chunk(const RingEntry& entry, std::vector<std::uint8_t>& out);
    Result<int> chunk_fd(std::uint64_t chunk);

    bool ram_mode_ = false;
    std::vector<RamBlockPtr> blocks_;
    std::uint64_t first_block_ = 0;
    std::filesystem::path dir_;
    std::uint64_t recording_id_ = 0;
    std::vector<std::pair<std::uint64_t, platform::UniqueFd>> chunks_;
    std::optional<std::pair<std::uint64_t, platform::UniqueFd>> cached_;  // last chunk file opened by name
};

}  // namespace reelvane
