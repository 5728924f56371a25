#include "recorder/ring_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

#include "recorder/ring_internal.hpp"

namespace reelvane {

RingReader ring_snapshot(const ReplayRing& ring) {
    RingReader reader;
    reader.dir = ring.dir;
    reader.recording_id = ring.recording_id;
    if (ring.ram) {
        reader.ram_mode = true;
        reader.blocks.assign(ring.ram->blocks.begin(), ring.ram->blocks.end());
        reader.first_block = ring.ram->first_block;
    } else if (ring.writer || !ring.entries.empty()) {
        for (std::uint64_t n = ring.first_live_chunk; n <= ring.chunk_index; ++n) {
            const int fd = ::open(ring_chunk_path(ring, n).c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) reader.chunks.emplace_back(n, platform::UniqueFd(fd));
        }
    }
    return reader;
}

namespace {

Status read_ram(RingReader& reader, const RingEntry& entry, std::vector<std::uint8_t>& out) {
    out.clear();
    out.reserve(entry.len);
    std::uint64_t p = entry.offset;
    std::uint64_t remaining = entry.len;
    while (remaining > 0) {
        const std::uint64_t b = p / kRamBlockBytes;
        if (b < reader.first_block) return std::unexpected(std::string("Puffer-Stück schon weg"));
        if (b - reader.first_block >= reader.blocks.size()) return std::unexpected(std::string("Puffer-Stück fehlt"));
        RamBlock& block = *reader.blocks[b - reader.first_block];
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
Result<int> chunk_fd(RingReader& reader, std::uint64_t chunk) {
    const auto held = std::lower_bound(reader.chunks.begin(), reader.chunks.end(), chunk,
                                       [](const auto& c, std::uint64_t n) { return c.first < n; });
    if (held != reader.chunks.end() && held->first == chunk) return held->second.get();
    if (!reader.cached || reader.cached->first != chunk) {
        const auto path = ring_chunk_path(reader.dir, reader.recording_id, chunk);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::unexpected(os_error_text(errno));
        reader.cached.emplace(chunk, platform::UniqueFd(fd));
    }
    return reader.cached->second.get();
}

Status read_chunk(RingReader& reader, const RingEntry& entry, std::vector<std::uint8_t>& out) {
    auto got = chunk_fd(reader, entry.chunk);
    if (!got) return std::unexpected(got.error());
    const int fd = *got;
    out.resize(entry.len);
    std::size_t done = 0;
    while (done < entry.len) {
        const ssize_t r = ::pread(fd, out.data() + done, entry.len - done, static_cast<off_t>(entry.offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error_text(errno));
        }
        if (r == 0) return std::unexpected(std::string("unerwartetes Dateiende im Puffer"));
        done += static_cast<std::size_t>(r);
    }
    return {};
}

}  // namespace

std::optional<detail::BlockView> detail::ram_block_view(RingReader& reader, const RingEntry& entry) {
    if (!reader.ram_mode || entry.len == 0) return std::nullopt;
    const std::uint64_t b = entry.offset / kRamBlockBytes;
    const std::size_t i = entry.offset % kRamBlockBytes;
    if (b < reader.first_block || b - reader.first_block >= reader.blocks.size() || i + entry.len > kRamBlockBytes)
        return std::nullopt;  // the copying path reports it or joins the pieces
    RamBlock& block = *reader.blocks[b - reader.first_block];
    std::shared_lock lock(block.lock);
    // Only a full block: the pusher never takes it again, so holding its read
    // lock across a file write cannot stall the recording.
    if (block.broken || block.len != kRamBlockBytes) return std::nullopt;
    return BlockView{std::move(lock), std::span<const std::uint8_t>(block.bytes.get() + i, entry.len)};
}

Status ring_reader_read(RingReader& reader, const RingEntry& entry, std::vector<std::uint8_t>& out) {
    return reader.ram_mode ? read_ram(reader, entry, out) : read_chunk(reader, entry, out);
}

}  // namespace reelvane
