// Annex-B splitting, parameter-set search and the conversion to length prefixes.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "video/h264.hpp"

namespace reelvane {
namespace {

Bytes units_joined(const std::vector<ByteView>& units) {
    // Each unit as "<len>:<bytes>" so both the cut points and the contents show.
    Bytes out;
    for (auto u : units) {
        out.push_back(static_cast<std::uint8_t>(u.size()));
        out.insert(out.end(), u.begin(), u.end());
    }
    return out;
}

TEST(SplitAnnexb, CutsAtStartCodes) {
    const struct {
        const char* name;
        Bytes in;
        Bytes want;  // units_joined form
    } cases[] = {
        {"empty", {}, {}},
        {"one byte is a unit", {0x65}, {1, 0x65}},
        {"two bytes are a unit", {0x00, 0x00}, {2, 0x00, 0x00}},
        {"no start code: the whole input", {0x65, 0x88, 0x84}, {3, 0x65, 0x88, 0x84}},
        {"4-, 3- and 3-byte codes",
         {0, 0, 0, 1, 0x67, 0xAA, 0, 0, 1, 0x68, 0xBB, 0, 0, 1, 0x65, 0xCC},
         {2, 0x67, 0xAA, 2, 0x68, 0xBB, 2, 0x65, 0xCC}},
        {"junk before the first code is dropped", {0x12, 0x34, 0, 0, 1, 0x65, 0x01}, {2, 0x65, 0x01}},
        {"zero tail before a code is not part of the unit",
         {0, 0, 1, 0x67, 0x42, 0, 0, 0, 0, 0, 1, 0x68, 0xCE},
         {2, 0x67, 0x42, 2, 0x68, 0xCE}},
        {"last unit keeps its trailing zeros", {0, 0, 1, 0x65, 0x80, 0x00}, {3, 0x65, 0x80, 0x00}},
        {"adjacent codes give no empty unit", {0, 0, 1, 0, 0, 1, 0x65}, {1, 0x65}},
        {"a code at the very end gives nothing after it", {0, 0, 1, 0x65, 0, 0, 1}, {1, 0x65}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(units_joined(split_annexb(c.in)), c.want);
    }
}

// The scan as plainly stated, byte by byte: the fast scanner must cut every
// stream exactly where this does.
std::vector<ByteView> split_reference(ByteView s) {
    if (s.empty()) return {};
    if (s.size() < 3) return {s};
    std::vector<ByteView> units;
    std::optional<std::size_t> begin;
    bool found = false;
    std::size_t i = 0;
    while (i + 3 <= s.size()) {
        std::size_t sc = 0;
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) sc = 3;
        else if (i + 4 <= s.size() && s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 0 && s[i + 3] == 1) sc = 4;
        if (sc == 0) {
            ++i;
            continue;
        }
        found = true;
        if (begin) {
            std::size_t end = i;
            while (end > *begin && s[end - 1] == 0) --end;
            if (end > *begin) units.push_back(s.subspan(*begin, end - *begin));
        }
        i += sc;
        begin = i;
    }
    if (!found) return {s};
    if (*begin < s.size()) units.push_back(s.subspan(*begin));
    return units;
}

TEST(SplitAnnexb, EveryScanCutsLongStreamsAsTheByteScanDoes) {
    // Random streams, dense in zeros and ones (start codes, zero runs and near
    // misses on every position of a scanner's block) or sparse in them (whole
    // blocks without a zero, and pairs across a block's edge).
    struct Density {
        int zero, one;  // in 1000
    };
    const Density densities[] = {{400, 200}, {15, 15}};
    for (const auto scan : start_code_scans()) {
        SCOPED_TRACE(static_cast<int>(scan));
        std::mt19937 rng(20240611);
        std::uniform_int_distribution<int> length(0, 400), pick(0, 999), any(0, 255);
        for (int n = 0; n < 20000; ++n) {
            const auto d = densities[n % 2];
            Bytes s(length(rng));
            for (auto& b : s) {
                const int k = pick(rng);
                b = k < d.zero ? 0 : k < d.zero + d.one ? 1 : static_cast<std::uint8_t>(any(rng) | 2);
            }
            const auto got = split_annexb(s, scan);
            const auto want = split_reference(s);
            ASSERT_EQ(got.size(), want.size()) << "stream " << n;
            for (std::size_t u = 0; u < got.size(); ++u) {
                ASSERT_EQ(got[u].data(), want[u].data()) << "stream " << n << " unit " << u;
                ASSERT_EQ(got[u].size(), want[u].size()) << "stream " << n << " unit " << u;
            }
        }
    }
}

TEST(ExtractSpsPps, FindsBothInAnyOrder) {
    const Bytes sps_then_pps = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x67, 0x64, 0x00, 0x28,
                                0, 0, 0, 1, 0x68, 0xEE, 0x3C, 0, 0, 1, 0x65, 0x88};
    auto got = extract_sps_pps(sps_then_pps);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, (Bytes{0x67, 0x64, 0x00, 0x28}));
    EXPECT_EQ(got->second, (Bytes{0x68, 0xEE, 0x3C}));

    const Bytes pps_first = {0, 0, 1, 0x68, 0xEE, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x65, 0x88};
    got = extract_sps_pps(pps_first);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->first, (Bytes{0x67, 0x42}));
    EXPECT_EQ(got->second, (Bytes{0x68, 0xEE}));

    EXPECT_FALSE(extract_sps_pps(Bytes{0, 0, 1, 0x65, 0x88, 0x84}));           // bare IDR
    EXPECT_FALSE(extract_sps_pps(Bytes{0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x65}));  // SPS only
    EXPECT_FALSE(extract_sps_pps(Bytes{0, 0, 1, 0x68, 0xEE, 0, 0, 1, 0x65}));  // PPS only
}

TEST(AnnexbToAvcc, KeepsOnlyPictureUnitsWithBigEndianLengths) {
    Bytes slice(300, 0xAB);
    slice[0] = 0x65;
    Bytes in = {0, 0, 0, 1, 0x09, 0xF0, 0, 0, 0, 1, 0x67, 0x64, 0x00, 0x28, 0, 0, 0, 1, 0x68, 0xEE, 0x3C, 0, 0, 0, 1};
    // Grown, then copied: g++ 12 misreads the bounds of an insert into a
    // vector built from a list.
    const std::size_t at = in.size();
    in.resize(at + slice.size());
    std::copy(slice.begin(), slice.end(), in.begin() + static_cast<std::ptrdiff_t>(at));
    for (const std::uint8_t b : {0, 0, 1, 0x06, 0x05, 0x01}) in.push_back(b);  // SEI stays

    Bytes out = {0xDE, 0xAD};  // emptied first
    annexb_to_avcc(in, out);
    Bytes want = slice;
    const Bytes length = {0x00, 0x00, 0x01, 0x2C};
    want.insert(want.begin(), length.begin(), length.end());
    want.insert(want.end(), {0x00, 0x00, 0x00, 0x03, 0x06, 0x05, 0x01});
    EXPECT_EQ(out, want);

    annexb_to_avcc(Bytes{0, 0, 1, 0x09, 0xF0}, out);
    EXPECT_TRUE(out.empty());
}

}  // namespace
}  // namespace reelvane
