// The settings page's geometry and the texts and numbers of the recording
// section: tabs, label column, resolution choices and sizes, the hints of
// "Gestreckt aufnehmen" and "Puffer im RAM", and the benchmark columns.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "ui/pages/settings_texts.hpp"

namespace reelvane::ui {
namespace {

// The strip is inset by 4 points on each side and the rest is cut into equal tabs: 708 − 8 = 700,
// and 700 / 7 = 100 per tab. Tab 0 therefore starts at 100 + 4 = 104 and tab 6 at 104 + 6 × 100 =
// 704, ending at 804, which is 4 short of the strip's right edge at 808.
TEST(SettingsLayout, TabRectanglesSplitTheStripInSeven) {
    const Rect strip{{100, 50}, {100 + 708, 94}};  // (708 − 8) / 7 = 100
    EXPECT_EQ(settings_tab_rect(strip, 0), (Rect{{104, 54}, {204, 90}}));
    EXPECT_EQ(settings_tab_rect(strip, 6), (Rect{{704, 54}, {804, 90}}));
    // Neighbouring tabs must share their edge exactly, so that no point of the strip lies in a gap
    // or in two tabs. The loop starts at 1 because i − 1 would wrap round for an unsigned 0.
    for (std::size_t i = 1; i < kSettingsTabCount; ++i)
        EXPECT_EQ(settings_tab_rect(strip, i).min.x, settings_tab_rect(strip, i - 1).max.x);
    EXPECT_EQ(kSettingsTabTitles[6], "Allgemein");
}

// The expected widths fit "row width − 340 − second argument", held at 120 or more: 600 − 340 − 18
// = 242, while 400 − 340 = 60 is raised to 120. Below that floor the second argument no longer
// changes the result, as the two rows of 400 show.
TEST(SettingsLayout, LabelColumnKeepsAtLeast120) {
    EXPECT_FLOAT_EQ(settings_label_width(600, 0), 260);
    EXPECT_FLOAT_EQ(settings_label_width(600, 18), 242);
    EXPECT_FLOAT_EQ(settings_label_width(400, 0), 120);
    EXPECT_FLOAT_EQ(settings_label_width(400, 18), 120);
    // A 960-point window leaves a row of 960 − 240 − 68 − 44 = 608 points.
    EXPECT_GE(settings_label_width(608, 18), 120);
}

// The first option is the source's full height, followed by standard heights that lie strictly
// below it. A source of 720 thus offers no second "720p" entry and is left with one option.
TEST(RecordingValues, ResolutionOptionsFollowTheSourceHeight) {
    const auto at1080 = resolution_options(1080);
    // A fatal check, because the lines below index the list and must not run on a shorter one.
    ASSERT_EQ(at1080.size(), 2u);
    EXPECT_EQ(at1080[0].label, "Voll (1080p)");
    EXPECT_EQ(at1080[1].label, "720p");
    EXPECT_EQ(at1080[1].height, 720u);
    EXPECT_EQ(resolution_options(720).size(), 1u);  // the row is hidden
    const auto at2160 = resolution_options(2160);
    ASSERT_EQ(at2160.size(), 4u);
    EXPECT_EQ(at2160[1].label, "1440p");

    // A stored limit of 0 means no limit, so it selects the full-size entry at index 0, just like
    // a limit at or above the source height.
    EXPECT_EQ(selected_resolution(at1080, 1080, 0), 0u);
    EXPECT_EQ(selected_resolution(at1080, 1080, 1080), 0u);  // not below the source: full size
    EXPECT_EQ(selected_resolution(at1080, 1080, 1440), 0u);
    EXPECT_EQ(selected_resolution(at1080, 1080, 721), 1u);   // rounded down to even
    // 900 is below the source and already even, but no option has that height. The result is then
    // empty instead of the nearest option, so a caller has to handle a value that matches no
    // choice.
    EXPECT_EQ(selected_resolution(at1080, 1080, 900), std::nullopt);
}

// The width is scaled from the limit as given, and only then are both sides rounded down to even.
// For 2560×1080 at 721: 2560 × 721 / 1080 = 1709.04, which becomes 1708, and 721 becomes 720.
// Rounding the limit first would give 2560 × 720 / 1080 = 1706 instead. A limit of 0, or one not
// below the source height, leaves the size as it is.
TEST(RecordingValues, EffectiveSizeRoundsDownToEven) {
    const struct {
        FrameSize source;
        std::uint32_t max_height;
        FrameSize want;
    } cases[] = {
        {{1366, 768}, 720, {1280, 720}},
        {{1920, 1080}, 720, {1280, 720}},
        {{1920, 1080}, 0, {1920, 1080}},
        {{1920, 1080}, 1080, {1920, 1080}},
        {{1920, 1080}, 1440, {1920, 1080}},
        {{2560, 1080}, 721, {1708, 720}},
        {{3000000000u, 4000000000u}, 1080, {810, 1080}},  // 64-bit product
        {{1920, 0}, 720, {1920, 0}},                      // no division by a height of 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(effective_size(c.source, c.max_height), c.want) << c.source.first << "×" << c.source.second;
}

TEST(RecordingValues, StretchHintNamesDesktopAndNativeSize) {
    video::MonitorInfo m;
    m.width = 1920;
    m.height = 1080;
    // The monitor record m is not passed here, so the 1920×1080 in the text comes from
    // stretch_hint itself as its fallback. The next case passes a record without a native size,
    // and the same sentence then carries that record's own 1600×900.
    EXPECT_EQ(stretch_hint(std::nullopt, true), "Monitor-Auflösung nicht erkannt – Desktop 1920×1080");
    m.width = 1600;
    m.height = 900;
    EXPECT_EQ(stretch_hint(m, true), "Monitor-Auflösung nicht erkannt – Desktop 1600×900");
    // Once the native size is known and differs from the desktop, the flag picks the sentence:
    // stretched to the native size when on, clips left at the desktop size when off.
    m.native_size = video::PixelSize{1920, 1080};
    EXPECT_EQ(stretch_hint(m, true), "Erkannt: Desktop 1600×900 → wird auf 1920×1080 gestreckt (Monitor nativ)");
    EXPECT_EQ(stretch_hint(m, false), "Erkannt: Desktop 1600×900, Monitor 1920×1080 – Clips bleiben 1600×900");
    m.width = 1920;
    m.height = 1080;
    EXPECT_EQ(stretch_hint(m, false), "Monitor 1920×1080 · Desktop 1920×1080 – kein Strecken nötig");
}

// The estimate is compared after formatting to one decimal, the precision ram_hint also shows, so
// small changes in the formula that a user could not see do not break the test.
TEST(RecordingValues, RamEstimateAndHint) {
    const auto gb = [](FrameSize s, std::uint32_t seconds) {
        return fmt::format("{:.1f}", ram_buffer_estimate_gb(60, 15, s, seconds));
    };
    EXPECT_EQ(gb({1920, 1080}, 30), "0.1");
    EXPECT_EQ(gb({1920, 1080}, 300), "0.8");
    EXPECT_EQ(gb({3840, 2160}, 30), "0.4");

    constexpr std::uint64_t GiB = 1ull << 30;
    // The limit itself does not count as low: one byte less than 12 GiB does, exactly 12 GiB does
    // not.
    EXPECT_TRUE(low_ram(12 * GiB - 1));
    EXPECT_FALSE(low_ram(12 * GiB));

    // The estimate is rounded to one decimal (0.13 becomes 0.1) and the RAM is given in whole GiB.
    // The folder name appears in the text for the switched-off state, but not in the one for the
    // switched-on state, where the buffer is not on disk.
    EXPECT_EQ(ram_hint(false, 0.13, 16 * GiB, "/home"),
              "Aus: Puffer liegt auf /home neben deinen Clips · An: im Arbeitsspeicher, schont die SSD, braucht ca. "
              "0.1 GB (max. 0,8 GB) von 16 GB RAM");
    EXPECT_EQ(ram_hint(true, 0.78, 8 * GiB, "/home"),
              "Die letzten Minuten liegen im Arbeitsspeicher – deine SSD wird gar nicht beschrieben · braucht ca. 0.8 "
              "GB, nie mehr als 0,8 GB, von 8 GB RAM");
}

// Sets just the fields the column functions are tested on; the rest keep their defaults. The
// bitrate may be left out where the size is to be estimated from resolution, frame rate and
// quality.
BenchmarkResult result(std::uint32_t w, std::uint32_t h, std::uint32_t fps, std::uint32_t quality, float mbps = 0) {
    BenchmarkResult r;
    r.width = w;
    r.height = h;
    r.level.fps = fps;
    r.level.quality = quality;
    r.bitrate_mbps = mbps;
    return r;
}

// A higher quality number means smaller files: 15, 17 and 20 give 270, 200 and 120. The size does
// not shrink in step with the pixels: 1280×720 has 44 % of the pixels of 1920×1080, but 110 is 55
// % of 200.
TEST(BenchmarkColumns, MegabytesPerMinute) {
    EXPECT_EQ(megabytes_per_minute(result(1920, 1080, 60, 15), false), 270);
    EXPECT_EQ(megabytes_per_minute(result(1920, 1080, 60, 17), false), 200);
    EXPECT_EQ(megabytes_per_minute(result(1280, 720, 60, 17), false), 110);
    EXPECT_EQ(megabytes_per_minute(result(1920, 1080, 60, 20), false), 120);
    // With a game running the measured rate counts, at least 1 Mbit/s.
    EXPECT_EQ(megabytes_per_minute(result(1920, 1080, 60, 15, 2.0f), true), 20);
    // A rate of 0.1 is first raised to 1 Mbit/s; 1 × 60 / 8 = 7.5 MB per minute then rounds to 10.
    // In the case above, 2 × 60 / 8 = 15 rounds up to 20.
    EXPECT_EQ(megabytes_per_minute(result(1920, 1080, 60, 15, 0.1f), true), 10);
}

// Two things can mark a result as stuttering. With the same 59.4 frames a third argument of 2
// still passes and 3 does not, and a rate too far below the target fails even with a third
// argument of 0, as 56.9 of 60 shows.
TEST(BenchmarkColumns, FrameRateLoadAndVideoChip) {
    const auto smooth = frame_rate_text(59.4, 60, 2);
    EXPECT_EQ(smooth.text, "59 / 60 ✓");
    EXPECT_EQ(smooth.color, palette::kLevelGreen);
    const auto stutter = frame_rate_text(59.4, 60, 3);
    EXPECT_EQ(stutter.text, "59 / 60 · ruckelt");
    EXPECT_EQ(stutter.color, palette::kDangerText);
    EXPECT_EQ(frame_rate_text(62, 60, 0).text, "60 / 60 ✓");  // never above the target
    EXPECT_EQ(frame_rate_text(56.9, 60, 0).text, "57 / 60 · ruckelt");

    // A small load is worded as below one percent, so it does not read as a rounded "0 %".
    EXPECT_EQ(load_percent_text(0.4), "unter 1 %");
    EXPECT_EQ(load_percent_text(1.0), "1 %");
    EXPECT_EQ(load_percent_text(12.6), "13 %");

    EXPECT_EQ(video_chip_text(std::nullopt), std::nullopt);
    // A reading of 0.0 is treated like a missing one and gives no text at all, not "0 %".
    EXPECT_EQ(video_chip_text(0.0), std::nullopt);
    EXPECT_EQ(video_chip_text(40.2)->text, "40 %");
    EXPECT_EQ(video_chip_text(40.2)->color, palette::kTextPrimary);
    EXPECT_EQ(video_chip_text(86.0)->color, palette::kDangerText);
}

// The toast turns quality 17 into the word "Hoch" and leaves the level's height limit out. The
// flag only adds the remark about game profiles to the detail line; the part before it stays the
// same.
TEST(BenchmarkColumns, ApplyToastWithAndWithoutProfiles) {
    const QualityLevel level{.name = "Ausgewogen", .description = "", .fps = 60, .quality = 17, .max_height = 1080};
    const ToastText plain = level_applied_toast(level, false);
    EXPECT_EQ(plain.title, "„Ausgewogen“ übernommen");
    EXPECT_EQ(plain.detail, "60 FPS, Qualität Hoch");
    EXPECT_EQ(level_applied_toast(level, true).detail,
              "60 FPS, Qualität Hoch · Spielprofile behalten ihre eigenen Werte");
}

// A status text wins over the host: it is shown unchanged whether or not a host is configured. The
// host only matters when there is no status to show.
TEST(GeneralTexts, VersionHintNeverEndsInABlankHost) {
    const struct {
        const char* status;
        const char* host;
        const char* hint;
    } cases[] = {
        {"", "updates.example", "Updates kommen automatisch von updates.example"},
        {"", "", "In diesem Build ist keine Update-Adresse eingetragen."},
        {"Suche nach Updates …", "", "Suche nach Updates …"},
        {"Suche nach Updates …", "updates.example", "Suche nach Updates …"},
    };
    for (const auto& c : cases) EXPECT_EQ(update_hint(c.status, c.host), c.hint) << c.status << "|" << c.host;
}

}  // namespace
}  // namespace reelvane::ui
