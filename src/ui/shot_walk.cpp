/*
 * Drives an unattended tour of the window, a little on each frame. shot_step is the entry: without
 * a folder it returns at once, otherwise it books the previous frame's time and hands over to
 * walk_step while table steps remain, and to after_walk from then on. A table step is set up,
 * settles, asks for a screenshot and ends when a later frame delivers it. The progress lives in
 * app.shot, so settling is a matter of comparing times and not of sleeping. The hide test passes
 * its stage between the main thread and a helper thread through HIDE_TEST_STATE.
 */
#include "ui/shot_walk.hpp"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <thread>

#include <fmt/format.h>

#include "app/auto_quality.hpp"
#include "app/native_engine.hpp"
#include "app/recorder_setup.hpp"
#include "core/settings_file.hpp"
#include "base/ui_context.hpp"
#include "platform/atomic_file.hpp"
#include "base/env.hpp"
#include "core/report.hpp"
#include "base/threads.hpp"
#include "platform/proc_self.hpp"
#include "ui/main_window.hpp"
#include "ui/pages/pages.hpp"
#include "ui/pages/settings_page.hpp"
#include "ui/state/ui_app.hpp"
#include "ui/window_shell.hpp"

namespace reelvane::ui {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Key of the demo profile: set_up_shot_step inserts under it and end_shot_step erases by it, so
// both must use this one name.
constexpr std::string_view kDemoProfileGame = "robrun";
// Index of "clip" in SHOT_PAGES, counted from 0; it has to move along when steps are added or
// removed before it.
constexpr std::size_t kClipStep = 13;

// An unknown id gives SHOT_PAGES.size(), which equals no step of the table.
std::size_t step_of(std::string_view id) {
    for (std::size_t i = 0; i < SHOT_PAGES.size(); ++i)
        if (SHOT_PAGES[i] == id) return i;
    return SHOT_PAGES.size();
}

void write_perf_file(const fs::path& folder) {
    (void)write_file_atomic(folder / "perf.txt", perf_text(frame_stats().entries(), platform::process_private_mb()));
}

// The automatic quality as the settings page runs it, except that the level
// it picks stays in the live settings.
void start_shot_benchmark(UiApp& app) {
    // Held by both the app and the worker, so it stays alive for whichever of them lets go last.
    auto progress = std::make_shared<BenchmarkProgress>();
    progress->state.lock()->status = "Startet …";
    app.benchmark = progress;
    // The core is captured by reference and must outlive this worker.
    app.workers().start("leistungstest", [progress, &core = app.core()](std::stop_token) {
        run_benchmark_marking_finished(progress, [&] {
            NativeRecorderEngine engine;
            ProgramAutoQualityDesk desk(engine);
            // With File::keep the picked level goes through ShotApply without reaching
            // save_settings.
            ShotApply apply(core.settings, ShotApply::File::keep);
            NoRecorder ticks;
            AutoQuality auto_quality(AutoQualityParts{
                .desk = desk,
                .settings = core.settings,
                .apply = apply,
                .ticks = ticks,
                .game = core.game,
                .board = core.benchmark,
                .events = core.events,
            });
            (void)auto_quality.run(progress);
        });
    });
}

// Ends the current step. The clean-up has to run before the index goes up, because it is told
// which step is over. After the last table step the new step_started becomes the zero point of
// after_walk's clock.
void next_step(UiApp& app) {
    end_shot_step(app, app.shot.step);
    app.shot.step_started = app.now();
    ++app.shot.step;
    app.shot.screenshot_requested = false;
    app.shot.step_set_up = false;
}

void walk_step(UiApp& app, const ShotSwitches& sw) {
    // Settling is only noticed when a frame runs, so every walk frame asks for another one even if
    // nothing on the page moves.
    app.window().request_repaint_after(50ms);
    // The picture belongs to a request made on an earlier frame, so it is collected before the
    // step can change. A failed save is ignored and the walk goes on.
    if (auto shot = app.window().take_screenshot()) {
        (void)save_step_screenshot(*app.shot.folder, app.shot.step, *shot);
        next_step(app);
        return;
    }
    const auto elapsed = app.now() - app.shot.step_started;
    // The set-up also runs when the step's first frame came later than its
    // first 30 ms (a slow frame), so no step goes without it.
    if (elapsed < kShotSetUpTime || !app.shot.step_set_up) {
        app.update_dialog.reset();
        set_up_shot_step(app, app.shot.step);
        // The set-up can run on several frames; the check for an existing benchmark keeps it to
        // one start.
        if (sw.bench && SHOT_PAGES[app.shot.step] == "set-rec" && !app.benchmark) start_shot_benchmark(app);
        app.shot.step_set_up = true;
    }
    // The step's clock keeps running during the benchmark, so once it has finished the settling
    // time may already be over and the picture follows at once.
    if (app.benchmark && !app.benchmark->state.lock()->finished) return;
    if (app.shot.screenshot_requested) return;
    if (elapsed <= shot_settle_time(app.shot.step)) return;
    // Without pictures the steps still keep their settling time, so frame times are gathered for
    // each page.
    if (sw.no_shot) {
        next_step(app);
        return;
    }
    app.window().request_screenshot();
    app.shot.screenshot_requested = true;
}

// Plays clips, then holds on the overview, then closes or runs the hide test. Playing and holding
// share one clock: 6 s of playing with a hold of 10 s leaves 4 s on the overview.
void after_walk(UiApp& app, const ShotSwitches& sw) {
    const double t = std::chrono::duration<double>(app.now() - app.shot.step_started).count();
    if (sw.play_seconds && t < *sw.play_seconds && !app.clips.empty()) {
        // At least 1, since it divides below. With 4 s per clip and 3 clips, t = 9.5 gives 2 and
        // opens the third clip; t = 12.1 gives 3 % 3 = 0, the first again.
        const std::uint32_t per_clip = std::max<std::uint32_t>(sw.switch_seconds, 1);
        const std::size_t n = static_cast<std::size_t>(t / per_clip) % app.clips.size();
        // Opens a clip only when the choice or the page changed; otherwise every frame would open
        // it anew.
        if (!app.open_clip_info || app.open_clip_info->path != app.clips[n].path || app.page != Page::Clip) {
            app.clip_page.volume = 0;
            app.open_clip(app.clips[n]);
        }
        app.window().request_repaint_after(16ms);
        return;
    }
    if (app.page != Page::Clips) {
        app.update_dialog.reset();
        app.navigate(Page::Clips);
    }
    if (t < sw.hold_seconds) {
        // One wake-up a second is enough here; the end of the hold may be noticed that much later.
        app.window().request_repaint_after(1s);
        return;
    }
    if (!sw.hide_test) {
        write_perf_file(*app.shot.folder);
        app.window().close();
        return;
    }
    switch (static_cast<HideTest>(HIDE_TEST_STATE.load())) {
        case HideTest::Idle:
            // Stored before the helper starts, so its later Shown cannot be overwritten by this
            // value.
            HIDE_TEST_STATE.store(static_cast<std::uint8_t>(HideTest::Hidden));
            app.hide_window();
            if (sw.spam_repaint) app.workers().start("repaint-spam", spam_repaint_loop);
            // The delay is copied because sw belongs to the current frame's shot_step and is gone
            // when the helper wakes.
            app.workers().start("fenster-zeigen", [ms = sw.hide_ms](std::stop_token stop) {
                delayed_show_window(stop, ms, show_main_window_inactive);
            });
            break;
        case HideTest::Hidden:
            // Reached only when a frame runs while the window is marked hidden, so the count stays
            // 0 if hiding really stops the drawing.
            HIDDEN_FRAMES_DRAWN.fetch_add(1);
            app.window().request_repaint_after(100ms);
            break;
        case HideTest::Shown:
            // Moves on before writing, so a further frame only repeats the close and writes no
            // second report.
            HIDE_TEST_STATE.store(static_cast<std::uint8_t>(HideTest::Reported));
            write_report(*sw.hide_test, {hide_test_line(HIDDEN_FRAMES_DRAWN.load(), app.window().is_visible(),
                                                        platform::process_private_mb())});
            write_perf_file(*app.shot.folder);
            app.window().close();
            break;
        case HideTest::Reported: app.window().close(); break;
    }
}

}  // namespace

