/*
 * Opens the main window, runs its frame loop and takes everything down again when it closes. Input
 * callbacks, the app, worker threads and show requests ask for a repaint or wake the event wait;
 * run_loop sleeps until then, carries out pending shows and pointer drags, and draws a frame when
 * the repaint rule allows it. GlfwShell is the state in between: callbacks and the app set flags
 * on it, and the loop acts on them around each frame. Show requests from other threads travel
 * through two atomics, since GLFW's window calls belong to the main thread.
 */
#include "ui/window_shell.hpp"

#include <GL/gl.h>
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <map>
#include <thread>

#include <fmt/format.h>

#include "base/ui_context.hpp"
#include "base/log.hpp"
#include "platform/glfw_window.hpp"
#include "platform/glfw_wm.hpp"
#include "ui/kit/color.hpp"
#include "ui/frame_passes.hpp"
#include "ui/kit/kit.hpp"
#include "ui/main_window.hpp"
#include "ui/program_services.hpp"
#include "ui/state/repaint.hpp"
#include "ui/window_moves.hpp"
#include "video/monitors.hpp"

namespace reelvane::ui {

using namespace std::chrono_literals;

namespace {

constexpr const char* kAppName = "Reelvane";

// A show asked for by another thread; the loop carries it out.
std::atomic<bool> g_show_pending{false};
// The pending show leaves the focus where it is.
std::atomic<bool> g_show_inactive{false};

int to_pixels(float points, float scale) { return static_cast<int>(std::lround(points * scale)); }

WindowRect to_window_rect(const platform::ScreenRect& r) { return {r.x, r.y, r.width, r.height}; }

std::vector<WindowRect> monitor_rects() {
    std::vector<WindowRect> out;
    for (const auto& m : video::enumerate_monitors())
        out.push_back({m.left, m.top, static_cast<std::int32_t>(m.width), static_cast<std::int32_t>(m.height)});
    return out;
}

// The monitor marked primary, else the first one listed. With no monitor at all the result is
// empty, and launch_ui_shell then leaves the window where it was created.
std::optional<WindowRect> primary_monitor() {
    const auto monitors = video::enumerate_monitors();
    const video::MonitorInfo* chosen = nullptr;
    for (const auto& m : monitors)
        if (m.primary) {
            chosen = &m;
            break;
        }
    if (!chosen && !monitors.empty()) chosen = &monitors.front();
    if (!chosen) return std::nullopt;
    return WindowRect{chosen->left, chosen->top, static_cast<std::int32_t>(chosen->width),
                      static_cast<std::int32_t>(chosen->height)};
}

// The draw lists hold premultiplied colours; the backend sets up
// straight-alpha blending, so the first command of every frame changes it.
void set_premultiplied_blend(const ImDrawList*, const ImDrawCmd*) { glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); }

platform::PointerShape cursor_shape(ImGuiMouseCursor cursor) {
    using platform::PointerShape;
    switch (cursor) {
        case ImGuiMouseCursor_TextInput: return PointerShape::Text;
        case ImGuiMouseCursor_Hand: return PointerShape::Hand;
        case ImGuiMouseCursor_ResizeEW: return PointerShape::ResizeEW;
        case ImGuiMouseCursor_ResizeNS: return PointerShape::ResizeNS;
        case ImGuiMouseCursor_ResizeNESW: return PointerShape::ResizeNESW;
        case ImGuiMouseCursor_ResizeNWSE: return PointerShape::ResizeNWSE;
        // This also takes ImGuiMouseCursor_None, so the pointer is shown as an arrow even when the
        // toolkit asks for none.
        default: return PointerShape::Arrow;
    }
}

// The back buffer of the frame just drawn, rows from the top. The window
// has no transparency, so alpha is opaque whatever the blending left there.
Screenshot read_back_buffer(int width, int height) {
    Screenshot shot{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, shot.rgba.data());
    const std::size_t row = std::size_t(width) * 4;
    std::vector<std::uint8_t> swap(row);
    // OpenGL delivers the bottom row first, so rows are swapped in pairs from the outside in. With
    // a height of 5, rows 0 and 4 and rows 1 and 3 change places, and row 2 is already right.
    for (int y = 0; y < height / 2; ++y) {
        std::uint8_t* a = shot.rgba.data() + std::size_t(y) * row;
        std::uint8_t* b = shot.rgba.data() + std::size_t(height - 1 - y) * row;
        std::copy(a, a + row, swap.data());
        std::copy(b, b + row, a);
        std::copy(swap.data(), swap.data() + row, b);
    }
    for (std::size_t i = 3; i < shot.rgba.size(); i += 4) shot.rgba[i] = 255;
    return shot;
}

// The window as the app sees it, together with the per-window state that run_loop and run_frame
// need. It refers to the GlfwWindow without owning it, so the window has to outlive it. Requests
// such as close or a screenshot set flags here that take effect later, at a fixed point of the
// frame or the loop.
class GlfwShell final : public ShellFrame {
public:
    GlfwShell(platform::GlfwWindow& window, float scale, std::shared_ptr<RepaintHandle> repaint, int min_width,
              int min_height)
        : window_(window), scale_(scale), repaint_(std::move(repaint)), min_width_(min_width), min_height_(min_height) {}

