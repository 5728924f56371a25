#pragma once
// The main window as the App drives it: the window code implements it, and
// main hands it to the App.

#include <chrono>

#include "app/app_link.hpp"

namespace reelvane {

class MainWindow {
public:
    virtual ~MainWindow() = default;
    // Opens the window on the calling (main) thread and returns once it has been closed.
    virtual void run(AppLink& link) = 0;
    // Any thread: brings the window to the front, also while it is hidden.
    virtual void show() = 0;
    // The window exists and is not visible.
    virtual bool hidden() = 0;
    // Handles the main thread's pending window messages for up to `d`.
    virtual void pump_messages(std::chrono::milliseconds d) = 0;
};

}  // namespace reelvane
