/*
 * Fetches the bytes of index entries for a clip while the ring keeps recording. visit passes a
 * view straight into a memory block where it can, and otherwise gathers the bytes in the caller's
 * scratch buffer, from blocks or from a chunk file. Block contents are read under that block's own
 * lock, not the ring's.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/fd_io.hpp"
#include "recorder/ring_internal.hpp"

namespace reelvane {

RingReader::RingReader(std::vector<RamBlockPtr> blocks, std::uint64_t first_block)
    : ram_mode_(true), blocks_(std::move(blocks)), first_block_(first_block) {}

RingReader::RingReader(std::filesystem::path dir, std::uint64_t recording_id,
                       std::vector<std::pair<std::uint64_t, platform::UniqueFd>> chunks)
    : dir_(std::move(dir)), recording_id_(recording_id), chunks_(std::move(chunks)) {}

// Walks the blocks that the entry spans: offset 1048570 with 10 bytes takes 6 from block 0 and 4
// from the start of block 1. On an error, out may hold a part of the packet.
Status RingReader::read_ram(const RingEntry& entry, std::vector<std::uint8_t>& out) {
    out.clear();
    out.reserve(entry.len);
    std::uint64_t p = entry.offset;
    std::uint64_t remaining = entry.len;
    while (remaining > 0) {
        const std::uint64_t b = p / kRamBlockBytes;
        if (b < first_block_) return std::unexpected(std::string("Puffer-Stück schon weg"));
        if (b - first_block_ >= blocks_.size()) return std::unexpected(std::string("Puffer-Stück fehlt"));
        RamBlock& block = *blocks_[b - first_block_];
        std::shared_lock lock(block.lock);
        if (block.broken) return std::unexpected(std::string(kBlockLockBroken));
        const std::size_t i = p % kRamBlockBytes;
        const std::size_t n = std::min<std::uint64_t>(remaining, kRamBlockBytes - i);
        if (i + n > block.len) return std::unexpected(std::string("Puffer-Stück zu kurz"));
        out.insert(out.end(), block.bytes.get() + i, block.bytes.get() + i + n);
        p += n;
        remaining -= n;
    }
    return {};
}

// The held handle of a chunk, else the file opened now (one kept cached).
Result<int> RingReader::chunk_fd(std::uint64_t chunk) {
    // Relies on chunks_ being sorted by chunk number.
    const auto held = std::lower_bound(chunks_.begin(), chunks_.end(), chunk,
                                       [](const auto& c, std::uint64_t n) { return c.first < n; });
    if (held != chunks_.end() && held->first == chunk) return held->second.get();
    if (!cached_ || cached_->first != chunk) {
        const auto path = ring_chunk_path(dir_, recording_id_, chunk);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::unexpected(os_error_text(errno));
        // Replacing the cached file closes the previous one, so a descriptor returned from here is
        // good only until another chunk is opened by name.
        cached_.emplace(chunk, platform::UniqueFd(fd));
    }
    return cached_->second.get();
}

Status RingReader::read_chunk(const RingEntry& entry, std::vector<std::uint8_t>& out) {
    auto got = chunk_fd(entry.chunk);
    if (!got) return std::unexpected(got.error());
    out.resize(entry.len);
    auto read = platform::read_at(*got, out, entry.offset);
    if (!read) return std::unexpected(read.error());
    // A short read is an error, because the rest of out would be zeros from the resize and not
    // packet data.
    if (*read < entry.len) return std::unexpected(std::string("unerwartetes Dateiende im Puffer"));
    return {};
}

// The span given to use may point into a locked block or into scratch, so it must not be kept
// after the call. scratch stays untouched on the direct path.
Status RingReader::visit(const RingEntry& entry, std::vector<std::uint8_t>& scratch, const Use& use) {
    if (ram_mode_ && entry.len != 0) {
        const std::uint64_t b = entry.offset / kRamBlockBytes;
        const std::size_t i = entry.offset % kRamBlockBytes;
        // Otherwise the copying path reports the fault or joins the pieces.
        if (b >= first_block_ && b - first_block_ < blocks_.size() && i + entry.len <= kRamBlockBytes) {
            RamBlock& block = *blocks_[b - first_block_];
            std::shared_lock lock(block.lock);
            // Only a full block: the pusher never takes it again, so holding its
            // read lock across a file write cannot stall the recording.
            if (!block.broken && block.len == kRamBlockBytes)
                return use(std::span<const std::uint8_t>(block.bytes.get() + i, entry.len));
        }
    }
    // Also taken for empty entries and for the block still being filled; read_ram holds a block's
    // lock just for the copy, not during use.
    if (auto ok = ram_mode_ ? read_ram(entry, scratch) : read_chunk(entry, scratch); !ok) return ok;
    return use(std::span<const std::uint8_t>(scratch));
}

}  // namespace reelvane