    std::uint64_t native_window() const override { return window_.x11_window(); }
    bool close_requested() const override { return window_.close_requested(); }
    void cancel_close() override { window_.set_close_requested(false); }
    // Only sets a flag: the frame that calls this is still finished and shown, and run_loop looks
    // at the flag afterwards.
    void close() override { closing_ = true; }

    void begin_frame() { ++frame_number_; }

    // A minimised window counts as visible, so main_window_hidden is true only for a window that
    // is neither mapped nor iconified.
    bool is_visible() const override { return window_.mapped() || window_.iconified(); }
    bool is_minimized() const override { return window_.iconified(); }
    bool is_maximized() const override { return window_.maximized() || emulated_restore_.has_value(); }
    void set_visible(bool visible) override {
        if (visible)
            window_.show();
        else
            window_.hide();
        note_visibility();
    }
    void set_minimized(bool minimized) override {
        if (minimized)
            window_.iconify();
        else if (window_.iconified())
            window_.restore();
        note_visibility();
    }
    void set_maximized(bool maximized) override {
        // Comes before the question to the window manager: a size the program set itself has to be
        // undone here, even if a manager that can maximise has started since.
        if (emulated_restore_ && !maximized) {
            window_.set_rect(*emulated_restore_);
            emulated_restore_.reset();
            return;
        }
        // Both axes are asked for, since support for one alone would not fill the screen.
        if (platform::wm_supports("_NET_WM_STATE_MAXIMIZED_VERT") && platform::wm_supports("_NET_WM_STATE_MAXIMIZED_HORZ")) {
            if (maximized)
                window_.maximize();
            else
                window_.restore();
            return;
        }
        // Without a manager that maximises, the window covers the work area
        // itself and remembers where it was.
        if (!maximized || emulated_restore_) return;
        const platform::ScreenRect before = window_.rect();
        std::optional<WindowRect> area;
        if (const auto work = platform::wm_work_area()) area = to_window_rect(*work);
        if (!area) area = nearest_monitor(to_window_rect(before), monitor_rects());
        // Without an area nothing has been remembered yet, so is_maximized stays false and the
        // window keeps its place.
        if (!area) return;
        emulated_restore_ = before;
        window_.set_rect({area->x, area->y, area->width, area->height});
    }
    void focus() override { window_.focus(); }

    WindowRect window_rect() const override { return to_window_rect(window_.rect()); }
    void place(const WindowRect& r, bool topmost) override {
        window_.set_floating(topmost);
        window_.set_rect({r.x, r.y, r.width, r.height});
        repaint_->request_repaint_after(0ns);
    }
    std::vector<WindowRect> monitors() const override { return monitor_rects(); }

    void request_repaint_after(std::chrono::nanoseconds d) override { repaint_->request_repaint_after(d); }
    void copy_text(std::string_view text) override { window_.set_clipboard(text); }

    void start_window_drag() override { start_pointer_drag(std::nullopt); }
    void begin_resize(ResizeDirection direction) override { start_pointer_drag(direction); }

