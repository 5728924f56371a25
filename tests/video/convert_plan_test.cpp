// The converter's decisions that need no GPU: the pool size rule, the scaling
// switches and which path a frame takes.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "video/convert_plan.hpp"

namespace reelvane::video {
namespace {

// A number is clamped to 3 to 16, whatever the B-frames: "0" gives 3, not 8. Text that does not
// parse as a number falls back to the default of 6, or 8 with B-frames. A number too large to
// parse belongs to the second group, so it gives 6 and not 16.
TEST(ConverterPool, SizeFollowsTwPoolWithinItsBoundsElseTheBFrameDefault) {
    const struct {
        const char* name;
        std::optional<std::string_view> value;
        bool b_frames;
        std::uint32_t want;
    } cases[] = {
        {"unset without B-frames", std::nullopt, false, 6},
        {"unset with B-frames", std::nullopt, true, 8},
        {"2 is raised to 3", "2", false, 3},
        {"0 is raised to 3", "0", true, 3},
        {"4 stays", "4", false, 4},
        {"16 stays", "+16", false, 16},
        {"40 is cut to 16", "40", false, 16},
        {"letters are not a number", "abc", true, 8},
        {"a lone plus", "+", false, 6},
        {"a minus sign", "-5", false, 6},
        {"empty", "", false, 6},
        {"overflow", "99999999999999999999999", false, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(converter_pool_size(c.value, c.b_frames), c.want);
    }
}

// The whole text has to be a number: "0.5x" gives the default and not 0.5. One leading plus is
// accepted, and negative strengths pass through unclamped.
TEST(StretchSwitches, StrengthIsAFloatElseTheDefaultAndThePresenceSwitchesTakeAnyValue) {
    const struct {
        const char* name;
        std::optional<std::string_view> cas;
        float want;
    } cases[] = {
        {"missing", std::nullopt, 0.8F}, {"zero", "0", 0.0F},       {"plus sign", "+0.5", 0.5F},
        {"negative", "-1.25", -1.25F},  {"exponent", "2e-1", 0.2F}, {"not a number", "stark", 0.8F},
        {"trailing text", "0.5x", 0.8F}, {"empty", "", 0.8F},        {"two signs", "+-1", 0.8F},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(parse_stretch_switches(std::nullopt, std::nullopt, c.cas).cas, c.want);
    }
    // Presence alone counts for these two: an empty text and "0" both switch them on.
    const auto set = parse_stretch_switches("", "0", std::nullopt);
    EXPECT_TRUE(set.bilinear);
    EXPECT_TRUE(set.catmull_rom);
    // Stands apart from the table because NaN equals nothing, itself included, so a comparison
    // with an expected value would fail.
    EXPECT_TRUE(std::isnan(parse_stretch_switches(std::nullopt, std::nullopt, "nan").cas));
}

TEST(FramePlan, FilterAndPassesFollowTheSizesAndSwitches) {
    const StretchSwitches none{};
    // The values are bilinear, catmull_rom and the sharpening strength, in that order.
    const StretchSwitches bilinear{true, false, 0.8F};
    const StretchSwitches cr{false, true, 0.8F};
    const StretchSwitches no_cas{false, false, 0.0F};
    const struct {
        const char* name;
        // The size of the source's content; the output is 1920×1080 in all the cases.
        std::uint32_t cw, ch;
        bool overlay;
        StretchSwitches sw;
        // In the order scaling, filter, overlay_path, two_pass. In these cases the second pass
        // needs three things: a size change, a filter other than bilinear and a strength that is
        // not 0. An overlay at the same size needs the overlay path but just one pass.
        FramePlan want;
    } cases[] = {
        {"same size, no overlay: plain", 1920, 1080, false, none, {false, ScaleFilter::bilinear, false, false}},
        {"same size with overlay: one pass", 1920, 1080, true, none, {false, ScaleFilter::bilinear, true, false}},
        {"height differs: Catmull-Rom then sharpening", 2560, 1440, false, none, {true, ScaleFilter::catmull_rom, true, true}},
        {"only width differs: Lanczos", 2560, 1080, false, none, {true, ScaleFilter::lanczos3, true, true}},
        {"only width differs with TW_STRETCH_CR", 2560, 1080, false, cr, {true, ScaleFilter::catmull_rom, true, true}},
        {"TW_STRETCH_BILINEAR: one bilinear pass", 2560, 1440, false, bilinear, {true, ScaleFilter::bilinear, true, false}},
        {"strength 0: one filtered pass", 2560, 1440, false, no_cas, {true, ScaleFilter::catmull_rom, true, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FramePlan p = plan_frame(c.cw, c.ch, 1920, 1080, c.overlay, c.sw);
        EXPECT_EQ(p.scaling, c.want.scaling);
        EXPECT_EQ(p.filter, c.want.filter);
        EXPECT_EQ(p.overlay_path, c.want.overlay_path);
        EXPECT_EQ(p.two_pass, c.want.two_pass);
    }
}

// A flag that is true marks a held entry. The start itself is tried first, so a free entry 1 is
// found from 1, while from 2 the search passes the held 2 and 3 and wraps round to 0.
TEST(FreePoolEntry, SearchWrapsFromTheStartAndFindsNoneWhenAllAreHeld) {
    std::vector<std::shared_ptr<std::atomic<bool>>> flags;
    for (int i = 0; i < 4; ++i) flags.push_back(std::make_shared<std::atomic<bool>>(false));
    flags[2]->store(true);
    flags[3]->store(true);
    EXPECT_EQ(next_free_entry(flags, 2), 0u);
    EXPECT_EQ(next_free_entry(flags, 1), 1u);
    for (auto& f : flags) f->store(true);
    EXPECT_EQ(next_free_entry(flags, 1), std::nullopt);
}

TEST(FreePoolEntry, AFreeEntryWithMemoryGoesBeforeAnUntouchedOne) {
    std::vector<std::shared_ptr<std::atomic<bool>>> flags;
    for (int i = 0; i < 6; ++i) flags.push_back(std::make_shared<std::atomic<bool>>(false));
    // Stands for the entries that already have memory. These are searched first over the whole
    // ring, so from start 2 the result is 0 although 2 is free as well.
    const auto first_two = [](std::size_t i) { return i < 2; };
    // A recording that holds one picture at a time keeps to the first two.
    EXPECT_EQ(next_free_entry(flags, 2, first_two), 0u);
    // Among the preferred entries the search still begins at the start: 1 wins although 0 is free
    // too.
    EXPECT_EQ(next_free_entry(flags, 1, first_two), 1u);
    flags[0]->store(true);
    flags[1]->store(true);
    // Both held: the next untouched one from the start on.
    EXPECT_EQ(next_free_entry(flags, 4, first_two), 4u);
    // The preference never overrides a held flag: with all entries held there is no result, not
    // even one of the first two.
    for (auto& f : flags) f->store(true);
    EXPECT_EQ(next_free_entry(flags, 0, first_two), std::nullopt);
}

}  // namespace
}  // namespace reelvane::video