std::chrono::milliseconds shot_settle_time(std::size_t step) {
    return (step == 0 || step == kClipStep) ? 2500ms : 900ms;
}

std::string shot_page_name(std::size_t step, bool on_clip_view) {
    if (step < SHOT_PAGES.size()) return std::string(SHOT_PAGES[step]);
    return on_clip_view ? "z-abspielen" : "z-uebersicht";
}

void FrameStats::add(std::string_view name, float seconds) {
    std::lock_guard lock(mutex_);
    // A linear search keeps the first-seen order; a new name starts with count 1 and this time as
    // both sum and maximum.
    for (auto& e : entries_)
        if (e.name == name) {
            ++e.count;
            e.sum += seconds;
            e.max = std::max(e.max, seconds);
            return;
        }
    entries_.push_back({std::string(name), 1, seconds, seconds});
}

// Hands out a copy made under the lock, so formatting and file writing do not hold up add.
std::vector<FrameStats::Entry> FrameStats::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

void FrameStats::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

FrameStats& frame_stats() {
    // Created on first use and never destroyed, so it stays usable while the program's other
    // static objects are torn down.
    static auto* stats = new FrameStats;
    return *stats;
}

std::string perf_line(const FrameStats::Entry& e) {
    // No frames give a mean of 0 instead of a division by zero; 0.05 s over 10 frames gives 5.00
    // ms.
    const double mean_ms = e.count ? static_cast<double>(e.sum) / e.count * 1000.0 : 0.0;
    return fmt::format("{:14} {:5} Bilder  Ø {:5.2f} ms  max {:6.2f} ms", e.name, e.count, mean_ms,
                       static_cast<double>(e.max) * 1000.0);
}

