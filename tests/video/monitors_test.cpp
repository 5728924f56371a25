// Monitor list logic: order, choice by name, fallbacks, EDID names, refresh
// rates and the label shown to the user.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "video/capture_portal.hpp"
#include "video/monitors.hpp"

namespace reelvane::video {
namespace {

// Fills only what ordering, choice and size need. Handle, friendly name, refresh rate and native
// size keep their defaults, and tests that depend on them set them afterwards.
MonitorInfo monitor(std::string name, std::int32_t left, std::int32_t top, bool primary = false,
                    std::uint32_t w = 1920, std::uint32_t h = 1080) {
    MonitorInfo m;
    m.device_name = std::move(name);
    m.left = left;
    m.top = top;
    m.primary = primary;
    m.width = w;
    m.height = h;
    return m;
}

// Reduces a list to its device names in order, so one comparison shows the whole sequence on
// failure.
std::vector<std::string> names(const std::vector<MonitorInfo>& list) {
    std::vector<std::string> out;
    for (const auto& m : list) out.push_back(m.device_name);
    return out;
}

// The keys are primary, then left, then top. Monitors equal in all three must keep their input
// order, which calls for a stable sort: FIRST and SECOND, both at 0,0, stay in that order behind
// MAIN although MAIN lies at 100.
TEST(MonitorOrder, PrimaryFirstThenLeftThenTopStably) {
    const struct {
        const char* name;
        std::vector<MonitorInfo> in;
        std::vector<std::string> want;
    } cases[] = {
        {"primary first although another lies to its left",
         {monitor("LEFT", -1920, 0), monitor("MAIN", 0, 0, true)},
         {"MAIN", "LEFT"}},
        {"then by left",
         {monitor("C", 3840, 0), monitor("A", 0, 0), monitor("B", 1920, 0)},
         {"A", "B", "C"}},
        {"then by top",
         {monitor("LOW", 0, 1080), monitor("HIGH", 0, 0)},
         {"HIGH", "LOW"}},
        {"clones keep their order",
         {monitor("FIRST", 0, 0), monitor("SECOND", 0, 0), monitor("MAIN", 100, 0, true)},
         {"MAIN", "FIRST", "SECOND"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // sort_monitors works in place and the table is const, so each case sorts a copy.
        auto list = c.in;
        sort_monitors(list);
        EXPECT_EQ(names(list), c.want);
    }
}

// The search has three steps: the exact name, else the primary, else the first entry. "X" in the
// list without a primary fails the first two steps and ends at "A", so a list that is not empty
// gives a monitor for every name tried here.
TEST(MonitorChoice, NameThenPrimaryThenFirst) {
    const std::vector<MonitorInfo> with_primary{monitor("DUMMY0", 1920, 0, true), monitor("DUMMY1", 0, 0)};
    const std::vector<MonitorInfo> without_primary{monitor("A", 0, 0), monitor("B", 1920, 0)};
    const struct {
        const char* name;
        const std::vector<MonitorInfo>* list;
        const char* wanted;
        const char* expect;  // nullptr: none
    } cases[] = {
        {"exact name", &with_primary, "DUMMY1", "DUMMY1"},
        {"empty setting gives the primary", &with_primary, "", "DUMMY0"},
        {"an unplugged monitor gives the primary", &with_primary, "HDMI-9", "DUMMY0"},
        {"names are compared byte for byte", &with_primary, "dummy1", "DUMMY0"},
        {"no primary: the first", &without_primary, "", "A"},
        {"no primary, unknown name: the first", &without_primary, "X", "A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = find_monitor(*c.list, c.wanted);
        // Fatal, because the next line dereferences the result.
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->device_name, c.expect);
    }
    EXPECT_FALSE(find_monitor(std::vector<MonitorInfo>{}, "").has_value());
}

// With no monitors the name makes no difference. Size and rate have fixed substitutes, but the
// native size stays empty, so a caller can tell that it is unknown.
TEST(MonitorFallbacks, NoMonitorGives1920x1080At60AndNoNativeSize) {
    const std::vector<MonitorInfo> none;
    EXPECT_EQ(monitor_size(none, ""), (PixelSize{1920, 1080}));
    EXPECT_EQ(monitor_size(none, "DUMMY0"), (PixelSize{1920, 1080}));
    EXPECT_EQ(monitor_refresh_rate(none, ""), 60u);
    EXPECT_FALSE(monitor_native_size_even(none, "").has_value());
}

TEST(MonitorFallbacks, SizeRateAndNativeSizeOfTheChosenMonitor) {
    auto main = monitor("MAIN", 0, 0, true, 2560, 1440);
    main.refresh_hz = 144;
    main.native_size = PixelSize{3840, 2160};
    auto side = monitor("SIDE", 2560, 0, false, 1280, 1024);
    side.refresh_hz = 1;  // a mode that reports the hardware default
    const std::vector<MonitorInfo> list{main, side};
    EXPECT_EQ(monitor_size(list, "SIDE"), (PixelSize{1280, 1024}));
    // A name that is not in the list is answered with the primary's values, not with the 1920×1080
    // fallback, which is for an empty list.
    EXPECT_EQ(monitor_size(list, "gone"), (PixelSize{2560, 1440}));
    EXPECT_EQ(monitor_refresh_rate(list, ""), 144u);
    // The reported rate of 1 is not passed on but replaced by 60.
    EXPECT_EQ(monitor_refresh_rate(list, "SIDE"), 60u);
    // The native size is not borrowed from another monitor: MAIN has one, SIDE does not.
    EXPECT_FALSE(monitor_native_size_even(list, "SIDE").has_value());
}

// Each side is lowered to the next even number by itself: 1365×767 becomes 1364×766. 1×1 becomes
// 0×0, which is still a present value and not an empty optional.
TEST(MonitorNativeSize, RoundedDownToEven) {
    const struct {
        PixelSize native, want;
    } cases[] = {
        {{1366, 768}, {1366, 768}},
        {{1365, 767}, {1364, 766}},
        {{1, 1}, {0, 0}},
    };
    for (const auto& c : cases) {
        auto m = monitor("M", 0, 0, true);
        m.native_size = c.native;
        EXPECT_EQ(monitor_native_size_even(std::vector{m}, ""), c.want);
    }
}

// Paths are joined to monitors by their left and top alone. Both clones at 0,0 take the first path
// there, so "SECOND PANEL" and its size are used by neither. A path without a size still gives its
// name, and LOOSE at 5000, which no path matches, stays untouched.
TEST(DisplayPaths, MatchedByPositionFirstPathWins) {
    std::vector<MonitorInfo> list{monitor("CLONE_A", 0, 0), monitor("CLONE_B", 0, 0), monitor("RIGHT", 1920, 0),
                                  monitor("LOOSE", 5000, 0)};
    const std::vector<DisplayPath> paths{
        {PixelSize{3840, 2160}, 0, 0, "FIRST PANEL"},
        {PixelSize{1920, 1080}, 0, 0, "SECOND PANEL"},
        {std::nullopt, 1920, 0, "RIGHT PANEL"},
    };
    apply_display_paths(list, paths);
    EXPECT_EQ(list[0].friendly_name, "FIRST PANEL");
    EXPECT_EQ(list[1].friendly_name, "FIRST PANEL");
    EXPECT_EQ(list[1].native_size, (PixelSize{3840, 2160}));
    EXPECT_EQ(list[2].friendly_name, "RIGHT PANEL");
    EXPECT_FALSE(list[2].native_size.has_value());
    EXPECT_EQ(list[3].friendly_name, "");
    EXPECT_FALSE(list[3].native_size.has_value());
}

TEST(MonitorLabel, ExactCharacters) {
    // The position counts from 0 and the label from 1. The friendly name is inserted only when
    // there is one; the device name DUMMY1 never shows up in its place.
    auto second = monitor("DUMMY1", 0, 0, true, 3840, 2160);
    auto named = monitor("DP-1", 0, 0, false, 2560, 1440);
    named.friendly_name = "DELL U2720Q";
    const struct {
        std::size_t position;
        MonitorInfo m;
        const char* want;
    } cases[] = {
        {1, second, "Monitor 2 · 3840×2160 (Hauptmonitor)"},
        {0, monitor("A", 0, 0), "Monitor 1 · 1920×1080"},
        {0, named, "Monitor 1 · DELL U2720Q · 2560×1440"},
    };
    for (const auto& c : cases) EXPECT_EQ(monitor_label(c.position, c.m), c.want);
    // U+00B7 and U+00D7 as UTF-8, blanks only around the dot.
    EXPECT_EQ(monitor_label(1, second), "Monitor 2 \xC2\xB7 3840\xC3\x97" "2160 (Hauptmonitor)");
}

// A 128-byte EDID base block with the given display descriptors in slots 0 to 3.
std::vector<std::uint8_t> edid_with(std::initializer_list<std::pair<std::uint8_t, std::vector<std::uint8_t>>> descriptors) {
    // Unused slots stay zero. No checksum is written to the last byte, and the names are expected
    // all the same.
    std::vector<std::uint8_t> e(128, 0);
    const std::uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(std::begin(header), std::end(header), e.begin());
    std::size_t slot = 0;
    for (const auto& [tag, text] : descriptors) {
        // Descriptors are 18 bytes long and start at byte 54, so slot 3 covers bytes 108 to 125.
        // There must be at most four: a fifth would start at 126 and be written past the block's
        // end.
        const std::size_t at = 54 + 18 * slot++;
        // The first two bytes of the slot stay zero, which marks a display descriptor and not a
        // timing. The tag is in byte 3 and the text in bytes 5 to 17.
        e[at + 3] = tag;
        // Shorter text is filled up with blanks; anything beyond 13 bytes is cut.
        for (std::size_t i = 0; i < 13; ++i) e[at + 5 + i] = i < text.size() ? text[i] : 0x20;
    }
    return e;
}

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// "DELL U2720Q\n" is 12 bytes, so one blank follows the line feed and both must go. The two bytes
// 0xC3 0xA4 are dropped one by one, leaving "ABC". A serial number is no substitute for a missing
// product name.
TEST(EdidName, ProductNameDescriptorOnly) {
    const struct {
        const char* name;
        std::vector<std::uint8_t> edid;
        const char* want;
    } cases[] = {
        {"name ended by line feed and blanks", edid_with({{0xFC, bytes("DELL U2720Q\n")}}), "DELL U2720Q"},
        {"after a serial descriptor, in the last slot",
         edid_with({{0xFF, bytes("SERIAL123\n")}, {0xFD, {}}, {0x10, {}}, {0xFC, bytes("LG ULTRAGEAR\n")}}),
         "LG ULTRAGEAR"},
        {"all 13 bytes used, no line feed", edid_with({{0xFC, bytes("ABCDEFGHIJKLM")}}), "ABCDEFGHIJKLM"},
        {"control and high bytes dropped", edid_with({{0xFC, {'A', 0x07, 'B', 0xC3, 0xA4, 'C', '\n'}}}), "ABC"},
        {"no product name", edid_with({{0xFF, bytes("SERIAL\n")}}), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(edid_product_name(c.edid), c.want);
    }
}

TEST(EdidName, BrokenBlocksGiveNoName) {
    auto good = edid_with({{0xFC, bytes("PANEL\n")}});
    // Proves that the unchanged block yields a name, so each empty result below comes from the one
    // change made to its copy.
    ASSERT_EQ(edid_product_name(good), "PANEL");
    auto short_block = good;
    // The name in bytes 54 to 71 is still whole; the block is turned down for its length alone.
    short_block.resize(100);
    EXPECT_EQ(edid_product_name(short_block), "");
    auto bad_header = good;
    bad_header[1] = 0x00;
    EXPECT_EQ(edid_product_name(bad_header), "");
    // A timing descriptor (non-zero pixel clock) with 0xFC in byte 3 is no name.
    auto timing = good;
    timing[54] = 0x3A;
    EXPECT_EQ(edid_product_name(timing), "");
    EXPECT_EQ(edid_product_name({}), "");
}

TEST(RefreshRate, FromModeTimingsRoundedWithFallback) {
    const struct {
        const char* name;
        std::uint32_t clock;
        std::uint16_t htotal, vtotal;
        std::uint32_t flags;
        std::uint32_t want;
    } cases[] = {
        {"CVT 1080p60", 148'500'000, 2200, 1125, 0, 60},
        {"59.94 rounds up", 148'351'648, 2200, 1125, 0, 60},
        {"74.76", 136'880'000, 1928, 950, 0, 75},
        {"144", 325'080'000, 2080, 1085, 0, 144},
        {"interlaced 1080i counts fields", 74'250'000, 2200, 1125, 0x10, 60},
        {"double scan halves", 25'175'000, 800, 525, 0x20, 30},
        {"no timings (Xvfb)", 0, 0, 0, 0, 60},
        {"a rate of 1 is the hardware default", 1'000'000, 1000, 1000, 0, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(usable_refresh_rate(mode_refresh_hz(c.clock, c.htotal, c.vtotal, c.flags)), c.want);
    }
    // mode_refresh_hz itself keeps the fraction; rounding is left to usable_refresh_rate.
    EXPECT_NEAR(*mode_refresh_hz(148'351'648, 2200, 1125, 0), 59.94, 0.001);
}

// On Wayland the portal's streams are the monitors; the XWayland monitor at
// the same place and size lends its name, so the "monitor" setting keeps
// meaning the same screen.
TEST(PortalMonitors, XWaylandNamesWhereTheRectangleMatchesElseNumbered) {
    std::vector<MonitorInfo> xwayland = {monitor("DP-1", 0, 0, true), monitor("HDMI-A-1", 1920, 0)};
    xwayland[1].friendly_name = "Beamer";
    const struct {
        const char* name;
        std::vector<PortalMonitorStream> streams;
        std::vector<std::string> want_names;
        std::vector<bool> want_primary;
    } cases[] = {
        {"both match", {{41, 1920, 0, 1920, 1080}, {40, 0, 0, 1920, 1080}}, {"DP-1", "HDMI-A-1"}, {true, false}},
        {"a size that XWayland does not show", {{40, 0, 0, 2560, 1440}}, {"Wayland-1"}, {true}},
        {"no stream at the origin has no primary", {{40, 100, 0, 800, 600}, {41, 900, 0, 800, 600}},
         {"Wayland-1", "Wayland-2"}, {false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = monitors_from_portal(c.streams, xwayland);
        // The first case passes the right-hand stream first and expects DP-1 in front, so the
        // result is sorted and does not follow the stream order.
        EXPECT_EQ(names(out), c.want_names);
        std::vector<bool> primary;
        for (const auto& m : out) primary.push_back(m.primary);
        EXPECT_EQ(primary, c.want_primary);
    }
    const auto both = monitors_from_portal(std::vector<PortalMonitorStream>{{41, 1920, 0, 1920, 1080}}, xwayland);
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(both[0].friendly_name, "Beamer");
    // The friendly name comes from the XWayland monitor, but the handle must come from the stream.
    EXPECT_EQ(both[0].handle, 41u) << "the stream's node";
}

// Zero width and height are raised to 1. Since the list has an entry, monitor_size reports its 1×1
// and not the 1920×1080 fallback.
TEST(PortalMonitors, AStreamWithoutASizeStillCountsAsOnePixel) {
    const auto out = monitors_from_portal(std::vector<PortalMonitorStream>{{7, 0, 0, 0, 0}}, {});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].width, 1u);
    EXPECT_EQ(out[0].height, 1u);
    EXPECT_EQ(monitor_size(out, ""), (PixelSize{1, 1}));
}

}  // namespace
}  // namespace reelvane::video
