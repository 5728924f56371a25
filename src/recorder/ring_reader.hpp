#pragma once
// Read access to a ring's packet bytes outside the ring's lock. A snapshot
// shares the ring's memory blocks (so blocks released afterwards stay
// readable and are never reused while it lives) or holds its chunk files
// open (so a chunk that ages out while a long clip is written stays readable).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <shared_mutex>
#include <span>
#include <utility>
#include <vector>

#include "base/errors.hpp"
#include "platform/unique_fd.hpp"
#include "recorder/replay_ring.hpp"

namespace reelvane {

struct RingReader {
    std::optional<std::pair<std::uint64_t, platform::UniqueFd>> cached;  // last chunk file read
    std::filesystem::path dir;
    std::uint64_t recording_id = 0;
    bool ram_mode = false;
    std::vector<RamBlockPtr> blocks;  // RAM mode: every block at snapshot time, in order
    std::uint64_t first_block = 0;
    std::vector<std::pair<std::uint64_t, platform::UniqueFd>> chunks;  // disk mode: live chunks at snapshot time
};

// Called under the ring's lock; copies block references or opens the live
// chunk files, no packet bytes.
RingReader ring_snapshot(const ReplayRing& ring);

// Replaces `out` with the entry's payload.
Status ring_reader_read(RingReader& reader, const RingEntry& entry, std::vector<std::uint8_t>& out);

// Hands the entry's payload to `use` without copying it where it lies in one
// memory block (under that block's read lock); otherwise it is read into
// `scratch` first. `use` must not keep the view.
template <class Use>
Status ring_reader_visit(RingReader& reader, const RingEntry& entry, std::vector<std::uint8_t>& scratch, Use&& use);

namespace detail {
// The view of an entry that lies whole in one memory block, with that block
// read-locked for as long as the returned lock lives; none otherwise.
struct BlockView {
    std::shared_lock<std::shared_mutex> lock;
    std::span<const std::uint8_t> bytes;
};
std::optional<BlockView> ram_block_view(RingReader& reader, const RingEntry& entry);
}  // namespace detail

template <class Use>
Status ring_reader_visit(RingReader& reader, const RingEntry& entry, std::vector<std::uint8_t>& scratch, Use&& use) {
    if (auto view = detail::ram_block_view(reader, entry)) return use(view->bytes);
    if (auto ok = ring_reader_read(reader, entry, scratch); !ok) return ok;
    return use(std::span<const std::uint8_t>(scratch));
}

}  // namespace reelvane
