#pragma once
// The window's self-test ("--ui-shot FOLDER"): a walk through every page and
// dialog with a PNG of each, frame times per page in "perf.txt", optional
// clip playing, and a test that a hidden window stops drawing. Runs on the
// main thread as one step of each frame; the two helper threads only touch
// process-wide state.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "app/apply_settings.hpp"
#include "app/recorder_commands.hpp"
#include "app/settings_store.hpp"
#include "base/errors.hpp"
#include "ui/state/shell_frame.hpp"

namespace reelvane::ui {

class UiApp;

// Nothing records in the screenshot mode: a tick has no recording to stop or start.
class NoRecorder final : public SupervisorTicks {
public:
    void tick_and_wait() override {}
};

// The screenshot mode's apply of settings. It holds no hotkeys and changes
// no autostart entry: the window's changes are normalised, written to the
// settings file and published; what the walk's benchmark picks stays in the
// live settings only, so a screenshot run leaves the user's file as it was.
class ShotApply final : public SettingsApply {
public:
    enum class File : std::uint8_t { write, keep };
    ShotApply(SettingsStore& settings, File file) : settings_(settings), file_(file) {}
    Result<Settings> apply(Settings next, SettingsChange why) override;
    Result<Settings> apply_with(const std::function<void(Settings&)>& edit) override;

private:
    SettingsStore& settings_;
    File file_;
};
enum class Page : std::uint8_t;

// The steps, in order. A page that is not part of the program yet shows
// what the router draws in its place; the step still takes its picture.
inline constexpr std::array<std::string_view, 15> SHOT_PAGES = {
    "clips",     "menu",     "rename",      "record",   "shared",     "profiles", "set-rec", "set-audio",
    "set-feedback", "set-keys", "set-clip", "set-cloud", "set-general", "clip",     "update",
};

// How long a step settles before its picture: longer for the first step
// (fonts, textures, the clip scan) and the clip view (the first decoded frame).
std::chrono::milliseconds shot_settle_time(std::size_t step);
inline constexpr std::chrono::milliseconds kShotSetUpTime{30};

// The statistics name of a frame: the step's id, later the playing or the
// overview after the walk.
std::string shot_page_name(std::size_t step, bool on_clip_view);

// Frame times per page, in first-seen order.
class FrameStats {
public:
    struct Entry {
        std::string name;
        std::uint32_t count = 0;
        float sum = 0;  // seconds
        float max = 0;
    };
    void add(std::string_view name, float seconds);
    std::vector<Entry> entries() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};
FrameStats& frame_stats();  // process-wide

// "{name:14} {count:5} Bilder  Ø {mean ms:5.2} ms  max {max ms:6.2} ms".
std::string perf_line(const FrameStats::Entry& entry);
// Every line, then "RAM jetzt {} MB", joined by line breaks.
std::string perf_text(const std::vector<FrameStats::Entry>& entries, std::uint64_t ram_mb);

// The walk's switches, read when the walk needs them.
struct ShotSwitches {
    bool no_shot = false;                 // TW_SHOT_NOSHOT
    bool bench = false;                   // TW_SHOT_BENCH
    std::uint32_t hold_seconds = 0;       // TW_SHOT_HOLD
    std::optional<std::uint32_t> play_seconds;  // TW_SHOT_PLAY
    std::uint32_t switch_seconds = 4;     // TW_SHOT_SWITCH; 0 counts as 1
    std::optional<std::string> hide_test; // TW_HIDE_TEST: the report file
    std::uint32_t hide_ms = 1500;         // TW_HIDE_MS
    bool spam_repaint = false;            // TW_SPAM_REPAINT
};
ShotSwitches shot_switches();

// The step's state as the table gives it; runs during the step's first
// 30 ms (at least once).
void set_up_shot_step(UiApp& app, std::size_t step);
// What a step put in place only for its picture is taken out again.
void end_shot_step(UiApp& app, std::size_t step);

// The picture as PNG bytes (8-bit RGBA); an error text when it cannot be encoded.
Result<std::vector<std::uint8_t>> encode_png_pixels(const Screenshot& shot);
// "{step}-{id}.png" in the folder, written atomically.
Status save_step_screenshot(const std::filesystem::path& folder, std::size_t step, const Screenshot& shot);

// The hide test: 0 idle, 1 hidden, 2 shown again, 3 reported.
enum class HideTest : std::uint8_t { Idle = 0, Hidden = 1, Shown = 2, Reported = 3 };
inline std::atomic<std::uint8_t> HIDE_TEST_STATE{0};
inline std::atomic<std::uint32_t> HIDDEN_FRAMES_DRAWN{0};

std::string hide_test_line(std::uint32_t frames, bool visible, std::uint64_t ram_mb);

// Thread bodies. The first sleeps, marks the window shown again and shows
// it without taking the focus; the second asks for a repaint every 1 ms
// through the process-wide repaint handle until it is stopped. A stop
// during the first one's sleep leaves the window hidden.
void delayed_show_window(std::stop_token stop, std::uint32_t hide_ms, const std::function<void()>& show);
void spam_repaint_loop(std::stop_token stop);

}  // namespace reelvane::ui
