// Test helper: the normal start with a main window that never closes, as a
// hung window would. Only the quit watchdog can end this process.

#include <chrono>
#include <thread>

#include "app/shutdown.hpp"
#include "app/startup.hpp"
#include "base/crash.hpp"

int main(int argc, char** argv) {
    reelvane::install_crash_hook();
    const reelvane::Arguments args(argv, argv + argc);
    reelvane::set_shutdown_services({.main_window_hidden = [] { return false; }});
    reelvane::StartupServices services;
    services.run_main_window = [] {
        while (true) std::this_thread::sleep_for(std::chrono::hours(1));
    };
    return reelvane::run_normal_start(args, services);
}
