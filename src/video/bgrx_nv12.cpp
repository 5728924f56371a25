// BGRX → NV12 in fixed point: 15 fraction bits keep every code within one
// of the exact formula and every sum inside 32 bits (the chroma sums of four
// pixels included). The AVX2 rows and the plain rows compute the same
// integers, so the processor never changes a picture.

#include "video/bgrx_nv12.hpp"

#include <immintrin.h>

#include <algorithm>

namespace reelvane::video {
namespace {

constexpr int kShift = 15;

constexpr int fixed(double v) { return static_cast<int>(v * (1 << kShift) + (v < 0 ? -0.5 : 0.5)); }

// BT.709 luma weights; limited range puts Y on 16 … 235 and Cb, Cr on 16 … 240.
constexpr double kR = 0.2126, kG = 0.7152, kB = 0.0722;
constexpr double kCb = 224.0 / 255.0 / 1.8556;
constexpr double kCr = 224.0 / 255.0 / 1.5748;

constexpr int kYR = fixed(219.0 / 255.0 * kR), kYG = fixed(219.0 / 255.0 * kG), kYB = fixed(219.0 / 255.0 * kB);
constexpr int kYOffset = (16 << kShift) + (1 << (kShift - 1));
// Chroma weights apply to the sum of four pixels: two more bits to shift.
constexpr int kUR = fixed(-kR * kCb), kUG = fixed(-kG * kCb), kUB = fixed((1 - kB) * kCb);
constexpr int kVR = fixed((1 - kR) * kCr), kVG = fixed(-kG * kCr), kVB = fixed(-kB * kCr);
constexpr int kCOffset = (128 << (kShift + 2)) + (1 << (kShift + 1));

std::uint8_t clamp_byte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// Columns [from, width) of the two rows a (even) and b (odd), plainly.
void rows_plain(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t from, std::uint32_t width, std::uint8_t* ya,
                std::uint8_t* yb, std::uint8_t* uv) {
    for (std::uint32_t x = from; x < width; ++x) {
        const std::uint8_t* p = a + 4 * x;
        const std::uint8_t* q = b + 4 * x;
        ya[x] = clamp_byte((kYB * p[0] + kYG * p[1] + kYR * p[2] + kYOffset) >> kShift);
        yb[x] = clamp_byte((kYB * q[0] + kYG * q[1] + kYR * q[2] + kYOffset) >> kShift);
    }
    for (std::uint32_t x = from / 2; x < width / 2; ++x) {
        const std::uint8_t* p = a + 8 * x;
        const std::uint8_t* q = b + 8 * x;
        const int blue = p[0] + p[4] + q[0] + q[4];
        const int green = p[1] + p[5] + q[1] + q[5];
        const int red = p[2] + p[6] + q[2] + q[6];
        uv[2 * x] = clamp_byte((kUB * blue + kUG * green + kUR * red + kCOffset) >> (kShift + 2));
        uv[2 * x + 1] = clamp_byte((kVB * blue + kVG * green + kVR * red + kCOffset) >> (kShift + 2));
    }
}

#define REELVANE_AVX2 __attribute__((target("avx2")))

// Eight pixels' luma (32-bit each, in the order 0 1 2 3 | 4 5 6 7 of the lanes' halves).
REELVANE_AVX2 inline __m256i luma8(__m256i pixels) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i weights = _mm256_set_epi16(0, kYR, kYG, kYB, 0, kYR, kYG, kYB, 0, kYR, kYG, kYB, 0, kYR, kYG, kYB);
    // Per pixel B·wb + G·wg and R·wr + X·0, then the two halves added.
    const __m256i lo = _mm256_madd_epi16(_mm256_unpacklo_epi8(pixels, zero), weights);
    const __m256i hi = _mm256_madd_epi16(_mm256_unpackhi_epi8(pixels, zero), weights);
    return _mm256_srai_epi32(_mm256_add_epi32(_mm256_hadd_epi32(lo, hi), _mm256_set1_epi32(kYOffset)), kShift);
}

// Sixteen luma codes of one row (two loads of eight pixels) into out.
REELVANE_AVX2 inline void store_luma16(__m256i p0, __m256i p1, __m256i order, std::uint8_t* out) {
    const __m256i y16 = _mm256_packs_epi32(luma8(p0), luma8(p1));
    const __m256i y8 = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(y16, y16), order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(y8));
}