std::string perf_text(const std::vector<FrameStats::Entry>& entries, std::uint64_t ram_mb) {
    std::vector<std::string> lines;
    for (const auto& e : entries) lines.push_back(perf_line(e));
    lines.push_back(fmt::format("RAM jetzt {} MB", ram_mb));
    return fmt::format("{}", fmt::join(lines, "\n"));
}

// Called by shot_step on each frame of the self-test. The fallbacks here repeat the defaults in
// ShotSwitches, so change both together.
ShotSwitches shot_switches() {
    ShotSwitches s;
    s.no_shot = env_set("TW_SHOT_NOSHOT");
    s.bench = env_set("TW_SHOT_BENCH");
    s.hold_seconds = env_u32("TW_SHOT_HOLD").value_or(0);
    s.play_seconds = env_u32("TW_SHOT_PLAY");
    s.switch_seconds = env_u32("TW_SHOT_SWITCH").value_or(4);
    s.hide_test = env_text("TW_HIDE_TEST");
    s.hide_ms = env_u32("TW_HIDE_MS").value_or(1500);
    s.spam_repaint = env_set("TW_SPAM_REPAINT");
    return s;
}

Result<Settings> ShotApply::apply(Settings next, SettingsChange why) {
    // The live-only path stores the values as they come: no normalising, no file and no mixer
    // update.
    if (file_ == File::keep) {
        settings_.store(clone_settings(next));
        return next;
    }
    Settings n = normalize_settings(std::move(next));
    // Saving comes before publishing, so a failed save returns its error and leaves the live
    // settings as they were.
    if (auto ok = save_settings(n, why); !ok) return std::unexpected(ok.error());
    settings_.store(clone_settings(n));
    publish_mixer_values(n);
    return n;
}

// The edit works on a snapshot; the live settings change only through apply.
Result<Settings> ShotApply::apply_with(const std::function<void(Settings&)>& edit) {
    Settings next = settings_.snapshot();
    edit(next);
    return apply(std::move(next), SettingsChange::automatic);
}

// May run several times for one step, so each branch must bear repeating. With no clips, first is
// null and the menu and rename steps show the plain clips page.
void set_up_shot_step(UiApp& app, std::size_t step) {
    const std::string_view id = step < SHOT_PAGES.size() ? SHOT_PAGES[step] : std::string_view();
    const ClipInfo* first = app.clips.empty() ? nullptr : &app.clips.front();
    if (id == "clips") {
        app.library_page.game_filter.reset();
        app.navigate(Page::Clips);
    } else if (id == "menu") {
        app.navigate(Page::Clips);
        if (first) app.library_page.context_menu = ClipContextMenu{first->path, 420, 600};
    } else if (id == "rename") {
        // Closes the menu the step before left open, as the record step does with the rename
        // dialog; reordering the table would break this chain.
        app.library_page.context_menu.reset();
        app.navigate(Page::Clips);
        if (first) app.rename = RenameDialog{first->path, first->title};
    } else if (id == "record") {
        app.rename.reset();
        app.navigate(Page::Record);
    } else if (id == "shared") {
        app.navigate(Page::Shared);
    } else if (id == "profiles") {
        app.navigate(Page::Profiles);
        app.profiles_page.search.clear();  // the page's search ("ph") starts empty
        if (app.settings.profiles.empty() && !app.shot.demo_profile) {
            // A profile to show; it lives in the live settings only and is
            // taken out again when the step ends.
            Settings s = app.core().settings.snapshot();
            GameProfile demo = profile_of_settings(s);
            demo.fps = 144;
            s.profiles[std::string(kDemoProfileGame)] = demo;
            // The core's store and the window's own copy both need the profile. The clone comes
            // first because s is moved away right after.
            app.core().settings.store(clone_settings(s));
            app.settings = std::move(s);
            app.shot.demo_profile = true;
        }
        if (!app.settings.profiles.empty()) app.profiles_page.selected = app.settings.profiles.begin()->first;
    } else if (id.starts_with("set-")) {
        static constexpr std::pair<std::string_view, SettingsSection> kSections[] = {
            {"set-rec", SettingsSection::Recording}, {"set-audio", SettingsSection::Sound},
            {"set-feedback", SettingsSection::Feedback}, {"set-keys", SettingsSection::Hotkeys},
            {"set-clip", SettingsSection::InClip},  {"set-cloud", SettingsSection::Cloud},
            {"set-general", SettingsSection::General},
        };
        app.navigate(Page::Settings);
        for (const auto& [name, section] : kSections)
            if (name == id) app.settings_section = section;
    } else if (id == "clip") {
        // With no clip to open, the step shows the clips page and still takes its picture.
        if (!first) {
            app.navigate(Page::Clips);
        } else if (!app.open_clip_info || app.open_clip_info->path != first->path || app.page != Page::Clip) {
            app.open_clip(*first);
        }
    } else if (id == "update") {
        app.navigate(Page::Clips);
        // Only the dialog's state is created; no installation starts.
        app.update_dialog = UpdateDialogState{.progress = std::make_shared<TransferProgress>()};
    }
}