    void request_screenshot() override {
        // The picture is taken in end_frame. A request made during the app's update therefore gets
        // that same frame; one made between frames gets the next, which the repaint brings about.
        screenshot_wanted_ = true;
        repaint_->request_repaint_after(0ns);
    }
    // Hands the picture out once; further calls return nothing until another one has been taken.
    std::optional<Screenshot> take_screenshot() override { return std::exchange(screenshot_, std::nullopt); }
    std::optional<float> previous_frame_seconds() const override { return previous_frame_seconds_; }
    std::uint64_t frame_number() const override { return frame_number_; }

    void end_frame(float seconds, int fb_width, int fb_height) {
        previous_frame_seconds_ = seconds;
        if (!std::exchange(screenshot_wanted_, false)) return;
        screenshot_ = read_back_buffer(fb_width, fb_height);
        // The app can collect the picture in its next update at the earliest, so one more frame is
        // asked for.
        repaint_->request_repaint_after(0ns);
    }

    // The program's own move or resize, while no window manager does it:
    // the window follows the pointer until the button is up.
    void follow_pointer_drag() {
        if (!pointer_drag_) return;
        // If the pointer cannot be queried, the drag ends and the window stays where the last step
        // put it.
        const auto pointer = platform::query_pointer(window_);
        if (!pointer) {
            pointer_drag_.reset();
            return;
        }
        // Each step starts from the rectangle and pointer position at the press, not from the last
        // step. Once the minimum size has stopped an edge, the edge moves again only when the
        // pointer has come back to it, and rounding does not add up.
        const WindowRect target =
            dragged_rect(pointer_drag_->start_rect, pointer->root_x - pointer_drag_->press_x,
                         pointer->root_y - pointer_drag_->press_y, pointer_drag_->direction, min_width_, min_height_);
        // With the pointer at rest the rectangle is unchanged, and the window system gets no
        // request.
        if (!(target == to_window_rect(window_.rect()))) window_.set_rect({target.x, target.y, target.width, target.height});
        // The turn that finds the button released has already placed the window above, so the
        // final position counts. While the button is down, the repaint in 8 ms keeps the loop
        // turning even if no event arrives.
        if (!pointer->primary_down) pointer_drag_.reset();
        else repaint_->request_repaint_after(8ms);
    }
    void apply_cursor(ImGuiMouseCursor cursor) {
        // During the program's own drag the shape stays as it was at the press, even if the
        // pointer gets off the edge it is dragging.
        if (!pointer_drag_) cursors_.apply(window_, cursor_shape(cursor));
    }

    void note_visibility() { MAIN_WINDOW_VISIBLE.store(is_visible()); }
    // Several events before one frame set the same flag, so together they lead to one follow-up
    // frame in run_loop.
    void note_input() {
        input_seen_ = true;
        repaint_->request_repaint_after(0ns);
    }
    bool take_input() { return std::exchange(input_seen_, false); }
    bool closing() const { return closing_; }
    float scale() const { return scale_; }
    platform::GlfwWindow& glfw() { return window_; }

private:
    struct PointerDrag {
        std::optional<ResizeDirection> direction;  // none: move
        WindowRect start_rect;
        int press_x = 0;  // root pixels
        int press_y = 0;
    };

    // Once per press of the button: the title bar reports its drag every
    // frame while the button stays down.
    void start_pointer_drag(std::optional<ResizeDirection> direction) {
        const ImGuiIO& io = ImGui::GetIO();
        const double press = io.MouseClickedTime[0];
        // The time of the press identifies it. A drag reported again in later frames carries the
        // same time and stops here, also when the window manager took over the first report.
        if (press == last_drag_press_ || pointer_drag_) return;
        last_drag_press_ = press;
        const WindowRect rect = to_window_rect(window_.rect());
        // ImGui has the press in points relative to the window, while the drag works in root
        // pixels. With the window at x 200, a press at 40 points and scale 1.5, press_x is 200 +
        // 60 = 260.
        const int press_x = rect.x + static_cast<int>(std::lround(io.MouseClickedPos[0].x * scale_));
        const int press_y = rect.y + static_cast<int>(std::lround(io.MouseClickedPos[0].y * scale_));
        const int code = direction ? moveresize_direction(*direction) : platform::kMoveResizeMove;
        // When the window manager accepts the drag, pointer_drag_ stays empty, and
        // follow_pointer_drag does nothing for this press.
        if (platform::wm_move_resize(window_, code, press_x, press_y)) return;
        pointer_drag_ = PointerDrag{direction, rect, press_x, press_y};
        // The first step runs at once and asks for the next repaint; without it the loop could go
        // to sleep before the drag has begun.
        follow_pointer_drag();
    }

