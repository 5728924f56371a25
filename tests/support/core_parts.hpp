#pragma once
// The running program's parts as the window reaches them, without the
// program: the live settings, the boards, the event queue and the window
// commands as they are, and actions that note what they were asked.

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "app/app_link.hpp"

namespace reelvane::test {

class CoreParts final : public AppActions {
public:
    CoreParts() : settings(settings_default()) {}

    Result<Settings> apply_settings(Settings next) override {
        calls.push_back("apply settings");
        settings.store(clone_settings(next));
        return next;
    }
    void save_clip() override { calls.push_back("save clip"); }
    void run_benchmark(const BenchmarkProgressRef& progress) override {
        calls.push_back("benchmark");
        if (benchmark_run) benchmark_run(progress);
    }
    void stop_recorder() override { calls.push_back("stop recorder"); }
    bool hotkeys_need_x11_focus() override { return false; }
    bool tray_icon_shown() override { return true; }
    void quit_program() override {
        calls.push_back("quit");
        window.request_quit();
    }
    void tray_remove_icon() override { calls.push_back("tray remove icon"); }

    AppLink link() { return AppLink{settings, events, status, game, update, benchmark, window, *this}; }

    SettingsStore settings;
    AppEvents events;
    StatusBoard status;
    GameBoard game;
    UpdateBoard update;
    BenchmarkBoard benchmark;
    WindowControl window;
    std::vector<std::string> calls;
    std::function<void(const BenchmarkProgressRef&)> benchmark_run;
};

}  // namespace reelvane::test
