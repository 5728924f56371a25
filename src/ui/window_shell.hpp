#pragma once
// The program's one main window: opened on the main thread, run until it
// closes (a close by the user only hides it to the tray), opened again for
// each later show command. GLFW, the OpenGL context and the Dear ImGui
// context are made for each opening and gone when it ends; GLFW itself is
// started once per process.
//
// Other threads never call GLFW: show_main_window posts a request that the
// window's loop carries out, also while the window is hidden.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/main_window.hpp"
#include "base/errors.hpp"
#include "ui/kit/images.hpp"
#include "ui/state/ui_app.hpp"

namespace reelvane::ui {

// What the program decides about its window; sizes in points.
struct WindowOptions {
    std::string title;  // empty: the app name
    float width = 1280;
    float height = 800;
    float min_width = 960;
    float min_height = 620;
    bool resizable = true;
    bool decorations = false;  // the title bar is drawn by the window itself
    bool transparent = false;
    bool drag_and_drop = false;
    std::optional<DecodedImage> icon;  // 64 x 64 straight RGBA
    bool centered = true;              // on the primary monitor
    bool active = true;                // focused when shown
    bool taskbar = true;
    bool vsync = true;
};

// The options of the main window; the screenshot mode opens it without
// focus and without a taskbar entry.
WindowOptions main_window_options(bool screenshot_mode);

// The 64 x 64 window icon from the embedded logo; none when it does not decode.
std::optional<DecodedImage> window_icon();

// Builds the window's application object once the window exists.
using AppCreator = std::function<std::unique_ptr<UiApp>(const CreationContext&)>;

// Runs one window until it closes. The app name is "Reelvane".
Status launch_ui_shell(const WindowOptions& options, const AppCreator& make);

// The app creator of the program: the repaint handle for the workers, then
// the UiApp on the running program with its services.
std::unique_ptr<UiApp> make_app(const CreationContext& context, AppLink& link);

// Open the window and block until it has closed; afterwards forget the
// window context, pump the events for 150 ms and log a failure to open.
void run_main_window(AppLink& link);

// Any thread: brings the window back (restored, shown, focused); nothing
// while no window exists.
void show_main_window();
// The same without taking the focus.
void show_main_window_inactive();

// The window exists and is hidden to the tray (any thread).
bool main_window_hidden();

// Main thread: dispatch window events for the duration (at least once).
void pump_messages_for(std::chrono::nanoseconds duration);

// The main window as the App drives it.
class ProgramWindow final : public MainWindow {
public:
    void run(AppLink& link) override;
    void show() override;
    bool hidden() override;
    void pump_messages(std::chrono::milliseconds d) override;
};

}  // namespace reelvane::ui
