// Environment switches, number parsing, saturating casts and Unicode text helpers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "base/env.hpp"
#include "base/numeric.hpp"
#include "base/text.hpp"

namespace reelvane {
namespace {

// Pins down the edge cases of small helpers that turn outside input into values: number parsing,
// environment switches, float to integer casts and UTF-8 text. They share no state, apart from one
// environment variable that its test removes again at the end. Bad input gives an empty result or
// false, while casts clamp to the nearest value the target type can hold.
TEST(ParseNumber, AcceptsOnlyPlusAndDigits) {
    const struct {
        const char* text;
        std::optional<std::uint32_t> want;
    } cases[] = {
        {"0", 0u},          {"42", 42u},        {"+7", 7u},          {"007", 7u},
        {"4294967295", 4294967295u},            {"4294967296", std::nullopt},
        {"", std::nullopt}, {"+", std::nullopt}, {"-1", std::nullopt}, {" 1", std::nullopt},
        {"1 ", std::nullopt}, {"1.5", std::nullopt}, {"++1", std::nullopt}, {"0x10", std::nullopt},
        {"١", std::nullopt},  // Arabic-Indic digit one: not a decimal digit here
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_u32(c.text), c.want);
    }
    // The largest 64-bit value still parses; one more gives nothing instead of wrapping to 0.
    EXPECT_EQ(parse_u64("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(parse_u64("18446744073709551616"), std::nullopt);
}

TEST(EnvSwitch, SetMeansPresentWithValidUtf8) {
    ::unsetenv("TW_TEST_SWITCH");
    EXPECT_FALSE(env_set("TW_TEST_SWITCH"));
    ::setenv("TW_TEST_SWITCH", "", 1);
    EXPECT_TRUE(env_set("TW_TEST_SWITCH"));  // empty counts as set
    // Set but empty: the switch counts as on, yet there is no number to read.
    EXPECT_EQ(env_u32("TW_TEST_SWITCH"), std::nullopt);
    ::setenv("TW_TEST_SWITCH", "+30", 1);
    EXPECT_EQ(env_u32("TW_TEST_SWITCH"), 30u);
    ::setenv("TW_TEST_SWITCH", "ab\xff", 1);
    EXPECT_FALSE(env_set("TW_TEST_SWITCH"));
    ::unsetenv("TW_TEST_SWITCH");
}

TEST(SaturatingCast, ClampsNanAndInfinities) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(saturating_cast<int>(std::nan("")), 0);
    EXPECT_EQ(saturating_cast<int>(inf), std::numeric_limits<int>::max());
    EXPECT_EQ(saturating_cast<int>(-inf), std::numeric_limits<int>::min());
    EXPECT_EQ(saturating_cast<std::uint32_t>(-5.0), 0u);
    EXPECT_EQ(saturating_cast<std::uint8_t>(300.0), 255);
    EXPECT_EQ(saturating_cast<int>(2.9), 2);
    EXPECT_EQ(saturating_cast<int>(-2.9), -2);
    EXPECT_EQ(saturating_cast<std::int64_t>(1e300), std::numeric_limits<std::int64_t>::max());
    // As a double this is exactly 2^64, one above the largest uint64, so it has to be clamped; a
    // plain cast would be undefined.
    EXPECT_EQ(saturating_cast<std::uint64_t>(1.8446744073709552e19), std::numeric_limits<std::uint64_t>::max());
    // Halves go away from zero, unlike the cast above, which cuts 2.9 to 2.
    EXPECT_EQ(saturating_round<int>(2.5), 3);
    EXPECT_EQ(saturating_round<int>(-2.5), -3);
}

TEST(UnicodeText, CaseMappingAndTrim) {
    EXPECT_EQ(to_lower("ÄÖÜ Straße CS2"), "äöü straße cs2");
    // The upper case of ß is two letters, so the result can have more characters than the input.
    EXPECT_EQ(to_upper("straße ökosim"), "STRASSE ÖKOSIM");
    EXPECT_EQ(trim_white_space("\u00a0\t  Hallo Welt \u3000\n"), "Hallo Welt");
    EXPECT_EQ(trim_white_space("\u200bx\u200b"), "\u200bx\u200b");  // zero-width space is not White_Space
    EXPECT_EQ(trim_white_space(" \u2003 "), "");
}

TEST(UnicodeText, CutsOnCodePointBoundaries) {
    EXPECT_TRUE(is_valid_utf8("äöü"));
    // A lead byte without its continuation byte.
    EXPECT_FALSE(is_valid_utf8("a\xc3"));
    EXPECT_EQ(cut_to_bytes("aä", 2), "a");  // 'ä' is two bytes
    EXPECT_EQ(cut_to_bytes("aä", 3), "aä");
    // Each euro sign takes three bytes, so five hold one whole sign and the two bytes left over
    // are dropped.
    EXPECT_EQ(cut_to_bytes("€€", 5), "€");
    // The emoji is four bytes but one code point, the sixth, so only the x is cut.
    EXPECT_EQ(cut_to_code_points("Ärger🎮x", 6), "Ärger🎮");
    EXPECT_EQ(code_point_count("Ärger🎮"), 6u);
}

}  // namespace
}  // namespace reelvane
