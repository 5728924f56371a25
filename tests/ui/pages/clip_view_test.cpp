// The clip page: its layout and timeline rules alone, the play action over a
// fake player, and the page in a headless toolkit over fake services (the
// trim export, the volume pop-up, the waveform threads, the title field,
// the handles).

#include <gtest/gtest.h>

#include <atomic>

#include <fmt/format.h>

#include "core/clip_files.hpp"
#include "ui/pages/clip_view.hpp"
#include "support/recording_painter.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_app_harness.hpp"
#include "ui/frame_update.hpp"
#include "ui/pages/pages.hpp"

namespace reelvane::ui {
namespace {

using test::Drawn;
using test::FakePlayer;
using test::UiAppHarness;

// ---- layout and rules ----

TEST(ClipViewLayout, PreviewCardTrackAndColumnFollowTheWidth) {
    // Widths and heights follow from the page width: 340 points go to the gap and the details
    // column, and the preview takes the rest at 16:9. So 1000 gives 660 by 371.25. At 1340 the
    // 1000 wide preview would be 562.5 high and stops at the cap of 560. At 400 only 60 by 33.75
    // remain, which brings out the minimum rules below.
    const struct {
        float a;
        float w, h;
    } cases[] = {{1000, 660, 371.25f}, {1340, 1000, 560}, {400, 60, 33.75f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a);
        const ClipViewLayout l = clip_view_layout(10, 20, c.a);
        EXPECT_EQ(l.preview, (Rect{{10, 20}, {10 + c.w, 20 + c.h}}));
        EXPECT_EQ(l.trim_card, (Rect{{10, 20 + c.h + 16}, {10 + c.w, 20 + c.h + 148}}));
        EXPECT_EQ(l.track, (Rect{{30, 20 + c.h + 60}, {10 + c.w - 20, 20 + c.h + 116}}));
        EXPECT_EQ(l.details.min.x, 10 + c.w + 20);
        EXPECT_EQ(l.details.max.x, 10 + c.w + 340);
        // In the narrow case the trim card ends at 201.75, so the column's minimum height of 440
        // decides and it ends at 460. With 1000 the trim card ends at 539.25 and wins.
        EXPECT_EQ(l.details.max.y, std::max(20 + c.h + 148, 20 + 440.0f)) << "the column reaches the lower of the two";
        // The bar takes the lowest 64 points of the preview. With a height of 33.75 it would start
        // at -10.25, so its top is held at the preview's own top, 20.
        EXPECT_EQ(l.controls, (Rect{{10, std::max(20.0f, 20 + c.h - 64)}, {10 + c.w, 20 + c.h}}))
            << "never above a low preview";
    }
}

// Zero and negative lengths count as unknown. The fallback keeps the timeline's divisions by the
// duration meaningful.
TEST(ClipViewTimeline, UnknownDurationIsThirtySeconds) {
    EXPECT_EQ(timeline_duration(12.5), 12.5);
    EXPECT_EQ(timeline_duration(0), 30);
    EXPECT_EQ(timeline_duration(-1), 30);
}

TEST(ClipViewTimeline, HandlesKeepOneSecondAndPushEachOther) {
    const double d = 10;
    const TrimRange whole{0, 10};
    const struct {
        const char* name;
        bool left;
        double t;
        TrimRange from, want;
    } cases[] = {
        {"left pushed against the end", true, 9.5, whole, {9, 10}},
        {"right pushed against the start", false, 0.2, whole, {0, 1}},
        {"left moves freely", true, 2.5, whole, {2.5, 10}},
        {"right moves freely", false, 7, {2, 10}, {2, 7}},
        {"right pushes the start back", false, 2.5, {2, 10}, {1.5, 2.5}},
        {"left below zero", true, -3, {2, 8}, {0, 8}},
        {"right past the end", false, 14, {2, 8}, {2, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TrimRange got = c.left ? drag_start_handle(c.t, c.from, d) : drag_end_handle(c.t, c.from, d);
        EXPECT_DOUBLE_EQ(got.start, c.want.start);
        EXPECT_DOUBLE_EQ(got.end, c.want.end);
    }
}

// The track is 400 points wide for 10 s, so a second is 40 points: x = 300 is (300 - 100) / 40 = 5
// s. Pointers beside the track are clamped to its ends, which a drag that leaves the track relies
// on. A handle is 14 points wide and centred on its time, so at the clip's end half of it stands
// outside the track.
TEST(ClipViewTimeline, PointerMapsOntoTheTrackAndBack) {
    const Rect track{{100, 0}, {500, 56}};
    EXPECT_DOUBLE_EQ(track_time(300, track, 10), 5);
    EXPECT_DOUBLE_EQ(track_time(50, track, 10), 0);
    EXPECT_DOUBLE_EQ(track_time(900, track, 10), 10);
    EXPECT_FLOAT_EQ(track_x(2.5, track, 10), 200);
    const auto [left, right] = handle_rects(track, {2.5, 10}, 10);
    EXPECT_EQ(left, (Rect{{193, 0}, {207, 56}}));
    EXPECT_EQ(right, (Rect{{493, 0}, {507, 56}}));
}

// A selection less than 0.05 s off at the ends still counts as the whole clip; exactly 0.05 s is
// already a part. The header therefore can read 0:00 – 0:10 for a part: 9.9 s is outside the
// tolerance, but times and length are rounded for display.
TEST(ClipViewTimeline, HeaderNamesTheWholeClipOrThePart) {
    EXPECT_EQ(trim_header_text({0, 10}, 10), "Ziehe die Griffe, um den Ausschnitt zu wählen · 0:10");
    EXPECT_EQ(trim_header_text({0.04, 9.96}, 10), "Ziehe die Griffe, um den Ausschnitt zu wählen · 0:10");
    EXPECT_EQ(trim_header_text({2, 7}, 10), "0:02 – 0:07 · 5 s");
    EXPECT_EQ(trim_header_text({0, 9.9}, 10), "0:00 – 0:10 · 10 s");
    EXPECT_TRUE(whole_clip_selected({0, 30}, 30));
    EXPECT_FALSE(whole_clip_selected({0.05, 30}, 30));
}

// The labels stand at quarters of the duration: 0, 7.5, 15, 22.5 and 30 s. Halves round up, hence
// 0:08 and 0:23.
TEST(ClipViewTimeline, FiveLabelsOfAThirtySecondTimeline) {
    const auto labels = timeline_labels(30);
    EXPECT_EQ(fmt::format("{}", fmt::join(labels, " ")), "0:00 0:08 0:15 0:23 0:30");
}

// One bar per 4 points of width, held between 40 and 300: 400 points give 100 bars, 100 points
// would give 25 and get 40, 2000 would give 500 and get 300. A negative width falls to the minimum
// too. Bin ranges are half open, the second number being one past the last bin.
TEST(ClipViewWaveform, BarCountAndBins) {
    EXPECT_EQ(waveform_bar_count(100), 40u);
    EXPECT_EQ(waveform_bar_count(400), 100u);
    EXPECT_EQ(waveform_bar_count(2000), 300u);
    EXPECT_EQ(waveform_bar_count(-5), 40u);
    // 40 bars: 15 bins each; 300 bars: 2 each; the last ends at 600.
    EXPECT_EQ(waveform_bar_bins(0, 40), (std::pair<std::size_t, std::size_t>{0, 15}));
    EXPECT_EQ(waveform_bar_bins(39, 40), (std::pair<std::size_t, std::size_t>{585, 600}));
    EXPECT_EQ(waveform_bar_bins(299, 300), (std::pair<std::size_t, std::size_t>{598, 600}));
    // 7 bars over 600 bins: uneven slices, none empty, together all bins.
    std::size_t next = 0;
    // Each slice has to begin where the one before ended; a gap would hide a loud bin and an
    // overlap would show it twice.
    for (std::size_t k = 0; k < 7; ++k) {
        const auto [first, last] = waveform_bar_bins(k, 7);
        EXPECT_EQ(first, next);
        EXPECT_GT(last, first);
        next = last;
    }
    EXPECT_EQ(next, 600u);
}

// With 40 bars a slice has 15 bins, so bin 14 is the last of bar 0 and bin 15 the first of bar 1.
// The two values sit on either side of that border to catch a slice that is off by one. Levels are
// the byte over 255: 51 gives 0.2.
TEST(ClipViewWaveform, BarLevelIsTheLoudestBinOfItsSlice) {
    Waveform w{};
    w[14] = 255;
    w[15] = 51;
    EXPECT_FLOAT_EQ(waveform_bar_level(w, 0, 40), 1.0f);
    EXPECT_FLOAT_EQ(waveform_bar_level(w, 1, 40), 0.2f);
    EXPECT_FLOAT_EQ(waveform_bar_level(w, 2, 40), 0.0f);
    EXPECT_FLOAT_EQ(waveform_bar_level(std::nullopt, 0, 40), 0.0f);
}

// An entry belongs to a path and a file size. The first request creates it and calls start; later
// ones with the same size only look whether the result has come. Another size makes the old result
// invalid and calls start again, even though a waveform was there.
TEST(ClipViewWaveform, CacheStartsOneThreadPerPathAndSize) {
    WaveformCache cache;
    int started = 0;
    const auto start = [&] { ++started; };
    EXPECT_FALSE(waveform_for(cache, "/a.mp4", 100, start));
    EXPECT_FALSE(waveform_for(cache, "/a.mp4", 100, start)) << "still computing";
    EXPECT_EQ(started, 1);
    // Stands in for the thread's delivery. A waveform of zeros is still a result, so the cache
    // must tell it apart from one that is pending.
    cache.entries["/a.mp4"].waveform = Waveform{};
    EXPECT_TRUE(waveform_for(cache, "/a.mp4", 100, start));
    EXPECT_FALSE(waveform_for(cache, "/a.mp4", 101, start)) << "the file changed";
    EXPECT_EQ(started, 2);
    // A missing file gives size 0 instead of an exception, so drawing the page can go on.
    EXPECT_EQ(clip_file_size("/nicht/da.mp4"), 0u);
}

// The slider arguments are the pointer's y, the track's bottom and its height; y grows downwards,
// so 150 over a bottom of 200 is 50 of 100. A wheel notch is 5 steps, and fractions count: 0.2 of
// a notch is 1 step. Results stay within 0 … 100.
TEST(ClipViewVolume, SliderWheelAndMute) {
    EXPECT_EQ(volume_at_pointer(200, 200, 100), 0u);
    EXPECT_EQ(volume_at_pointer(150, 200, 100), 50u);
    EXPECT_EQ(volume_at_pointer(50, 200, 100), 100u);
    EXPECT_EQ(volume_after_wheel(50, 1), 55u) << "one notch";
    EXPECT_EQ(volume_after_wheel(50, -2), 40u);
    EXPECT_EQ(volume_after_wheel(98, 1), 100u);
    EXPECT_EQ(volume_after_wheel(3, -1), 0u);
    EXPECT_EQ(volume_after_wheel(50, 0.2f), 51u) << "a fine touchpad scroll";
}

// ---- play within the selection ----

class PlaySelection : public ::testing::Test {
protected:
    // Shared with the player, which records into it what it was told to do. It must be declared
    // before the player, whose initialiser uses it.
    std::shared_ptr<FakePlayer::Log> log = std::make_shared<FakePlayer::Log>();
    FakePlayer player{log, 10, 0};
};

// Passes by returning: a page without a player may still get the click.
TEST_F(PlaySelection, NothingWithoutAPlayer) { toggle_play_in_selection(nullptr, {2, 7}); }

TEST_F(PlaySelection, PlaysOnFromInsideTheSelection) {
    player.set_position(4);
    toggle_play_in_selection(&player, {2, 7});
    EXPECT_TRUE(log->seeks.empty());
    EXPECT_TRUE(log->playing);
    toggle_play_in_selection(&player, {2, 7});
    EXPECT_FALSE(log->playing) << "a second press pauses";
}

TEST_F(PlaySelection, RestartsAtTheLeftHandle) {
    // 6.96 is short of the right handle at 7 but already counts as being there; otherwise play
    // would run for a blink and stop again. In the last case position 4 lies inside the selection,
    // so only the ended flag forces the restart.
    const struct {
        const char* name;
        double position;
        bool ended;
    } cases[] = {{"at the right handle", 6.96, false}, {"past it", 9, false}, {"before the left", 1, false},
                 {"at the clip's end", 4, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log outlives a case. Without the reset the seeks would add up, and a player still
        // playing would be paused by the toggle instead of started.
        log->seeks.clear();
        log->playing = false;
        log->ended = c.ended;
        player.set_position(c.position);
        toggle_play_in_selection(&player, {2, 7});
        EXPECT_EQ(log->seeks, std::vector<double>{2});
        EXPECT_TRUE(log->playing);
    }
}

// The check runs on a position that is sampled, so playback can be past the handle when it is
// noticed: at 7.02 it pauses and seeks back to exactly 7. It acts only on a playing player;
// otherwise it would seek again at each call while paused there.
TEST_F(PlaySelection, ReachingTheRightHandlePausesThere) {
    log->playing = true;
    player.set_position(6.5);
    hold_at_trim_end(&player, 7);
    EXPECT_TRUE(log->playing);
    player.set_position(7.02);
    hold_at_trim_end(&player, 7);
    EXPECT_FALSE(log->playing);
    EXPECT_EQ(log->seeks, std::vector<double>{7});
    log->seeks.clear();
    hold_at_trim_end(&player, 7);
    EXPECT_TRUE(log->seeks.empty()) << "a paused player is left alone";
}

// ---- the page ----

constexpr float kPad = 8;  // the harness's page window
constexpr float kWidth = 1280 - 2 * kPad;

// Runs the real page code against recorders: the services for waveforms and exports only note
// their calls, and the player writes to a log. Nothing runs in the background, so a test decides
// itself when a result arrives.
class ClipPage : public ::testing::Test {
protected:
    void SetUp() override {
        h.services.start_waveform = [this](ThreadGroup&, std::string path, std::uint64_t size) {
            waveform_starts.push_back(fmt::format("{} {}", path, size));
        };
        // The whole request is kept, with its reply channel, so that a test can answer it later as
        // the export thread would.
        h.services.start_trim_export = [this](TrimRequest r) { exports.push_back(std::move(r)); };
        h.rename = [](const std::string& path, std::string_view title) -> Result<ClipInfo> {
            ClipInfo c = clip_at(path);
            c.title = std::string(title);
            return c;
        };
        h.start();
        clip_path = (dir.path() / "Sprung.mp4").string();
        // The content is no video; only the file's size matters here, as part of the waveform's
        // cache key.
        test::write_text(clip_path, std::string(1234, 'x'));
        app().clips = {clip_at(clip_path)};
        app().open_clip(app().clips.front());
        player = h.last_player;
        ASSERT_NE(player, nullptr);
    }

    static ClipInfo clip_at(const std::string& path) {
        ClipInfo c;
        c.path = path;
        c.file_name = "Sprung.mp4";
        c.title = "Sprung";
        c.game_id = "minecraft";
        c.game = "Minecraft";
        c.duration = 10;
        c.size = 1234;
        c.created = unix_now();
        return c;
    }

    UiApp& app() { return h.app(); }
    // Repeats the page's own placement, below the back button inside the window's padding. The
    // tests aim their clicks with it, so it has to change together with the page.
    ClipViewLayout layout() const { return clip_view_layout(kPad, kPad + kBackButtonHeight + kClipBackBarGap, kWidth); }
    std::function<void()> page() {
        return [this] {
            clip_view_page(app(), kWidth);
            apply_intents(app(), app().intents);  // as the app does once the frame has drawn
        };
    }
    void draw() { h.ui.frame(page()); }
    void click(ImVec2 at) { h.ui.click(at, page()); }
    // Press at `from`, a frame, move to `to`, release: a frame each.
    void drag(ImVec2 from, ImVec2 to) {
        // The toolkit evaluates input once a frame. Without frames in between, press, move and
        // release would not be seen as a drag.
        h.ui.move_mouse(from);
        draw();
        h.ui.mouse_down();
        draw();
        h.ui.move_mouse(to);
        draw();
        h.ui.mouse_up();
        draw();
    }
    // The middle of a button in the details column, counted from 0. Rows are 50 points apart and
    // the middle is 21 below a row's top, so index 1, the export, lies 71 below first_button_y.
    ImVec2 button(std::size_t index) const {
        const ClipViewLayout l = layout();
        return {l.details.min.x + 20 + 140, l.first_button_y + static_cast<float>(index) * 50 + 21};
    }
    Rect mute_button() const {
        const Rect& bar = layout().controls;
        return Rect::from_center({bar.max.x - 66, bar.max.y - 26}, {32, 32});
    }

    // Declared before the harness and so destroyed after it: the clip's folder exists as long as
    // the app does.
    test::TempDir dir;
    UiAppHarness h;
    // Borrowed from the harness; valid while the clip that SetUp opened has its player.
    FakePlayer* player = nullptr;
    std::string clip_path;
    std::vector<std::string> waveform_starts;
    std::vector<TrimRequest> exports;
};

// A freshly opened clip has the whole 10 s selected, so the click takes the branch that only shows
// a hint.
TEST_F(ClipPage, ExportOfTheWholeClipAsksForASelection) {
    click(button(1));
    ASSERT_TRUE(app().toast);
    EXPECT_EQ(app().toast->title, "Erst Ausschnitt wählen");
    EXPECT_EQ(app().toast->detail, "Zieh die lila Griffe in der Zeitleiste");
    EXPECT_TRUE(exports.empty()) << "no export thread";
    EXPECT_FALSE(app().clip_page.trimming);
}

TEST_F(ClipPage, ExportRunsOnceUntilItsReply) {
    app().clip_page.trim_start = 2;
    app().clip_page.trim_end = 7;
    click(button(1));
    ASSERT_EQ(exports.size(), 1u);
    EXPECT_EQ(exports[0].path, clip_path);
    EXPECT_EQ(exports[0].start, 2);
    EXPECT_EQ(exports[0].end, 7);
    EXPECT_TRUE(app().clip_page.trimming);

    click(button(1));
    EXPECT_EQ(exports.size(), 1u) << "\"Wird gespeichert …\" takes no click";

    // The reply only waits in the queue until drain_ui_events handles it. A failure has to clear
    // the trimming flag as well, or the button would stay blocked; the click below proves that a
    // new try is possible.
    ASSERT_TRUE(exports[0].reply.try_send(TrimDone{std::unexpected(std::string("Platte voll"))}));
    drain_ui_events(app());
    EXPECT_FALSE(app().clip_page.trimming);
    ASSERT_TRUE(app().toast);
    EXPECT_EQ(app().toast->detail, "Platte voll");
    click(button(1));
    EXPECT_EQ(exports.size(), 2u);
}

TEST_F(ClipPage, DraggingTheHandlesChoosesThePartAndSeeks) {
    const Rect track = layout().track;
    const auto [left, right] = handle_rects(track, {0, 10}, 10);
    drag(left.center(), {track.min.x + 0.95f * track.width(), left.center().y});
    // The pointer was let go at 95 %, which is 9.5 s, but the one second minimum holds the start
    // at 9. The player is sent to the handle's final time, not to the pointer's.
    EXPECT_DOUBLE_EQ(app().clip_page.trim_start, 9);
    EXPECT_DOUBLE_EQ(app().clip_page.trim_end, 10);
    ASSERT_FALSE(h.player_log->seeks.empty());
    EXPECT_DOUBLE_EQ(h.player_log->seeks.back(), 9);

    // The right handle now sits at the end; drag it down to 0.2 s.
    drag(right.center(), {track.min.x + 0.02f * track.width(), right.center().y});
    // The end cannot go below 1 s, and the start of 9 from the first drag is pushed down to 0 to
    // make room.
    EXPECT_DOUBLE_EQ(app().clip_page.trim_start, 0);
    EXPECT_DOUBLE_EQ(app().clip_page.trim_end, 1);
    EXPECT_DOUBLE_EQ(h.player_log->seeks.back(), 1);
}

TEST_F(ClipPage, VolumeSliderMutesAtZeroAndUnmutesAbove) {
    const Rect mute = mute_button();
    const float cx = mute.center().x;
    // The pop-up reaches from 124 to 6 points above the button, and the slider's track keeps 12
    // points from its edges, which leaves 94 points of travel.
    const float track_top = mute.min.y - 124 + 12, track_bottom = mute.min.y - 6 - 12;
    // Hovering the button opens the pop-up, so it needs a frame of its own before the pointer
    // moves up into it.
    h.ui.move_mouse(mute.center());
    draw();
    // Below the track but still within the pop-up's margin: the press is accepted and its value
    // clamped to 0.
    h.ui.move_mouse({cx, track_bottom + 4});
    draw();
    h.ui.mouse_down();
    draw();
    EXPECT_EQ(app().clip_page.volume, 0u);
    EXPECT_TRUE(h.player_log->muted);
    EXPECT_EQ(h.player_log->volume, 0u);

    // The button is still held, so the slider follows the pointer. A quarter of the way down from
    // the top is 75.
    h.ui.move_mouse({cx, track_top + 0.25f * (track_bottom - track_top)});
    draw();
    h.ui.mouse_up();
    draw();
    EXPECT_EQ(app().clip_page.volume, 75u);
    EXPECT_FALSE(h.player_log->muted);
    EXPECT_EQ(h.player_log->volume, 75u);
}

TEST_F(ClipPage, OneWheelNotchIsFiveSteps) {
    app().clip_page.volume = 50;
    const Rect mute = mute_button();
    h.ui.move_mouse(mute.center());
    draw();
    h.ui.move_mouse({mute.center().x, mute.min.y - 60});
    draw();
    // ImGui clears the wheel at the end of a frame, so this counts as one notch for the next draw
    // alone.
    ImGui::GetIO().MouseWheel = 1;
    draw();
    EXPECT_EQ(app().clip_page.volume, 55u);
    EXPECT_EQ(h.player_log->volume, 55u);
}

TEST_F(ClipPage, WaveformIsComputedOnceThenShown) {
    draw();
    draw();
    ASSERT_EQ(waveform_starts, std::vector<std::string>{fmt::format("{} 1234", clip_path)})
        << "no second thread for the same size";

    // While computing: the text and flat bars.
    test::RecordingPainter computing;
    // Draws the timeline alone into a recording painter, so that its texts and lines can be
    // examined.
    h.ui.frame([&] { trim_timeline(app(), computing, app().clips.front(), layout().track, 10); });
    EXPECT_NE(computing.find_text("Tonspur wird gelesen …"), nullptr);

    // The thread fails: 600 zeros, flat 2-point bars and no text.
    int repaints = 0;
    // Called directly on the test's own thread, so the result is there when it returns. The
    // failure is stored as a finished waveform of zeros, which keeps later frames from starting
    // the work again.
    waveform_thread(
        clip_path, 1234, [](const std::string&) -> Result<Waveform> { return std::unexpected(std::string("kaputt")); },
        [&] { ++repaints; });
    EXPECT_EQ(repaints, 1);
    test::RecordingPainter failed;
    h.ui.frame([&] { trim_timeline(app(), failed, app().clips.front(), layout().track, 10); });
    EXPECT_EQ(failed.find_text("Tonspur wird gelesen …"), nullptr);
    const std::size_t bars = waveform_bar_count(layout().track.width());
    std::size_t flat = 0;
    // A bar is a vertical line, and silence still gets 2 points of height. The number of such
    // lines must match the bars that fit the track's width.
    for (const Drawn* line : failed.of_kind(Drawn::Line))
        if (std::abs(line->b.y - line->a.y - 2) < 1e-3f) ++flat;
    EXPECT_EQ(flat, bars);
    EXPECT_EQ(waveform_starts.size(), 1u);

    // The file grew: a new thread.
    test::write_text(clip_path, std::string(2000, 'x'));
    // The clip's entry in the list still says 1234 bytes, so the new size is read from the file
    // while drawing.
    draw();
    EXPECT_EQ(waveform_starts.size(), 2u);
    EXPECT_EQ(waveform_starts.back(), fmt::format("{} 2000", clip_path));
}

TEST_F(ClipPage, TitleIsSavedWhenTheFieldLosesFocus) {
    const Rect field = layout().title_field;
    // The click lands to the right of the short title, which puts the caret at its end.
    click(field.center());
    ImGui::GetIO().AddInputCharacter('!');
    draw();
    draw();
    EXPECT_EQ(app().clip_page.title_edit, "Sprung!");
    EXPECT_FALSE(app().toast);
    // An empty spot near the bottom of the details card, which takes the focus away. Saving must
    // update both the open clip and its copy in the library's list.
    click({layout().details.center().x, layout().details.max.y - 12});
    ASSERT_TRUE(app().toast);
    EXPECT_EQ(app().toast->title, "Titel gespeichert");
    EXPECT_EQ(app().open_clip_info->title, "Sprung!");
    EXPECT_EQ(app().clips.front().title, "Sprung!");
}

TEST_F(ClipPage, ClickOnThePictureTogglesPlayWithinTheSelection) {
    app().clip_page.trim_start = 3;
    app().clip_page.trim_end = 6;
    click(layout().video_area.center());
    EXPECT_TRUE(h.player_log->playing);
    EXPECT_EQ(h.player_log->seeks.back(), 3) << "from the left handle";
}

TEST_F(ClipPage, DeleteAsksAboutThisClip) {
    const ClipViewLayout l = layout();
    // Deleting is the fourth row. The click only raises the question; the paths it holds say what
    // a yes would remove.
    click({l.details.min.x + 20 + 200, l.first_button_y + 3 * 50 + 21});
    ASSERT_TRUE(app().pending_confirm);
    EXPECT_EQ(app().pending_confirm->paths, std::vector<std::string>{clip_path});
    EXPECT_EQ(app().pending_confirm->text, "„Sprung“ wirklich löschen? Die Datei wird entfernt.");
    EXPECT_FALSE(app().pending_confirm->many);
}

TEST_F(ClipPage, WithoutAClipThePageGoesBack) {
    // The clip can vanish while its page is open. The page has to leave for the library without
    // touching the empty optional.
    app().open_clip_info.reset();
    draw();
    EXPECT_EQ(app().page, Page::Clips);
}

}  // namespace
}  // namespace reelvane::ui
