#include "video/h264.hpp"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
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

constexpr std::size_t kNoPair = static_cast<std::size_t>(-1);

// The first i >= p with s[i] == s[i + 1] == 0, or kNoPair. Zero pairs are
// rare inside coded slices (emulation prevention breaks up 00 00 0x), and
// zero bytes are few, so the scans skip whole blocks without one: a saved
// clip scans every picture, and the pictures are most of its bytes.
std::size_t zero_pair_bytewise(ByteView s, std::size_t p) {
    for (; p + 2 <= s.size(); ++p)
        if (s[p] == 0 && s[p + 1] == 0) return p;
    return kNoPair;
}

#if defined(__x86_64__) || defined(__i386__)
// A pair starting at the block's last byte needs the byte after the block,
// so a block is scanned only while that byte exists.
__attribute__((target("avx2"))) std::size_t zero_pair_avx2(ByteView s, std::size_t p) {
    const __m256i zero = _mm256_setzero_si256();
    const std::uint8_t* d = s.data();
    for (; p + 65 <= s.size(); p += 64) {
        const __m256i z0 = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + p)), zero);
        const __m256i z1 = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + p + 32)), zero);
        if (_mm256_testz_si256(_mm256_or_si256(z0, z1), _mm256_or_si256(z0, z1))) continue;
        const std::uint64_t zeros = static_cast<std::uint32_t>(_mm256_movemask_epi8(z0)) |
                                    std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(z1))} << 32;
        std::uint64_t pairs = zeros & (zeros >> 1);
        if (d[p + 64] == 0) pairs |= zeros & (std::uint64_t{1} << 63);
        if (pairs != 0) return p + static_cast<std::size_t>(__builtin_ctzll(pairs));
    }
    return zero_pair_bytewise(s, p);
}
#endif

#if defined(__SSE2__)
std::size_t zero_pair_sse2(ByteView s, std::size_t p) {
    const __m128i zero = _mm_setzero_si128();
    const std::uint8_t* d = s.data();
    for (; p + 17 <= s.size(); p += 16) {
        const auto zeros = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(d + p)), zero)));
        if (zeros == 0) continue;
        std::uint32_t pairs = zeros & (zeros >> 1);
        if (d[p + 16] == 0) pairs |= zeros & (1u << 15);
        if (pairs != 0) return p + static_cast<std::size_t>(__builtin_ctz(pairs));
    }
    return zero_pair_bytewise(s, p);
}
#endif

using ZeroPairScan = std::size_t (*)(ByteView, std::size_t);

ZeroPairScan scan_of(StartCodeScan scan) {
    switch (scan) {
#if defined(__x86_64__) || defined(__i386__)
        case StartCodeScan::avx2: return zero_pair_avx2;
#endif
#if defined(__SSE2__)
        case StartCodeScan::sse2: return zero_pair_sse2;
#endif
        default: return zero_pair_bytewise;
    }
}

// The first start code at or after `from`.
std::optional<StartCode> next_start_code(ByteView s, std::size_t from, ZeroPairScan next_zero_pair) {
    for (std::size_t p = from;;) {
        const std::size_t pair = next_zero_pair(s, p);
        if (pair == kNoPair) return std::nullopt;
        if (auto code = code_after_zero_pair(s, from, pair)) return code;
        p = pair + 1;
    }
}

}  // namespace

std::vector<StartCodeScan> start_code_scans() {
    std::vector<StartCodeScan> scans{StartCodeScan::bytewise};
#if defined(__SSE2__)
    scans.push_back(StartCodeScan::sse2);
#endif
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx2")) scans.push_back(StartCodeScan::avx2);
#endif
    return scans;
}

std::vector<ByteView> split_annexb(ByteView stream) {
    static const StartCodeScan fastest = start_code_scans().back();
    return split_annexb(stream, fastest);
}

std::vector<ByteView> split_annexb(ByteView stream, StartCodeScan scan) {
    const ZeroPairScan next_zero_pair = scan_of(scan);
    std::vector<ByteView> units;
    if (stream.empty()) return units;
    if (stream.size() < 3) {
        units.push_back(stream);
        return units;
    }
    auto code = next_start_code(stream, 0, next_zero_pair);
    if (!code) {
        units.push_back(stream);
        return units;
    }
    // Bytes before the first start code are dropped.
    std::size_t unit_start = code->at + code->len;
    while ((code = next_start_code(stream, unit_start, next_zero_pair))) {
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