// Acts only if the profiles step really added the demo profile, so the user's own profiles are not
// touched.
void end_shot_step(UiApp& app, std::size_t step) {
    if (step != step_of("profiles") || !app.shot.demo_profile) return;
    app.shot.demo_profile = false;
    Settings s = app.core().settings.snapshot();
    if (s.profiles.erase(std::string(kDemoProfileGame)) == 0) return;
    app.core().settings.store(clone_settings(s));
    app.settings = std::move(s);
    // The page must not keep a selection whose profile was just removed.
    if (app.profiles_page.selected == kDemoProfileGame) app.profiles_page.selected.reset();
}

Result<std::vector<std::uint8_t>> encode_png_pixels(const Screenshot& shot) {
    // Widened before multiplying so that large sizes do not overflow int: 1920 × 1080 × 4 is
    // 8294400 bytes. A negative size gives a meaningless product here, but the next check refuses
    // it first.
    const std::size_t need = std::size_t(shot.width) * std::size_t(shot.height) * 4;
    if (shot.width <= 0 || shot.height <= 0 || shot.rgba.size() < need)
        return std::unexpected(std::string("Bildschirmfoto hat keine gültige Größe"));
    std::vector<std::uint8_t> out;
    // The C callback cannot capture, so the output vector travels through the context pointer. The
    // stride of width * 4 means rows without padding.
    const int ok = stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
            const auto* p = static_cast<const std::uint8_t*>(data);
            bytes->insert(bytes->end(), p, p + size);
        },
        &out, shot.width, shot.height, 4, shot.rgba.data(), shot.width * 4);
    if (!ok) return std::unexpected(std::string("PNG-Kodierung fehlgeschlagen"));
    return out;
}

Status save_step_screenshot(const fs::path& folder, std::size_t step, const Screenshot& shot) {
    auto png = encode_png_pixels(shot);
    if (!png) return std::unexpected(png.error());
    // Step 6, for example, becomes "6-set-rec.png".
    const std::string_view id = step < SHOT_PAGES.size() ? SHOT_PAGES[step] : std::string_view("z");
    return write_file_atomic(folder / fmt::format("{}-{}.png", step, id),
                             std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
}

std::string hide_test_line(std::uint32_t frames, bool visible, std::uint64_t ram_mb) {
    return fmt::format("versteckt: {} Bilder gezeichnet; nach Zeigen: zeichnet wieder, sichtbar={}, RAM {} MB", frames,
                       visible ? "true" : "false", ram_mb);
}

void delayed_show_window(std::stop_token stop, std::uint32_t hide_ms, const std::function<void()>& show) {
    if (!sleep_unless_stopped(stop, std::chrono::milliseconds(hide_ms))) return;
    // Marked before showing, so the first frame of the visible window is not counted as a hidden
    // one.
    HIDE_TEST_STATE.store(static_cast<std::uint8_t>(HideTest::Shown));
    show();
}

void spam_repaint_loop(std::stop_token stop) {
    // Asks once before the first sleep, even if a stop is already requested.
    do reelvane::request_repaint();
    while (sleep_unless_stopped(stop, 1ms));
}

void shot_step(UiApp& app) {
    if (!app.shot.folder) return;
    const ShotSwitches sw = shot_switches();
    ShellFrame& window = app.window();

    // The time is that of the frame before, so the frame in which a step ended counts towards the
    // step after it.
    if (const auto seconds = window.previous_frame_seconds())
        frame_stats().add(shot_page_name(app.shot.step, app.page == Page::Clip), *seconds);
    // Rewritten every 30 frames, so an aborted run still leaves recent figures.
    if (window.frame_number() % 30 == 0) write_perf_file(*app.shot.folder);

    if (app.shot.step < SHOT_PAGES.size())
        walk_step(app, sw);
    else
        after_walk(app, sw);
}

}  // namespace reelvane::ui
