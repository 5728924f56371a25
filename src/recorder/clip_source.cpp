#include "recorder/clip_source.hpp"

namespace reelvane {

Status PacketReader::read(const RingEntry& entry, std::vector<std::uint8_t>& out) {
    // A reader that had to read the bytes read them into `out` already.
    return visit(entry, out, [&out](std::span<const std::uint8_t> bytes) -> Status {
        if (bytes.data() != out.data()) out.assign(bytes.begin(), bytes.end());
        return {};
    });
}

}  // namespace reelvane
