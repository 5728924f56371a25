#pragma once
// Pieces of the replay ring shared by its writer and reader sides.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <shared_mutex>
#include <span>
#include <vector>

#include "base/errors.hpp"
#include "platform/unique_fd.hpp"
#include "recorder/replay_ring.hpp"

namespace reelvane {

inline constexpr const char* kBlockLockBroken = "Puffer gesperrt";

// One 1-MiB memory block. `len` and the bytes are guarded by `lock`: the
// pusher write-locks only the last block, readers read-lock one at a time.
struct RamBlock {
    RamBlock();
    std::shared_mutex lock;
    std::unique_ptr<std::uint8_t[]> bytes;  // kRamBlockBytes, allocated once
    std::size_t len = 0;
    bool broken = false;  // a writer left it half-done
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

}  // namespace reelvane
