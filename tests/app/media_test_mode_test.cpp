// The media test mode's parameter and report rules.

#include <gtest/gtest.h>

#include <cmath>

#include "app/media_test_mode.hpp"

namespace reelvane {
namespace {

// Pins three small text rules of the media test mode: reading a number, which must take up the
// whole text, printing one, and deriving the report's path from the output's.
TEST(ParseFraction, UsualDecimalNotationOrNothing) {
    const struct {
        const char* text;
        std::optional<double> want;
    } cases[] = {
        {"2", 2.0}, {"+2.5", 2.5}, {"-1.25", -1.25}, {".5", 0.5}, {"5.", 5.0}, {"1e1", 10.0},
        {"", std::nullopt}, {"+", std::nullopt}, {"+-1", std::nullopt}, {"++1", std::nullopt},
        {"2s", std::nullopt}, {" 2", std::nullopt}, {"2,5", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_fraction(c.text), c.want);
    }
    // NaN is unequal even to itself, so the table's comparison could not check it.
    EXPECT_TRUE(std::isinf(*parse_fraction("inf")));
    EXPECT_TRUE(std::isnan(*parse_fraction("NaN")));
}

TEST(DebugFloat, WholeNumbersKeepTheirPoint) {
    EXPECT_EQ(debug_float(5.0), "5.0");
    EXPECT_EQ(debug_float(5.033333333333333), "5.033333333333333");
    EXPECT_EQ(debug_float(0.1), "0.1");
    // The exponent form gets no ".0" added, unlike 5.0.
    EXPECT_EQ(debug_float(1e21), "1e+21");
}

TEST(MediaTestReport, ReplacesTheExtensionOrAppendsIt) {
    EXPECT_EQ(media_test_report_path("b.jpg"), std::filesystem::path("b.result.txt"));
    EXPECT_EQ(media_test_report_path("/t/out"), std::filesystem::path("/t/out.result.txt"));
    // Only the last extension is replaced, so "x.tar.gz" keeps its ".tar".
    EXPECT_EQ(media_test_report_path("/t/x.tar.gz"), std::filesystem::path("/t/x.tar.result.txt"));
    EXPECT_EQ(media_test_report_path(""), std::filesystem::path());
}

}  // namespace
}  // namespace reelvane
