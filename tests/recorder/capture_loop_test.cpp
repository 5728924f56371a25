// The capture loop with a clock that moves only when the loop sleeps and a
// capture and encoder that follow a script: time stamps, pacing, the skip
// and keyframe rules, the 500-ms checks, the status line, the counters.

#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "recorder/capture_loop.hpp"
#include "recorder/capture_rules.hpp"
#include "recorder/frame_counters.hpp"
#include "video_fakes.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;
using test::kEpoch;
using test::count_of;
using test::VideoRig;

// ---- the timeline ----

TEST(Timeline, SlotsAndTimeStamps) {
    const struct {
        std::int64_t slot;
        std::uint32_t fps;
        std::int64_t ts;
    } cases[] = {
        {600, 60, 100000000},  // 10 s
        {1, 60, 166666},
        {3, 144, 208333},
        {0, 30, 0},
        {4'000'000'000, 240, 166666666666666},  // half a year of slots still fits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("slot {} at {} fps", c.slot, c.fps));
        EXPECT_EQ(slot_ts(c.slot, c.fps), c.ts);
    }
    // A slot's start lies inside that slot and one nanosecond earlier lies in the one before.
    for (const std::uint32_t fps : {10u, 30u, 60u, 144u, 240u}) {
        for (std::int64_t s = 1; s < 2000; ++s) {
            const auto start = slot_start(s, fps);
            ASSERT_EQ(frame_slot(start, fps), s) << fps << " fps, slot " << s;
            ASSERT_EQ(frame_slot(start - 1ns, fps), s - 1) << fps << " fps, slot " << s;
        }
    }
    EXPECT_EQ(frame_slot(-5s, 60), 0);
}

TEST(FrameRules, UnchangedPicturesWaitUpTo100Ms) {
    const struct {
        const char* name;
        bool every_frame, new_picture, overlay_changed;
        std::optional<std::chrono::nanoseconds> since;
        bool unchanged;
    } cases[] = {
        {"same picture 50 ms after the last one", false, false, false, 50ms, true},
        {"same picture 100 ms after: encoded again", false, false, false, 100ms, false},
        {"nothing encoded yet", false, false, false, std::nullopt, false},
        {"new picture", false, true, false, 10ms, false},
        {"overlay changed", false, false, true, 10ms, false},
        {"fixed frame rate", true, false, false, 10ms, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(frame_unchanged(c.every_frame, c.new_picture, c.overlay_changed, c.since), c.unchanged);
    }
}

TEST(FrameRules, DeliberateFailuresComeEveryNSecondsAtMostFourTimes) {
    const struct {
        std::uint32_t n;
        unsigned k;
        std::chrono::nanoseconds at;
        bool due;
    } cases[] = {
        {3, 0, 2999ms, false}, {3, 0, 3s, true}, {3, 1, 5s, false}, {3, 1, 6s, true},
        {3, 3, 12s, true},     {3, 4, 100s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("n {} k {} at {} ms", c.n, c.k, c.at.count() / 1000000));
        EXPECT_EQ(test_failure_due(c.n, c.k, c.at), c.due);
    }
}

TEST(CaptureTexts, DescriptionAndStatusLine) {
    EXPECT_EQ(capture_description(video::gpu_vendor_from_id(0x10DE), false), "NVIDIA · eigener Recorder");
    EXPECT_EQ(capture_description(video::gpu_vendor_from_id(0x1022), false), "AMD · eigener Recorder");
    EXPECT_EQ(capture_description(video::gpu_vendor_from_id(0x1002), true), "AMD VA-API · eigener Recorder");
    EXPECT_EQ(capture_description(video::gpu_vendor_from_id(0x8086), false), "Intel · eigener Recorder");
    EXPECT_EQ(capture_description(video::gpu_vendor_from_id(0x1AF4), false), "GPU · eigener Recorder");
    // A CPU rasteriser has no PCI vendor: it must not be sold as a GPU.
    const auto llvmpipe = video::classify_adapter(std::nullopt, false, "llvmpipe (LLVM 15.0.6, 256 bits)");
    EXPECT_EQ(capture_description(llvmpipe.vendor, false), "CPU · eigener Recorder");

    StatusFigures f;
    f.seconds = 10;
    f.captured = 598;
    f.encoded = 590;
    f.too_late = 3;
    f.encoder_full = 2;
    f.no_room = 1;
    f.unchanged = 4;
    f.keyframes = 3;
    f.bytes = 12'500'000;
    f.qp = 19;
    f.buffered_seconds = 9;
    f.private_mb = 300;
    EXPECT_EQ(status_line(f),
              "Status: 60 Bilder/s vom Bildschirm, 59 kodiert/s, 6 ausgelassen (zu spät 3, Encoder voll 2, kein Platz 1), "
              "4 unverändert, 3 Keyframes, 10.0 Mbit/s (QP 19), Puffer 9 s, RAM Tarnwick 300 MB");
}

TEST(CaptureTexts, TheStageLineNamesTheStageThatDroppedThePictures) {
    const auto figures = [](std::uint64_t missed, std::uint64_t late, std::uint64_t full, std::uint64_t no_room, double convert,
                            double readback, double encode) {
        StageFigures g;
        g.slot_ms = 16.7;
        g.capture_ms = 2.5;
        g.convert_ms = convert;
        g.readback_ms = readback;
        g.encode_ms = encode;
        g.push_ms = 0.02;
        g.capture_missed = missed;
        g.too_late = late;
        g.encoder_full = full;
        g.no_room = no_room;
        return g;
    };
    const struct {
        const char* name;
        StageFigures f;
        const char* stage;
    } cases[] = {
        {"nothing dropped", figures(0, 0, 0, 0, 1.2, 0, 14), ""},
        {"the encoder's queue full", figures(0, 2, 30, 5, 1.2, 0.1, 19), "Encoder"},
        {"the encoder waits for read-backs", figures(0, 0, 10, 10, 1.2, 12, 4), "Rücklesen"},
        {"the capture read too late", figures(40, 3, 0, 0, 1.2, 0, 6), "Aufnahme"},
        {"the loop busy converting", figures(0, 40, 0, 0, 15.5, 0, 6), "Umrechnung"},
        {"the loop idle yet late", figures(0, 40, 0, 0, 1.2, 0, 6), "Bild-Schleife (bekam keine Rechenzeit)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(limiting_stage(c.f), c.stage);
    }
    EXPECT_EQ(stage_line(cases[0].f),
              "Stufen je Bild: Aufnahme 2.5 ms, Umrechnung 1.2 ms, Einblendung 0.0 ms, Rücklesen 0.0 ms, Encoder 14.0 ms, Puffer 0.02 ms");
    EXPECT_EQ(stage_line(cases[1].f),
              "Stufen je Bild: Aufnahme 2.5 ms, Umrechnung 1.2 ms, Einblendung 0.0 ms, Rücklesen 0.1 ms, Encoder 19.0 ms, Puffer 0.02 ms · "
              "Engpass: Encoder");
}

TEST(CaptureMonitors, WindowsMonitorAndMonitorChange) {
    std::vector<video::MonitorInfo> monitors(2);
    monitors[0].device_name = "LEFT";
    monitors[0].handle = 11;
    monitors[0].width = 1920;
    monitors[0].height = 1080;
    monitors[0].left = -1920;
    monitors[1].device_name = "MAIN";
    monitors[1].handle = 22;
    monitors[1].width = 2560;
    monitors[1].height = 1440;
    monitors[1].primary = true;

    // Mostly on the left monitor, partly on the main one.
    EXPECT_EQ(monitor_of_window(monitors, {-1000, 100, 1200, 600})->handle, 11u);
    EXPECT_EQ(monitor_of_window(monitors, {-100, 100, 1200, 600})->handle, 22u);
    // Off every monitor: the primary one.
    EXPECT_EQ(monitor_of_window(monitors, {9000, 9000, 100, 100})->handle, 22u);
    EXPECT_FALSE(monitor_of_window({}, {0, 0, 10, 10}).has_value());

    EXPECT_FALSE(monitor_changed(monitors, "MAIN", 22));
    EXPECT_FALSE(monitor_changed(monitors, "", 22));
    EXPECT_TRUE(monitor_changed(monitors, "LEFT", 22));
    EXPECT_TRUE(monitor_changed(monitors, "GONE", 11));  // falls back to the primary one
    EXPECT_FALSE(monitor_changed({}, "LEFT", 22));
}

TEST(CaptureProfile, RowOfARun) {
    const struct {
        const char* name;
        std::optional<std::size_t> state;
        std::optional<std::string> tw_profile;
        std::optional<std::string> remembered;
        Result<std::size_t> want;
    } cases[] = {
        {"the run's row wins", 4, "2", "none", 4},
        {"TW_PROFILE before the file", std::nullopt, "+2", "5", 2},
        {"TW_PROFILE 7 does not exist", std::nullopt, "7", "5", 5},
        {"remembered row", std::nullopt, std::nullopt, "3", 3},
        {"remembered above 6", std::nullopt, std::nullopt, "9", 0},
        {"remembered garbage", std::nullopt, std::nullopt, "x", 0},
        {"nothing remembered", std::nullopt, std::nullopt, std::nullopt, 0},
        {"remembered none", std::nullopt, std::nullopt, "none",
         std::unexpected(std::string("Eigener Recorder läuft mit Karte 1.0 nicht (gemerkt) – nach einem Treiber-Update wird neu probiert"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose_profile(c.state, c.tw_profile, c.remembered, "Karte 1.0"), c.want);
    }
}

// ---- the frame loop ----

TEST(FrameLoop, MovingPictureIsEncodedInEverySlotAtItsTimeStampAndTheTimelineSurvivesARestart) {
    VideoRig rig;
    const auto encoded_before = FRAMES_ENCODED.load();
    rig.stop_at(2.0);
    VideoRunState state;
    ASSERT_TRUE(rig.run(state).has_value());

    const auto& ts = rig.backend.encoder_log->submitted_ts;
    ASSERT_EQ(ts.size(), 120u);
    for (std::size_t i = 0; i < ts.size(); ++i) ASSERT_EQ(ts[i], slot_ts(static_cast<std::int64_t>(i), 60)) << i;
    EXPECT_EQ(FRAMES_ENCODED.load() - encoded_before, 120u);
    EXPECT_GE(rig.video_packets(), 119u);

    auto report = rig.reports.try_recv();
    ASSERT_TRUE(report.has_value());
    ASSERT_TRUE(report->has_value()) << report->error();
    EXPECT_EQ((*report)->description, "GPU · eigener Recorder");
    EXPECT_EQ((*report)->width, 64u);
    EXPECT_EQ((*report)->height, 36u);
    EXPECT_EQ(rig.in.shared.timeline_anchor->get(), test::kFiletimeAtEpoch);
    EXPECT_EQ(rig.in.shared.heartbeat_ms->load(), 1991u);  // the last pass, half a slot into slot 119
    EXPECT_TRUE(rig.log().ends_with("Aufnahme gestoppt\n")) << rig.log();
    // Paced by the slots: each pass comes half a slot after its slot began,
    // when that slot's picture has been read; the capture reads at the slots' starts.
    EXPECT_EQ(rig.clock.t, kEpoch + 2s + 8333333ns);
    EXPECT_EQ(rig.clock.sleeps.front(), 25000000ns);
    EXPECT_EQ(*rig.backend.paced, std::pair(kEpoch, 60u));

    // A new run of the same recording: no second report, the anchor and the time stamps go on.
    rig.clock.t += 700ms;
    rig.in.shared.stop->store(false);
    rig.stop_at(3.5);
    ASSERT_TRUE(rig.run(state).has_value());
    EXPECT_FALSE(rig.reports.try_recv().has_value());
    EXPECT_EQ(rig.in.shared.timeline_anchor->get(), test::kFiletimeAtEpoch);
    ASSERT_GT(ts.size(), 120u);
    EXPECT_EQ(ts[120], slot_ts(162, 60));  // 2.7 s
    EXPECT_EQ(ts.back(), slot_ts(209, 60));
}

TEST(FrameLoop, APictureTakenInASlotKeepsThatSlotsTimeStampHoweverLateItIsSeen) {
    // The capture takes a picture at the start of every slot and hands it
    // over 20 ms later (more than a slot), as a busy X server may; the first
    // one is there at once.
    const auto lagging = [](SteadyTime t) { return t < kEpoch + 20ms ? std::uint64_t{1} : test::moving(60)(t - 20ms); };
    const auto taken_at = [](std::uint64_t n) -> std::optional<SteadyTime> {
        return kEpoch + slot_start(static_cast<std::int64_t>(n) - 1, 60);
    };
    auto skipped_before = FRAMES_SKIPPED.load();
    for (const bool cfr : {false, true}) {
        SCOPED_TRACE(cfr ? "every slot encoded" : "changed pictures encoded");
        VideoRig rig;
        rig.backend.published = lagging;
        rig.backend.taken_at = taken_at;
        rig.switches.cfr = cfr;
        rig.stop_at(2.0);
        VideoRunState state;
        ASSERT_TRUE(rig.run(state).has_value());
        // Each picture is seen one slot after it was taken and keeps the time
        // stamp of its own slot; no repeat takes a slot whose picture is late.
        const auto& ts = rig.backend.encoder_log->submitted_ts;
        ASSERT_EQ(ts.size(), 119u);
        for (std::size_t i = 0; i < ts.size(); ++i) ASSERT_EQ(ts[i], slot_ts(static_cast<std::int64_t>(i), 60)) << i;
        EXPECT_EQ(FRAMES_SKIPPED.load(), skipped_before);
    }
    skipped_before = FRAMES_SKIPPED.load();
    {
        // Passes that end 30 ms late miss pictures: those count as too late,
        // the ones taken keep their slots.
        VideoRig rig;
        rig.backend.published = lagging;
        rig.backend.taken_at = taken_at;
        rig.clock.overshoot = 30ms;
        rig.stop_at(2.0);
        VideoRunState state;
        ASSERT_TRUE(rig.run(state).has_value());
        const auto& ts = rig.backend.encoder_log->submitted_ts;
        ASSERT_GE(ts.size(), 30u);
        for (std::size_t i = 1; i < ts.size(); ++i) ASSERT_GT(ts[i], ts[i - 1]) << i;
        const auto pictures = static_cast<std::uint64_t>((ts.back() * 60 + test::kSecond / 2) / test::kSecond) + 1;
        EXPECT_EQ(FRAMES_SKIPPED.load() - skipped_before, pictures - ts.size());
    }
}

// The slot of each submitted time stamp at 60 fps.
std::vector<std::int64_t> submitted_slots(const VideoRig& rig) {
    std::vector<std::int64_t> slots;
    for (const auto ts : rig.backend.encoder_log->submitted_ts) slots.push_back((ts * 60 + test::kSecond / 2) / test::kSecond);
    return slots;
}

TEST(FrameLoop, WithEverySlotEncodedASlotThatGotNoPictureShowsThePictureBeforeIt) {
    // The screen changes in two of every three slots, each picture read at
    // the start of its slot: the third slot's picture is the one before it,
    // and its slot is over only when the next picture is already there.
    const auto slot_of_picture = [](std::uint64_t n) { return static_cast<std::int64_t>((n - 1) / 2 * 3 + (n - 1) % 2); };
    const auto published = [](SteadyTime t) {
        const auto slot = frame_slot(t - kEpoch, 60);
        return static_cast<std::uint64_t>(slot / 3 * 2 + std::min<std::int64_t>(slot % 3, 1) + 1);
    };
    const auto taken_at = [&](std::uint64_t n) -> std::optional<SteadyTime> { return kEpoch + slot_start(slot_of_picture(n), 60); };
    const struct {
        const char* name;
        bool cfr;
        std::size_t encoded;  // in 2 s
    } cases[] = {
        {"every slot encoded: the third slot repeats the picture before it", true, 119},
        {"changed pictures encoded: the third slot is unchanged", false, 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto skipped_before = FRAMES_SKIPPED.load();
        VideoRig rig;
        rig.backend.published = published;
        rig.backend.taken_at = taken_at;
        rig.switches.cfr = c.cfr;
        rig.stop_at(2.0);
        VideoRunState state;
        ASSERT_TRUE(rig.run(state).has_value());
        const auto slots = submitted_slots(rig);
        const auto& pictures = *rig.backend.converted;
        ASSERT_EQ(slots.size(), c.encoded);
        ASSERT_EQ(pictures.size(), c.encoded);
        for (std::size_t i = 0; i < slots.size(); ++i) {
            // Each picture in its own slot; a repeat shows the newest picture before its slot.
            const std::int64_t slot = c.cfr ? static_cast<std::int64_t>(i) : slot_of_picture(i + 1);
            ASSERT_EQ(slots[i], slot) << i;
            ASSERT_EQ(pictures[i], published(kEpoch + slot_start(slot, 60))) << i;
        }
        EXPECT_EQ(FRAMES_SKIPPED.load(), skipped_before);
    }
}

TEST(FrameLoop, AfterAStalledLoopOnlyTheFirstThreeSlotsOfTheGapRepeatThePictureShownBefore) {
    // The screen stands still from slot 30 to 35 and moves again in slot 36,
    // while the loop gets no processor from the middle of slot 30 to the
    // middle of slot 36: it then finds the picture of slot 36, six empty
    // slots before it, and the picture shown in them still kept.
    VideoRig rig;
    rig.backend.published = [](SteadyTime t) {
        const auto slot = frame_slot(t - kEpoch, 60);
        return static_cast<std::uint64_t>(slot < 30 ? slot + 1 : slot < 36 ? 30 : slot - 5);
    };
    rig.backend.taken_at = [](std::uint64_t n) -> std::optional<SteadyTime> {
        return kEpoch + slot_start(static_cast<std::int64_t>(n <= 30 ? n - 1 : n + 5), 60);
    };
    rig.switches.cfr = true;
    bool stalled = false;
    rig.clock.on_sleep = [&](SteadyTime t) {
        if (!stalled && t >= kEpoch + 500ms) {
            stalled = true;
            rig.clock.t += 100ms;
        }
        if (rig.clock.t >= kEpoch + 1s) rig.in.shared.stop->store(true);
    };
    const auto skipped_before = FRAMES_SKIPPED.load();
    VideoRunState state;
    ASSERT_TRUE(rig.run(state).has_value());
    ASSERT_TRUE(stalled);

    const auto slots = submitted_slots(rig);
    const auto& pictures = *rig.backend.converted;
    const auto at = std::find(slots.begin(), slots.end(), 29);
    ASSERT_NE(at, slots.end());
    const auto i = static_cast<std::size_t>(at - slots.begin());
    ASSERT_GE(slots.size(), i + 6);
    EXPECT_EQ(std::vector(slots.begin() + static_cast<std::ptrdiff_t>(i), slots.begin() + static_cast<std::ptrdiff_t>(i + 6)),
              (std::vector<std::int64_t>{29, 30, 31, 32, 36, 37}));
    EXPECT_EQ(std::vector(pictures.begin() + static_cast<std::ptrdiff_t>(i), pictures.begin() + static_cast<std::ptrdiff_t>(i + 6)),
              (std::vector<std::uint64_t>{30, 30, 30, 30, 31, 32}));
    EXPECT_EQ(FRAMES_SKIPPED.load() - skipped_before, 3u);  // slots 33, 34 and 35
}

TEST(FrameLoop, TheProgressMarkWaitsForPacketsTheEncoderStillHolds) {
    const struct {
        const char* name;
        std::size_t delay;
        std::int64_t settled;  // after 1 s at 60 fps: slots 0 … 59 handled
    } cases[] = {
        {"nothing held: up to the end of the last slot", 0, slot_ts(60, 60)},
        {"three held: up to the end of the newest packet", 3, slot_ts(57, 60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoRig rig;
        rig.backend.encoder.delay = c.delay;
        rig.stop_at(1.0);
        VideoRunState state;
        ASSERT_TRUE(rig.run(state).has_value());
        EXPECT_EQ(rig.in.shared.progress->settled(), c.settled);
    }
}

TEST(FrameLoop, SkipRulesByEncoderAndSwitches) {
    const struct {
        const char* name;
        bool moving;
        bool cfr;
        bool keyframe_requests;
        std::size_t encoded;  // in 2 s at 60 fps
        bool fixed_rate_line;
    } cases[] = {
        {"still picture: again every 100 ms", false, false, true, 20, false},
        {"moving picture: every slot", true, false, true, 120, false},
        // Without a new picture a slot is filled once it is over: the last one is still running.
        {"TW_CFR: every slot", false, true, true, 119, true},
        {"no keyframes on request: every slot", false, false, false, 119, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoRig rig;
        rig.backend.published = c.moving ? test::moving(60) : test::still();
        rig.backend.encoder.keyframe_requests = c.keyframe_requests;
        rig.switches.cfr = c.cfr;
        rig.stop_at(2.0);
        VideoRunState state;
        ASSERT_TRUE(rig.run(state).has_value());
        EXPECT_EQ(rig.backend.encoder_log->submitted_ts.size(), c.encoded);
        EXPECT_EQ(count_of(rig.log(), "Feste Bildrate: jedes Bild wird kodiert\n"), c.fixed_rate_line ? 1u : 0u);
    }
}

TEST(FrameLoop, KeyframesAreRequestedEvery4SecondsUntilTheEncoderIgnoresThemFor10) {
    {
        VideoRig rig(10);
        rig.backend.published = test::moving(10);
        rig.stop_at(9.0);
        VideoRunState state;
        ASSERT_TRUE(rig.run(state).has_value());
        EXPECT_EQ(rig.backend.encoder_log->keyframe_requests, 3);  // the probe at 0 s, then 4 s and 8 s
        std::vector<std::int64_t> keys;
        for (const auto& e : rig.pictures())
            if (e.keyframe) keys.push_back(e.ts);
        EXPECT_EQ(keys, (std::vector<std::int64_t>{0, 4 * test::kSecond, 8 * test::kSecond}));
    }
    {
        VideoRig rig;
        rig.backend.published = test::still();
        rig.backend.encoder.honours_requests = false;
        rig.stop_at(16.0);
        VideoRunState state;
        ASSERT_TRUE(rig.run(state).has_value());
        const std::string log = rig.log();
        EXPECT_EQ(count_of(log, "Encoder setzt keine Keyframes auf Zuruf – zurück zu fester Bildrate\n"), 1u) << log;
        // Requests at 0, 4, 8 and 12 s; the one from 4 s was still open at 14.5 s.
        EXPECT_EQ(rig.backend.encoder_log->keyframe_requests, 4);
        // Before, the still picture went in every 100 ms; from the check at
        // 14.5 s on into every slot once it is over (869 … 958).
        const auto& ts = rig.backend.encoder_log->submitted_ts;
        const auto before = std::count_if(ts.begin(), ts.end(), [](std::int64_t t) { return t < slot_ts(869, 60); });
        const auto after = std::count_if(ts.begin(), ts.end(), [](std::int64_t t) { return t >= slot_ts(869, 60); });
        EXPECT_EQ(before, 145);
        EXPECT_EQ(after, 90);
    }
}

TEST(FrameLoop, MissingOutputEndsTheRunAfter3Seconds) {
    const struct {
        const char* name;
        bool output;
        std::optional<std::uint32_t> noout;
        std::size_t profile;
        video::VideoEncoderKind kind;
        const char* prefix;  // empty: the run goes on until it is stopped
        const char* suffix;
        bool amd_disabled;
    } cases[] = {
        {"encoder silent", false, std::nullopt, 6, video::VideoEncoderKind::ladder, "KEINE_AUSGABE:Encoder liefert seit 3 s nichts (",
         " Bilder offen) – Encoder-Meldungen: gefälscht", false},
        {"TW_TEST_NOOUT=2 on profile 1", true, 2u, 1, video::VideoEncoderKind::ladder,
         "KEINE_AUSGABE:Encoder liefert seit 3 s nichts (", " Bilder offen) – Encoder-Meldungen: gefälscht", false},
        {"TW_TEST_NOOUT=2 on profile 2", true, 2u, 2, video::VideoEncoderKind::ladder, "", "", false},
        {"AMD path silent", false, std::nullopt, 0, video::VideoEncoderKind::amd, "AMD VA-API: Encoder liefert seit 3 s nichts (",
         " Bilder offen) – Encoder-Meldungen: gefälscht – wechsle auf Standard-Encoder", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoRig rig;
        rig.backend.encoder.output = c.output;
        rig.backend.encoder.kind = c.kind;
        rig.switches.noout = c.noout;
        rig.stop_at(5.0);
        VideoRunState state;
        state.profile = c.profile;
        auto outcome = rig.run(state);
        EXPECT_EQ(state.amf_disabled, c.amd_disabled);
        if (std::string(c.prefix).empty()) {
            EXPECT_TRUE(outcome.has_value()) << outcome.error();
            EXPECT_TRUE(state.profile_confirmed);
            continue;
        }
        ASSERT_FALSE(outcome.has_value());
        // Every frame of the 3 s went in and none came out; the check half a
        // slot past 3 s ends the run.
        const auto open = rig.backend.encoder_log->submitted_ts.size();
        EXPECT_EQ(outcome.error(), fmt::format("{}{}{}", c.prefix, open, c.suffix));
        EXPECT_NEAR(rig.clock.seconds(), 3.0, 0.02);
        EXPECT_FALSE(state.profile_confirmed);
    }
}

TEST(FrameLoop, FirstPacketConfirmsAndRemembersTheProfile) {
    const struct {
        const char* name;
        bool forced;
        video::VideoEncoderKind kind;
        const char* remembered;  // the file's text afterwards, or none
        const char* line;
    } cases[] = {
        {"ladder", false, video::VideoEncoderKind::ladder, "Testkarte 1.0|6",
         "Profil 6 funktioniert (ohne B-Frames, eigene Qualität, über Arbeitsspeicher, Low-Latency, CPU (libx264)) – gemerkt für "
         "Testkarte 1.0\n"},
        {"TW_PROFILE set", true, video::VideoEncoderKind::ladder, nullptr, nullptr},
        {"AMD path", false, video::VideoEncoderKind::amd, nullptr, "AMD VA-API liefert Bilder auf Testkarte\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoRig rig;
        rig.switches.profile_forced = c.forced;
        rig.backend.encoder.kind = c.kind;
        rig.stop_at(1.0);
        VideoRunState state;
        ASSERT_TRUE(rig.run(state).has_value());
        const std::string log = rig.log();
        EXPECT_EQ(count_of(log, "Erstes Paket: 217 Bytes, Keyframe true, SPS/PPS true\n"), 1u) << log;
        if (c.line) {
            EXPECT_EQ(count_of(log, c.line), 1u) << log;
        }
        EXPECT_EQ(count_of(log, "funktioniert"), c.line && c.kind == video::VideoEncoderKind::ladder ? 1u : 0u);
        EXPECT_EQ(state.profile_confirmed, c.kind == video::VideoEncoderKind::ladder);
        const auto file = rig.dir / "native-profile.txt";
        if (c.remembered) {
            EXPECT_EQ(test::read_text(file), c.remembered);
        } else {
            EXPECT_FALSE(std::filesystem::exists(file));
        }
    }
}

TEST(FrameLoop, DeliberateFailuresEndRunsAt3_6_9_12SecondsOfTheTimeline) {
    VideoRig rig;
    rig.switches.fail_at = 3;
    VideoRunState state;
    std::vector<double> ends;
    for (int run = 0; run < 4; ++run) {
        auto outcome = rig.run(state);
        ASSERT_FALSE(outcome.has_value()) << "run " << run;
        EXPECT_EQ(outcome.error(), "Testfehler (absichtlich)");
        ends.push_back(rig.clock.seconds());
        rig.clock.t += 400ms;  // the restart's wait and set-up
    }
    EXPECT_EQ(rig.test_failures.load(), 4u);
    for (std::size_t i = 0; i < ends.size(); ++i) EXPECT_NEAR(ends[i], 3.0 * static_cast<double>(i + 1), 0.51) << i;
    // A fifth run is not failed any more.
    rig.stop_at(rig.clock.seconds() + 5);
    EXPECT_TRUE(rig.run(state).has_value());
}

TEST(FrameLoop, LateSlotsFullPoolAndFullEncoderAreCountedAndReported) {
    VideoRig rig(10);
    rig.backend.published = test::moving(10);
    rig.clock.overshoot = 100ms;  // every sleep ends one slot late
    int converts = 0, submits = 0;
    rig.backend.pool_full = [&] { return ++converts % 3 == 0; };
    rig.backend.encoder.full = [&] { return ++submits % 4 == 0; };
    const auto skipped_before = FRAMES_SKIPPED.load();
    const auto captured_before = FRAMES_CAPTURED.load();
    rig.stop_at(10.1);
    VideoRunState state;
    ASSERT_TRUE(rig.run(state).has_value());

    // Passes at 0, 0.25, 0.45 … 10.05 s: 51 frames. A pass after the first
    // finds two pictures (the capture keeps the one before the newest), both
    // seen in its own slot: one goes in, the other is too late (50 in all).
    // Every third frame has no picture (17), every fourth of the rest is
    // refused (8), 26 are encoded.
    const std::string log = rig.log();
    EXPECT_EQ(count_of(log, "Status: 10 Bilder/s vom Bildschirm, 3 kodiert/s, 75 ausgelassen (zu spät 50, Encoder voll 8, "
                            "kein Platz 17), 0 unverändert, 3 Keyframes, 0.0 Mbit/s (QP 19), Puffer 9 s, RAM Tarnwick 42 MB\n"),
              1u)
        << log;
    EXPECT_NE(log.find("Stufen je Bild: Aufnahme 0.0 ms, Umrechnung 0.0 ms, Einblendung 0.0 ms, Rücklesen 0.0 ms, Encoder 0.0 ms, "
                       "Puffer 0.00 ms · Engpass: Bild-Schleife (bekam keine Rechenzeit)\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(FRAMES_SKIPPED.load() - skipped_before, 75u);
    EXPECT_EQ(FRAMES_CAPTURED.load() - captured_before, 100u);
}

// A device that needs 30 ms for a picture of a 60-fps source: every pass
// finds a newer picture waiting once it has converted one. The loop still
// comes round every few pictures (its heartbeat, the encoder's packets into
// the buffer); the pictures it cannot convert count as skipped. The source
// ends after 10 s, so that a pass that never ends would end there.
TEST(FrameLoop, AConversionSlowerThanTheCaptureStillFillsTheBuffer) {
    VideoRig rig;
    const auto endless = test::moving(60);
    rig.backend.published = [endless](SteadyTime t) { return std::min<std::uint64_t>(endless(t), 600); };
    std::chrono::nanoseconds longest_silence{0};
    rig.backend.on_convert = [&] {
        rig.clock.t += 30ms;
        const SteadyTime beat = kEpoch + std::chrono::milliseconds(rig.in.shared.heartbeat_ms->load());
        longest_silence = std::max(longest_silence, rig.clock.t - beat);
    };
    const auto skipped_before = FRAMES_SKIPPED.load();
    rig.stop_at(2.0);
    VideoRunState state;
    ASSERT_TRUE(rig.run(state).has_value());

    EXPECT_LT(longest_silence, 200ms);
    const auto encoded = rig.backend.encoder_log->submitted_ts.size();
    EXPECT_GE(encoded, 40u);
    EXPECT_LE(encoded, 70u);
    EXPECT_GE(rig.video_packets(), encoded - 1);
    EXPECT_GE(FRAMES_SKIPPED.load() - skipped_before + encoded, 110u);
}

TEST(FrameLoop, RunsEndWhenTheSourceGoesAway) {
    const struct {
        const char* name;
        std::function<std::uint64_t(SteadyTime)> published;
        std::function<bool(SteadyTime)> closed;
        RunWatch watch;
        double stop_at;
        std::optional<std::string> error;  // none: stopped
        double ended;
    } cases[] = {
        {"capture closed", test::moving(60), [](SteadyTime t) { return t >= kEpoch + 1200ms; }, {}, 99,
         "Bildschirmquelle wurde geschlossen", 1.5},
        {"monitor changed", test::moving(60), [](SteadyTime) { return false; },
         [n = 0]() mutable -> std::optional<std::string> {
             if (++n < 4) return std::nullopt;
             return std::string("Monitor hat gewechselt");
         },
         99, "Monitor hat gewechselt", 2.0},
        {"no picture in 10 s", [](SteadyTime) { return std::uint64_t{0}; }, [](SteadyTime) { return false; }, {}, 99,
         "Aufnahme liefert keine Bilder (10 s)", 10.005},
        {"no picture in 10 s after a restart", [](SteadyTime) { return std::uint64_t{0}; }, [](SteadyTime) { return false; }, {},
         99, "Aufnahme liefert keine Bilder (10 s)", 10.005},
        {"stopped while waiting for the first picture", [](SteadyTime) { return std::uint64_t{0}; },
         [](SteadyTime) { return false; }, {}, 1.0, std::nullopt, 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoRig rig;
        rig.backend.published = c.published;
        rig.backend.closed_at = c.closed;
        rig.backend.watch = c.watch;
        rig.stop_at(c.stop_at);
        const bool restart = std::string(c.name).ends_with("after a restart");
        if (restart) rig.in.shared.heartbeat_ms->store(1);
        VideoRunState state;
        auto outcome = rig.run(state);
        if (std::string(c.name).starts_with("no picture")) {
            // A rebuilt recording waits for its picture alive; a first one shows no beat before its frame loop.
            EXPECT_EQ(rig.in.shared.heartbeat_ms->load(), restart ? 10000u : 0u);
        }
        if (c.error) {
            ASSERT_FALSE(outcome.has_value());
            EXPECT_EQ(outcome.error(), *c.error);
        } else {
            EXPECT_TRUE(outcome.has_value()) << outcome.error();
        }
        EXPECT_NEAR(rig.clock.seconds(), c.ended, 0.02);
        // The start report goes out before the first picture is waited for.
        EXPECT_TRUE(state.started);
    }
}

}  // namespace
}  // namespace reelvane
