#include "video/h264.hpp"

namespace reelvane {

namespace {

// Length of a start code at i (3 or 4), or 0.
std::size_t start_code_at(ByteView s, std::size_t i) {
    if (s[i] != 0 || s[i + 1] != 0) return 0;
    if (s[i + 2] == 1) return 3;
    if (i + 4 <= s.size() && s[i + 2] == 0 && s[i + 3] == 1) return 4;
    return 0;
}

}  // namespace

std::vector<ByteView> split_annexb(ByteView stream) {
    std::vector<ByteView> units;
    if (stream.empty()) return units;
    if (stream.size() < 3) {
        units.push_back(stream);
        return units;
    }
    std::optional<std::size_t> unit_start;
    bool found = false;
    std::size_t i = 0;
    while (i + 3 <= stream.size()) {
        const std::size_t sc = start_code_at(stream, i);
        if (sc == 0) {
            ++i;
            continue;
        }
        found = true;
        if (unit_start) {
            // Zero bytes before a start code belong to no unit: the leading
            // zero of a 4-byte code or an encoder's padding.
            std::size_t end = i;
            while (end > *unit_start && stream[end - 1] == 0) --end;
            if (end > *unit_start) units.push_back(stream.subspan(*unit_start, end - *unit_start));
        }
        i += sc;
        unit_start = i;
    }
    if (!found) {
        units.push_back(stream);
        return units;
    }
    if (*unit_start < stream.size()) units.push_back(stream.subspan(*unit_start));
    return units;
}

std::optional<std::pair<Bytes, Bytes>> extract_sps_pps(ByteView stream) {
    const auto units = split_annexb(stream);
    const ByteView* sps = nullptr;
    const ByteView* pps = nullptr;
    for (const auto& u : units)
        if (nal_type(u) == kNalSps) {
            sps = &u;
            break;
        }
    if (!sps) return std::nullopt;
    for (const auto& u : units)
        if (nal_type(u) == kNalPps) {
            pps = &u;
            break;
        }
    if (!pps) return std::nullopt;
    return std::pair{Bytes(sps->begin(), sps->end()), Bytes(pps->begin(), pps->end())};
}

void annexb_to_avcc(ByteView stream, Bytes& out) {
    out.clear();
    for (const auto& u : split_annexb(stream)) {
        const auto t = nal_type(u);
        if (t == kNalSps || t == kNalPps || t == kNalAud) continue;
        const auto n = static_cast<std::uint32_t>(u.size());
        out.push_back(static_cast<std::uint8_t>(n >> 24));
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), u.begin(), u.end());
    }
}

}  // namespace reelvane
