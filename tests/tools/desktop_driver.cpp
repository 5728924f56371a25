// Runs the program's hotkey, tray and notice threads with actions that only
// write what they were asked to do, one line each, into a marker file:
//
//   desktop_driver --marker FILE [--control FILE] [--hotkeys CLIP TOGGLE TEMP]
//                  [--warn] [--tray] [--tray-state] [--hidden] [--notice-pos CODE]
//
//   register ok | register error: TEXT     the result of register_hotkeys
//   save 0 | save 1                        save_clip_action (temp flag)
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
#include <string>
#include <thread>
#include <vector>

#include "base/channel.hpp"
#include "core/settings.hpp"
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

[[noreturn]] void shutdown_now() {
    static std::mutex once;
    once.lock();  // a second caller waits here until the process is gone
    mark("shutdown");
    tray_remove_icon();
    _exit(0);
}

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out(1);
    for (const char c : line) {
        if (c == '\t') out.emplace_back();
        else out.back().push_back(c);
    }
    return out;
}

void do_register(const std::string& clip, const std::string& toggle, const std::string& temp, bool warn) {
    const auto r = register_hotkeys(clip, toggle, temp);
    mark(r ? std::string("register ok") : "register error: " + r.error());
    if (!r && warn) start_detached([error = r.error()] { hotkey_warning_notice(error); });
}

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
    if (tray) {
        TrayActions actions;
        actions.show_main_window = [] { mark("show window"); };
        actions.main_window_hidden = [hidden] { return hidden; };
        actions.save_clip = [](bool temp) { mark(temp ? "save 1" : "save 0"); };
        actions.shutdown_once = [] { shutdown_now(); };
        actions.start_quit_watchdog = [] {
            mark("watchdog");
            start_detached([] {
                std::this_thread::sleep_for(3s);
                shutdown_now();
            });
        };
        start_tray_thread(commands, actions);
    }

    static std::mutex settings_lock;
    static Settings live;
    live.overlay_pos = notice_pos;
    HotkeyActions actions;
    actions.save_clip = [](bool temp) { mark(temp ? "save 1" : "save 0"); };
    actions.apply_settings_with = [](const std::function<void(Settings&)>& edit) -> Result<Settings> {
        std::lock_guard lock(settings_lock);
        edit(live);
        mark(live.buffer_on ? "toggle on" : "toggle off");
        return live;
    };
    start_hotkey_thread(actions);
    if (hotkeys.size() == 3) do_register(hotkeys[0], hotkeys[1], hotkeys[2], warn);

    std::streamoff done = 0;
    bool tray_shown = false;
    while (true) {
        if (tray_state && tray_icon_shown() != tray_shown) {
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
                if (f.size() == 3 && f[0] == "balloon") tray_balloon(f[1], f[2]);
                else if (f.size() == 5 && f[0] == "notice")
                    show_overlay_notice(f[3], f[4], static_cast<NoticeKind>(std::stoi(f[2])), f[1]);
                else if (f.size() == 4 && f[0] == "register") do_register(f[1], f[2], f[3], false);
            }
        }
        std::this_thread::sleep_for(20ms);
    }
}
