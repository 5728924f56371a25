#pragma once
// The window's application object without a window: a fake shell that
// records what the app asks of the window, a fake player, services that
// record the workers they are asked to start, a clock the test moves, and
// the program's parts fresh for each harness.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/core_parts.hpp"
#include "support/fake_ui_services.hpp"
#include "support/headless_ui.hpp"
#include "ui/state/shell_frame.hpp"
#include "ui/state/ui_app.hpp"

namespace reelvane::test {

class FakeShell final : public ui::ShellFrame {
public:
    std::uint64_t window_id = 0x4200001;
    bool close_asked = false;
    bool visible = true;
    bool minimized = false;
    bool maximized = false;
    bool closed = false;
    bool topmost = false;
    ui::WindowRect rect{320, 140, 1280, 800};
    std::vector<ui::WindowRect> screens{{0, 0, 1920, 1080}};
    std::optional<std::chrono::nanoseconds> earliest_repaint;  // smallest request since the last reset
    std::string clipboard;
    std::vector<std::string> calls;

    std::uint64_t native_window() const override { return window_id; }
    bool close_requested() const override { return close_asked; }
    void cancel_close() override {
        close_asked = false;
        calls.push_back("cancel close");
    }
    void close() override {
        closed = true;
        calls.push_back("close");
    }
    bool is_visible() const override { return visible; }
    bool is_minimized() const override { return minimized; }
    bool is_maximized() const override { return maximized; }
    void set_visible(bool v) override {
        visible = v;
        calls.push_back(v ? "show" : "hide");
    }
    void set_minimized(bool m) override {
        minimized = m;
        calls.push_back(m ? "minimize" : "unminimize");
    }
    void set_maximized(bool m) override {
        maximized = m;
        calls.push_back(m ? "maximize" : "restore");
    }
    void focus() override { calls.push_back("focus"); }
    ui::WindowRect window_rect() const override { return rect; }
    void place(const ui::WindowRect& r, bool top) override {
        rect = r;
        topmost = top;
        calls.push_back(top ? "place topmost" : "place");
    }
    std::vector<ui::WindowRect> monitors() const override { return screens; }
    void request_repaint_after(std::chrono::nanoseconds d) override {
        if (!earliest_repaint || d < *earliest_repaint) earliest_repaint = d;
    }
    void copy_text(std::string_view text) override { clipboard = text; }

    void start_window_drag() override { calls.push_back("drag"); }
    void begin_resize(ui::ResizeDirection d) override {
        calls.push_back("resize " + std::to_string(static_cast<int>(d)));
    }
    void request_screenshot() override {
        screenshot_asked = true;
        calls.push_back("screenshot");
    }
    // A picture asked for arrives with the next frame, as in the window.
    std::optional<ui::Screenshot> take_screenshot() override {
        if (!std::exchange(screenshot_ready, false)) return std::nullopt;
        return ui::Screenshot{4, 2, std::vector<std::uint8_t>(4 * 2 * 4, 200)};
    }
    std::optional<float> previous_frame_seconds() const override { return frame_seconds; }
    std::uint64_t frame_number() const override { return frames; }

    bool screenshot_asked = false;  // the shell moves it to screenshot_ready after a frame
    bool screenshot_ready = false;
    std::optional<float> frame_seconds;
    std::uint64_t frames = 0;
};

class FakePlayer final : public ui::ClipPlayer {
public:
    struct Log {
        std::vector<std::string> calls;
        std::vector<double> seeks;
        std::uint32_t volume = 0;
        bool playing = false;
        bool ended = false;
        bool muted = false;
        std::optional<ui::TextureRef> picture;
    };
    FakePlayer(std::shared_ptr<Log> log, double duration, double position)
        : log_(std::move(log)), duration_(duration), position_(position) {}
    void stop() override { log_->calls.push_back("stop"); }
    void seek(double s) override {
        log_->seeks.push_back(s);
        position_ = s;
    }
    double position() const override { return position_; }
    double duration() const override { return duration_; }
    void set_volume(std::uint32_t v) override { log_->volume = v; }
    void update_texture() override { log_->calls.push_back("texture"); }
    bool playing() const override { return log_->playing; }
    void play() override {
        log_->calls.push_back("play");
        log_->playing = true;
    }
    void pause() override {
        log_->calls.push_back("pause");
        log_->playing = false;
    }
    bool ended() const override { return log_->ended; }
    bool muted() const override { return log_->muted; }
    void set_muted(bool m) override { log_->muted = m; }
    std::optional<ui::TextureRef> picture() const override { return log_->picture; }
    // The test moves the clock of the clip.
    void set_position(double s) { position_ = s; }

private:
    std::shared_ptr<Log> log_;
    double duration_;
    double position_;
};

// One UiApp over fakes. The app is built by start(), so a test can set up
// the app-wide state and the services first.
class UiAppHarness {
public:
    UiAppHarness();
    ~UiAppHarness();

    ui::UiApp& start();
    // Stored settings with a cloud server and a token, before start().
    void connect_cloud();
    ui::UiApp& app() { return *app_; }
    // Drops the app as the window does when it closes.
    void close_app() { app_.reset(); }
    // One frame of the app as the window presents it: a frame whose input
    // acted is drawn again (ui/frame_passes.hpp).
    void frame();
    // Four frames: pointer there, primary button down, still down (a hand's
    // click lasts longer than a frame), button up.
    void click(ImVec2 at);
    // One frame with a key down that was up before (an index into io.KeysDown).
    void frame_with_key(int key_index, bool ctrl = false);
    // The key indices the GLFW backend would use.
    static int key_of(int imgui_key);

    CoreParts core;  // before the app, which holds a link to it
    HeadlessUi ui;
    FakeShell shell;
    UiServiceFakes services;  // the app gets a copy at start()
    std::vector<std::string> started;  // workers asked for, e.g. "account quiet"
    std::vector<std::string> applied_save_dirs;
    std::function<Result<Settings>(Settings)> apply = [](Settings s) { return Result<Settings>(std::move(s)); };
    std::function<Result<ClipInfo>(const std::string&, std::string_view)> rename;
    std::vector<GameInfo> all_games;
    std::vector<InstalledGame> installed;
    std::shared_ptr<FakePlayer::Log> player_log = std::make_shared<FakePlayer::Log>();
    double player_position = 0;
    FakePlayer* last_player = nullptr;  // the player the app opened last (owned by the app)
    std::optional<Sender<FileDialogReply>> dialog_reply;  // the last dialog's reply end
    std::vector<std::chrono::nanoseconds> sleeps;
    ui::UiClock::time_point now{std::chrono::hours(100)};
    std::shared_ptr<ui::RepaintHandle> repaint;

private:
    std::unique_ptr<ui::UiApp> app_;
};

}  // namespace reelvane::test