    platform::GlfwWindow& window_;
    float scale_;
    std::shared_ptr<RepaintHandle> repaint_;
    int min_width_;
    int min_height_;
    bool closing_ = false;
    bool input_seen_ = false;
    std::optional<platform::ScreenRect> emulated_restore_;  // set while maximised by the program itself
    std::optional<PointerDrag> pointer_drag_;
    // ImGui's clock starts at zero and runs upwards, so -1 matches no press.
    double last_drag_press_ = -1.0;
    platform::WindowCursors cursors_;
    bool screenshot_wanted_ = false;
    std::optional<Screenshot> screenshot_;
    std::optional<float> previous_frame_seconds_;
    std::uint64_t frame_number_ = 0;
};

// Relies on the user pointer that launch_ui_shell sets before it installs the callbacks and clears
// just before the window is destroyed.
GlfwShell* shell_of(GLFWwindow* w) { return static_cast<GlfwShell*>(glfwGetWindowUserPointer(w)); }

// Every kind of input makes a frame. Installed before the toolkit's own
// callbacks, which call these after theirs.
void install_input_callbacks(GLFWwindow* w) {
    glfwSetWindowFocusCallback(w, [](GLFWwindow* win, int) { shell_of(win)->note_input(); });
    glfwSetCursorEnterCallback(w, [](GLFWwindow* win, int) { shell_of(win)->note_input(); });
    glfwSetMouseButtonCallback(w, [](GLFWwindow* win, int, int, int) { shell_of(win)->note_input(); });
    glfwSetScrollCallback(w, [](GLFWwindow* win, double, double) { shell_of(win)->note_input(); });
    glfwSetKeyCallback(w, [](GLFWwindow* win, int, int, int, int) { shell_of(win)->note_input(); });
    glfwSetCharCallback(w, [](GLFWwindow* win, unsigned) { shell_of(win)->note_input(); });
    glfwSetCursorPosCallback(w, [](GLFWwindow* win, double, double) { shell_of(win)->note_input(); });
    glfwSetWindowSizeCallback(w, [](GLFWwindow* win, int, int) { shell_of(win)->note_input(); });
    glfwSetFramebufferSizeCallback(w, [](GLFWwindow* win, int, int) { shell_of(win)->note_input(); });
    glfwSetWindowRefreshCallback(w, [](GLFWwindow* win) { shell_of(win)->note_input(); });
    glfwSetWindowIconifyCallback(w, [](GLFWwindow* win, int) {
        // Updates the shared visibility at once, so that other threads see the change before the
        // loop gets round to it.
        shell_of(win)->note_visibility();
        shell_of(win)->note_input();
    });
    glfwSetWindowMaximizeCallback(w, [](GLFWwindow* win, int) { shell_of(win)->note_input(); });
    // GLFW has already set the close flag when this runs. The callback just brings about a frame,
    // in which the app can still take the close back with cancel_close.
    glfwSetWindowCloseCallback(w, [](GLFWwindow* win) { shell_of(win)->note_input(); });
}

// One frame: the app's update between the toolkit's frame calls, then the
// picture. Sizes reach the app in points (pixels / content scale). A frame
// whose input acted is drawn again before it is shown (frame_passes.hpp).
void run_frame(GlfwShell& shell, UiApp& app) {
    const auto started = std::chrono::steady_clock::now();
    shell.begin_frame();
    const float scale = shell.scale();
    // Read once per frame, so that a repeated pass, the viewport and a screenshot all use the same
    // size.
    const auto [fb_w, fb_h] = shell.glfw().framebuffer_size();
    const float fb_width = static_cast<float>(fb_w), fb_height = static_cast<float>(fb_h);
    const auto new_pass = [scale, fb_width, fb_height] {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGuiIO& io = ImGui::GetIO();
        // The backend fills in the window's size anew in each pass, so the division does not build
        // up. For a window and framebuffer 1920 pixels wide at scale 1.5, the app sees 1280 points
        // and the framebuffer scale is 1920 / 1280 = 1.5. A size of zero takes 1 instead of
        // dividing by zero.
        io.DisplaySize = {io.DisplaySize.x / scale, io.DisplaySize.y / scale};
        io.DisplayFramebufferScale = {io.DisplaySize.x > 0 ? fb_width / io.DisplaySize.x : 1.0f,
                                      io.DisplaySize.y > 0 ? fb_height / io.DisplaySize.y : 1.0f};
        // -FLT_MAX is ImGui's mark for having no mouse position; divided by a scale other than 1
        // it would turn into an ordinary coordinate.
        if (io.MousePos.x != -FLT_MAX && io.MousePos.y != -FLT_MAX)
            io.MousePos = {io.MousePos.x / scale, io.MousePos.y / scale};
        // A pass right after another may find the clock where it was.
        io.DeltaTime = std::max(io.DeltaTime, 1e-5f);
        // Past its first frame ImGui asserts that the time step is above zero, so the lower bound
        // has to be in place before this call.
        ImGui::NewFrame();
        // NewFrame empties the draw lists, so the callback is added again in each pass. The
        // background list is drawn ahead of the windows, which puts the blending in place for them
        // as well.
        ImGui::GetBackgroundDrawList()->AddCallback(set_premultiplied_blend, nullptr);
    };
    run_presented_frame(new_pass, [&] {
        app.update();
        shell.apply_cursor(ImGui::GetMouseCursor());
    });

    glViewport(0, 0, fb_w, fb_h);
    glClearColor(UiApp::kClearColor[0], UiApp::kClearColor[1], UiApp::kClearColor[2], UiApp::kClearColor[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // Has to come before the swap: afterwards the contents of the back buffer are undefined and a
    // screenshot could not be read from it. The measured time also leaves out any wait for the
    // display in swap_buffers.
    shell.end_frame(std::chrono::duration<float>(std::chrono::steady_clock::now() - started).count(), fb_w, fb_h);
    shell.glfw().swap_buffers();
}

void carry_out_pending_show(GlfwShell& shell, RepaintHandle& repaint) {
    // Takes the request and clears it in one step, so several shows posted since the last turn
    // become one. The focus flag is read second because show_main_window_inactive writes it first.
    if (!g_show_pending.exchange(false)) return;
    const bool inactive = g_show_inactive.exchange(false);
    auto& w = shell.glfw();
    if (w.iconified()) w.restore();
    w.show();
    if (!inactive) w.focus();
    shell.note_visibility();
    repaint.request_repaint_after(0ns);
}

// The window's loop: sleep until the due repaint or an event, redraw when
// the repaint rule lets it, until the window closes.
void run_loop(GlfwShell& shell, UiApp& app, RepaintHandle& repaint) {
    const WindowId id = shell.native_window();
    auto& window = shell.glfw();
    bool shown_once = false;
    while (true) {
        const auto due = repaint.due();
        std::optional<std::chrono::nanoseconds> wait;
        // A repaint that is already overdue gives a wait of zero, not a negative one: due 5 ms ago
        // means no sleep.
        if (due) wait = std::max(*due - RepaintClock::now(), RepaintClock::duration::zero());
        platform::glfw_wait_events(wait);
        // The loop is left only after a drawn frame, so a close request has to bring one about.
        if (window.close_requested()) repaint.request_repaint_after(0ns);

        carry_out_pending_show(shell, repaint);
        shell.note_visibility();
        shell.follow_pointer_drag();

        // Read again, since the callbacks, a pending show or a drag step may have asked for an
        // earlier repaint since the wait began.
        const auto seen = repaint.due();
        if (!seen) continue;
        std::map<WindowId, RepaintClock::time_point> table{{id, *seen}};
        const auto pass = schedule_due_repaints(
            table, RepaintClock::now(), [](WindowId) { return true; },
            [&shell](WindowId) { return shell.is_visible(); }, seen_visible_windows());
        const auto left = table.find(id);
        // The time read above goes along with the new one, so replace_due can tell whether another
        // thread has changed it in the meantime. If the window's entry has gone from the table,
        // nothing is due any more.
        repaint.replace_due(seen, left == table.end() ? std::nullopt : std::optional(left->second));
        if (pass.redraw.empty()) continue;

        // Taken before the frame is drawn: input noted from here on sets the flag again and counts
        // for the next frame.
        const bool had_input = shell.take_input();
        run_frame(shell, app);
        if (had_input) repaint.request_repaint_after(0ns);  // the toolkit settles a click in the next frame
        if (!shown_once) {
            // The first frame is drawn while the window is still hidden, so
            // it appears with its contents.
            shown_once = true;
            window.show();
            shell.note_visibility();
            repaint.request_repaint_after(0ns);
        }
        // Catches a show posted while the frame was being drawn, before the loop goes back to
        // waiting.
        carry_out_pending_show(shell, repaint);
        // The app has had its update by now. A close request that is still set was not cancelled
        // there, so it ends the loop just as close() does.
        if (shell.closing() || window.close_requested()) return;
    }
}

}  // namespace

WindowOptions main_window_options(bool screenshot_mode) {
    WindowOptions o;
    o.title = kAppName;
    o.icon = window_icon();
    o.active = !screenshot_mode;
    o.taskbar = !screenshot_mode;
    return o;
}

std::optional<DecodedImage> window_icon() {
    auto icon = decode_app_icon(64);
    if (!icon) return std::nullopt;
    // The pixels pass through premultiplied form and end up with straight alpha again, which is
    // what WindowOptions expects of its icon.
    premultiply_rgba_linear(icon->rgba);
    icon->rgba = straight_rgba_from_premultiplied(icon->rgba);
    return icon;
}

// Blocks until the window has closed. Errors are returned from the steps before make is called, so
// a caller that gets one knows that no app was created.
Status launch_ui_shell(const WindowOptions& options, const AppCreator& make) {
    if (auto ok = platform::glfw_start(); !ok) return ok;
    const float scale = platform::glfw_primary_content_scale();

    platform::GlfwWindowSpec spec;
    spec.title = options.title.empty() ? kAppName : options.title;
    spec.class_name = kAppName;
    // Options are in points and the spec is in pixels: at scale 1.5 the default 1280 x 800 becomes
    // 1920 x 1200, and the minimum 960 x 620 becomes 1440 x 930.
    spec.width = to_pixels(options.width, scale);
    spec.height = to_pixels(options.height, scale);
    spec.min_width = to_pixels(options.min_width, scale);
    spec.min_height = to_pixels(options.min_height, scale);
    spec.resizable = options.resizable;
    spec.decorated = options.decorations;
    spec.focus_on_show = options.active;
    spec.taskbar = options.taskbar;
    spec.vsync = options.vsync;
    auto created = platform::GlfwWindow::create(spec);
    if (!created) return std::unexpected(created.error());
    std::unique_ptr<platform::GlfwWindow> window = std::move(*created);
    if (options.icon) window->set_icon(static_cast<int>(options.icon->width), static_cast<int>(options.icon->height),
                                       options.icon->rgba);
    // The monitor and the spec are both in pixels. On a monitor at x 1920 that is 2560 wide, a
    // window of 1280 goes to 1920 + 640 = 2560. A window larger than the monitor sticks out
    // equally on both sides.
    if (options.centered)
        if (const auto m = primary_monitor())
            window->set_position(m->x + (m->width - spec.width) / 2, m->y + (m->height - spec.height) / 2);

    // Shared, because the app and the workers hold the handle too. It is given glfw_wake so that a
    // request can end the loop's wait for events.
    auto repaint = std::make_shared<RepaintHandle>(platform::glfw_wake);
    GlfwShell shell(*window, scale, repaint, spec.min_width, spec.min_height);
    glfwSetWindowUserPointer(window->handle(), &shell);
    install_input_callbacks(window->handle());

    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    // Null names keep ImGui from writing its settings and log files to the working directory.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().LogFilename = nullptr;
    // The shell sets the cursors itself: GLFW 3.3 has no diagonal ones.
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    ImGui_ImplGlfw_InitForOpenGL(window->handle(), true);
    if (!ImGui_ImplOpenGL3_Init("#version 330 core")) {
        // Undoes just the steps that have succeeded so far; the window itself goes with its
        // unique_ptr on return.
        ImGui_ImplGlfw_Shutdown();
        ImGui::DestroyContext(context);
        ImGui::SetCurrentContext(previous == context ? nullptr : previous);
        glfwSetWindowUserPointer(window->handle(), nullptr);
        return std::unexpected(std::string("OpenGL 3.3 lässt sich nicht laden"));
    }
    install_kit({scale, gl_texture_maker()});

    {
        // The inner scope destroys the app before the kit's textures, the toolkit and the window
        // that it uses.
        std::unique_ptr<UiApp> app = make(CreationContext{shell, repaint, {}});
        repaint->request_repaint_after(0ns);
        run_loop(shell, *app, *repaint);
        app->on_exit();
        repaint->close();
    }  // the app's textures and threads go while the context is current

    // Taken down from the inside out: textures and the renderer need the OpenGL context, the
    // backends need the ImGui context, and the window goes last because the OpenGL context goes
    // with it.
    release_kit_textures();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext(context);
    ImGui::SetCurrentContext(previous == context ? nullptr : previous);
    glfwSetWindowUserPointer(window->handle(), nullptr);
    window.reset();
    // With the handle at zero, show requests are ignored and main_window_hidden is false. Clearing
    // the pending show below keeps a request meant for this window from acting on the next one
    // that is opened.
    MAIN_WINDOW_HANDLE.store(0);
    MAIN_WINDOW_VISIBLE.store(false);
    g_show_pending.store(false);
    return {};
}

std::unique_ptr<UiApp> make_app(const CreationContext& context, AppLink& link) {
    // Set before the UiApp is constructed, so that work it starts can already ask for repaints.
    set_ui_context(context.repaint);
    return std::make_unique<UiApp>(context, link, program_ui_services(link));
}

void run_main_window(AppLink& link) {
    // A folder in the shared request is what marks screenshot mode; run_ui_shot_mode puts it
    // there.
    const bool screenshot = screenshot_request().copy().folder.has_value();
    const auto shown = launch_ui_shell(main_window_options(screenshot),
                                       [&link](const CreationContext& context) { return make_app(context, link); });
    // Done whether or not the window opened, so no worker goes on using the handle of a window
    // that is gone.
    set_ui_context(nullptr);
    pump_messages_for(150ms);
    if (!shown) log_line(fmt::format("Fenster konnte nicht geöffnet werden: {}", shown.error()));
}


void show_main_window() {
    if (MAIN_WINDOW_HANDLE.load() == 0) return;
    g_show_pending.store(true);
    platform::glfw_wake();
}

void show_main_window_inactive() {
    if (MAIN_WINDOW_HANDLE.load() == 0) return;
    // Written before the pending flag: once the loop sees a pending show, it also sees that the
    // focus should stay where it is. The other way round, the loop could act in between and take
    // the focus.
    g_show_inactive.store(true);
    g_show_pending.store(true);
    platform::glfw_wake();
}

bool main_window_hidden() { return MAIN_WINDOW_HANDLE.load() != 0 && !MAIN_WINDOW_VISIBLE.load(); }

void pump_messages_for(std::chrono::nanoseconds duration) {
    // Not a recursion: the four arguments select the overload that is given its clock, its event
    // poll and its sleep.
    ui::pump_messages_for(
        duration, [] { return RepaintClock::now(); }, platform::glfw_poll_events,
        [](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); });
}


void ProgramWindow::run(AppLink& link) { run_main_window(link); }
void ProgramWindow::show() { show_main_window(); }
bool ProgramWindow::hidden() { return main_window_hidden(); }
// The milliseconds convert to nanoseconds implicitly and without loss.
void ProgramWindow::pump_messages(std::chrono::milliseconds d) { pump_messages_for(d); }

}  // namespace reelvane::ui
