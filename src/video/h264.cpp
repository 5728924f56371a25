#include "video/h264.hpp"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace reelvane {

namespace {

struct StartCode {
    std::size_t at;
    std::size_t len;  // 3 or 4
};

std::optional<StartCode> code_after_zero_pair(ByteView s, std::size_t from, std::size_t p) {
    if (p + 2 >= s.size() || s[p + 2] != 1) return std::nullopt;
    if (p >= from + 1 && s[p - 1] == 0) return StartCode{p - 1, 4};
    return StartCode{p, 3};
}

// The first start code at or after `from`. Two zero bytes in a row are rare
// inside coded slices (emulation prevention breaks up 00 00 0x), so the scan
// looks for zero pairs 16 bytes at a time: a saved clip converts every
// picture twice, and the pictures are most of its bytes.
std::optional<StartCode> next_start_code(ByteView s, std::size_t from) {
    std::size_t p = from;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; p + 17 <= s.size(); p += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + p));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + p + 1));
        unsigned pairs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, zero)) &
                                               _mm_movemask_epi8(_mm_cmpeq_epi8(next, zero)));
        for (; pairs != 0; pairs &= pairs - 1)
            if (auto code = code_after_zero_pair(s, from, p + static_cast<std::size_t>(__builtin_ctz(pairs)))) return code;
    }
#endif
    for (; p + 3 <= s.size(); ++p)
        if (s[p] == 0 && s[p + 1] == 0)
            if (auto code = code_after_zero_pair(s, from, p)) return code;
    return std::nullopt;
}

}  // namespace

std::vector<ByteView> split_annexb(ByteView stream) {
    std::vector<ByteView> units;
    if (stream.empty()) return units;
    if (stream.size() < 3) {
        units.push_back(stream);
        return units;
    }
    auto code = next_start_code(stream, 0);
    if (!code) {
        units.push_back(stream);
        return units;
    }
    // Bytes before the first start code are dropped.
    std::size_t unit_start = code->at + code->len;
    while ((code = next_start_code(stream, unit_start))) {
        // Zero bytes before a start code belong to no unit: the leading
        // zero of a 4-byte code or an encoder's padding.
        std::size_t end = code->at;
        while (end > unit_start && stream[end - 1] == 0) --end;
        if (end > unit_start) units.push_back(stream.subspan(unit_start, end - unit_start));
        unit_start = code->at + code->len;
    }
    if (unit_start < stream.size()) units.push_back(stream.subspan(unit_start));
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
    out.reserve(stream.size());
    for (const auto& u : split_annexb(stream)) {
        if (!kept_in_avcc(u)) continue;
        const auto n = static_cast<std::uint32_t>(u.size());
        out.push_back(static_cast<std::uint8_t>(n >> 24));
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), u.begin(), u.end());
    }
}

}  // namespace reelvane