// The 2 × 2 sums of four horizontal pixel pairs of rows p and q, as 16-bit
// B, G, R, X quadruples: pairs 0 1 in the low lane, 2 3 in the high lane.
REELVANE_AVX2 inline __m256i block_sums(__m256i p, __m256i q) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = _mm256_add_epi16(_mm256_unpacklo_epi8(p, zero), _mm256_unpacklo_epi8(q, zero));
    const __m256i hi = _mm256_add_epi16(_mm256_unpackhi_epi8(p, zero), _mm256_unpackhi_epi8(q, zero));
    return _mm256_unpacklo_epi64(_mm256_add_epi16(lo, _mm256_srli_si256(lo, 8)), _mm256_add_epi16(hi, _mm256_srli_si256(hi, 8)));
}

REELVANE_AVX2 inline __m256i chroma8(__m256i sums0, __m256i sums1, __m256i weights) {
    const __m256i m = _mm256_hadd_epi32(_mm256_madd_epi16(sums0, weights), _mm256_madd_epi16(sums1, weights));
    return _mm256_srai_epi32(_mm256_add_epi32(m, _mm256_set1_epi32(kCOffset)), kShift + 2);
}

// Sixteen pixels of the two rows at a time; returns the first column not done.
REELVANE_AVX2 std::uint32_t rows_avx2(const std::uint8_t* a, const std::uint8_t* b, std::uint32_t width, std::uint8_t* ya,
                                      std::uint8_t* yb, std::uint8_t* uv) {
    const __m256i u_weights = _mm256_set_epi16(0, kUR, kUG, kUB, 0, kUR, kUG, kUB, 0, kUR, kUG, kUB, 0, kUR, kUG, kUB);
    const __m256i v_weights = _mm256_set_epi16(0, kVR, kVG, kVB, 0, kVR, kVG, kVB, 0, kVR, kVG, kVB, 0, kVR, kVG, kVB);
    // luma8 leaves pixels 0 1 2 3 in the low lane's first two and the high
    // lane's first two dwords after packing; this puts them in order.
    const __m256i luma_order = _mm256_set_epi32(7, 7, 7, 7, 5, 1, 4, 0);
    // Cb and Cr of a sample as two bytes, eight samples in order.
    const __m256i uv_bytes = _mm256_set_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 14, 12, 10, 8, 6, 4, 2, 0, -1, -1, -1, -1, -1, -1,
                                             -1, -1, 14, 12, 10, 8, 6, 4, 2, 0);
    std::uint32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const auto* pa = reinterpret_cast<const __m256i*>(a + 4 * x);
        const auto* pb = reinterpret_cast<const __m256i*>(b + 4 * x);
        const __m256i a0 = _mm256_loadu_si256(pa), a1 = _mm256_loadu_si256(pa + 1);
        const __m256i b0 = _mm256_loadu_si256(pb), b1 = _mm256_loadu_si256(pb + 1);
        store_luma16(a0, a1, luma_order, ya + x);
        store_luma16(b0, b1, luma_order, yb + x);
        const __m256i s0 = block_sums(a0, b0), s1 = block_sums(a1, b1);
        const __m256i cb = chroma8(s0, s1, u_weights), cr = chroma8(s0, s1, v_weights);
        // The codes lie in 16 … 240: Cb in the low and Cr in the high half of a dword.
        const __m256i pairs = _mm256_or_si256(cb, _mm256_slli_epi32(cr, 16));
        const __m256i packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pairs, uv_bytes), luma_order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(uv + x), _mm256_castsi256_si128(packed));
    }
    return x;
}

#undef REELVANE_AVX2

}  // namespace

bool bgrx_nv12_fits(std::uint32_t width, std::uint32_t height) {
    return width >= 2 && height >= 2 && width % 2 == 0 && height % 2 == 0;
}

void bgrx_to_nv12(const BgrxImage& src, const Nv12Target& dst) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    for (std::uint32_t y = 0; y + 1 < src.height; y += 2) {
        const std::uint8_t* a = src.pixels + std::size_t{y} * src.stride;
        const std::uint8_t* b = a + src.stride;
        std::uint8_t* ya = dst.luma + std::size_t{y} * dst.luma_pitch;
        std::uint8_t* yb = ya + dst.luma_pitch;
        std::uint8_t* uv = dst.chroma + std::size_t{y / 2} * dst.chroma_pitch;
        const std::uint32_t done = avx2 ? rows_avx2(a, b, src.width, ya, yb, uv) : 0;
        rows_plain(a, b, done, src.width, ya, yb, uv);
    }
}

}  // namespace reelvane::video
