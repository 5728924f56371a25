// Runs the program's hotkey, tray and notice threads with actions that only
// write what they were asked to do, one line each, into a marker file:
//
//   desktop_driver --marker FILE [--control FILE] [--hotkeys CLIP TOGGLE TEMP]
//                  [--warn] [--tray] [--tray-state] [--hidden] [--notice-pos CODE]
//
//   register ok | register error: TEXT     the result of register_hotkeys
//   save 0 | save 1                        a save (temp flag)
//   toggle off | toggle on                 the buffer switch (notices go on screen)
//   show window                            show_main_window
//   command show | command quit            the window-command channel
//   watchdog | shutdown                    the quit watchdog; the shut-down (exits 0)
//   tray shown | tray not shown            (--tray-state) each change of tray_icon_shown
//
// Lines appended to the control file are carried out as they come, fields
// separated by tabs: "balloon TITLE TEXT", "notice POS KIND TITLE TEXT",
// "register CLIP TOGGLE TEMP". --warn starts the start-up's balloon thread
// when the first registration fails.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/buffer_toggle.hpp"
#include "base/channel.hpp"
#include "core/settings.hpp"
#include "base/thread_group.hpp"
#include "base/threads.hpp"
#include "desktop/hotkeys.hpp"
#include "desktop/overlay_notice.hpp"
#include "desktop/tray.hpp"
#include "../support/tool_files.hpp"

namespace {

using namespace std::chrono_literals;
using namespace reelvane;

std::string g_marker;

void mark(const std::string& line) { test::append_record_line(g_marker, line); }

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out(1);
    for (const char c : line) {
        if (c == '\t') out.emplace_back();
        else out.back().push_back(c);
    }
    return out;
}

// The tray's actions, each a marker line; the shut-down ends the process.
class MarkingTrayActions final : public TrayActions {
public:
    explicit MarkingTrayActions(bool hidden) : hidden_(hidden) {}
    void attach(Tray& tray) { tray_ = &tray; }

    void request_quit() override {}
    void show_main_window() override { mark("show window"); }
    bool main_window_hidden() override { return hidden_; }
    void save_clip() override { mark("save 0"); }
    void shutdown_once() override {
        static std::mutex once;
        once.lock();  // a second caller waits here until the process is gone
        mark("shutdown");
        if (tray_) tray_->remove_icon();
        _exit(0);
    }
    void start_quit_watchdog() override {
        mark("watchdog");
        watchdog_ = std::jthread([this](std::stop_token stop) {
            if (sleep_unless_stopped(stop, 3s)) shutdown_once();
        });
    }

private:
    bool hidden_;
    Tray* tray_ = nullptr;
    std::jthread watchdog_;
};

// The driver's own settings behind the program's buffer switch: each flip
// writes its marker line.
class MarkingSettings final : public SettingsApply {
public:
    explicit MarkingSettings(std::string notice_pos) { live_.overlay_pos = std::move(notice_pos); }
    Result<Settings> apply(Settings next, SettingsChange) override {
        std::lock_guard lock(mutex_);
        live_ = std::move(next);
        mark(live_.buffer_on ? "toggle on" : "toggle off");
        return live_;
    }
    Result<Settings> apply_with(const std::function<void(Settings&)>& edit) override {
        Settings next;
        {
            std::lock_guard lock(mutex_);
            next = live_;
        }
        edit(next);
        return apply(std::move(next), SettingsChange::automatic);
    }

private:
    std::mutex mutex_;
    Settings live_;
};

// A press: a marker line for a save; the buffer switch as the program does it.
class MarkingHotkeyActions final : public HotkeyActions {
public:
    explicit MarkingHotkeyActions(std::string notice_pos) : settings_(std::move(notice_pos)) {}
    void save_clip(bool temp) override { mark(temp ? "save 1" : "save 0"); }
    void toggle_buffer() override {
        reelvane::toggle_buffer(settings_, [](const OverlayNotice& n) {
            show_overlay_notice(n.title, n.text, n.kind, n.position);
        });
    }

private:
    MarkingSettings settings_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string control;
    std::vector<std::string> hotkeys;
    bool warn = false, tray = false, hidden = false, tray_state = false;
    std::string notice_pos = "tr";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--marker" && i + 1 < argc) g_marker = argv[++i];
        else if (a == "--control" && i + 1 < argc) control = argv[++i];
        else if (a == "--hotkeys" && i + 3 < argc) hotkeys = {argv[i + 1], argv[i + 2], argv[i + 3]}, i += 3;
        else if (a == "--warn") warn = true;
        else if (a == "--tray") tray = true;
        else if (a == "--tray-state") tray_state = true;
        else if (a == "--hidden") hidden = true;
        else if (a == "--notice-pos" && i + 1 < argc) notice_pos = argv[++i];
        else {
            std::fprintf(stderr, "desktop_driver: unknown argument %s\n", a.c_str());
            return 2;
        }
    }
    if (g_marker.empty()) return 2;

    auto [commands, window_commands] = make_channel<WindowCommand>();
    MarkingTrayActions tray_actions(hidden);
    std::optional<Tray> tray_thread;
    if (tray) {
        tray_thread.emplace(commands, tray_actions);
        tray_actions.attach(*tray_thread);
    }

    MarkingHotkeyActions hotkey_actions(notice_pos);
    HotkeyThread hotkey_thread(hotkey_actions);
    std::jthread warning;
    const auto do_register = [&](const std::string& clip, const std::string& toggle, const std::string& temp, bool w) {
        const auto r = hotkey_thread.register_hotkeys(clip, toggle, temp);
        mark(r ? std::string("register ok") : "register error: " + r.error());
        // The start-up's balloon, 2 s after a failed first registration.
        if (!r && w && tray_thread)
            warning = std::jthread([&tray_thread, error = r.error()](std::stop_token stop) {
                if (sleep_unless_stopped(stop, 2s))
                    tray_thread->balloon("Tastenkürzel nicht aktiv", hotkey_warning_text(error));
            });
    };
    if (hotkeys.size() == 3) do_register(hotkeys[0], hotkeys[1], hotkeys[2], warn);

    std::streamoff done = 0;
    bool tray_shown = false;
    while (true) {
        if (tray_state && tray_thread && tray_thread->icon_shown() != tray_shown) {
            tray_shown = !tray_shown;
            mark(tray_shown ? "tray shown" : "tray not shown");
        }
        for (const auto command : window_commands.drain())
            mark(command == WindowCommand::quit ? "command quit" : "command show");
        if (!control.empty()) {
            std::ifstream in(control);
            in.seekg(done);
            for (std::string line; in.good() && std::getline(in, line);) {
                if (in.eof()) break;  // a line still being written
                done = in.tellg();
                const auto f = fields(line);
                if (f.size() == 3 && f[0] == "balloon" && tray_thread) tray_thread->balloon(f[1], f[2]);
                else if (f.size() == 5 && f[0] == "notice")
                    show_overlay_notice(f[3], f[4], static_cast<NoticeKind>(std::stoi(f[2])), f[1]);
                else if (f.size() == 4 && f[0] == "register") do_register(f[1], f[2], f[3], false);
            }
        }
        std::this_thread::sleep_for(20ms);
    }
}
