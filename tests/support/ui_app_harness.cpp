/*
 * Builds a UiApp over fakes and steps it frame by frame. The constructor fills services with
 * lambdas that answer from the harness's members or note the call in started; start() gives the
 * app a copy, and frame(), click() and frame_with_key() need that app. The lambdas hold this, so
 * the harness must stay in place while the app lives. The state that belongs to the whole process
 * is reset before and after each harness.
 */
#include "support/ui_app_harness.hpp"

#include <fmt/format.h>

#include "app/clip_folder.hpp"
#include "ui/state/screenshot_request.hpp"
#include "base/ui_context.hpp"
#include "ui/main_window.hpp"

namespace reelvane::test {

namespace {

// What is left of the window in the process: the repaint link, the screenshot request, its handle.
void reset_window_state() {
    set_ui_context(nullptr);
    screenshot_request().replace(ScreenshotRequest{});
    ui::MAIN_WINDOW_HANDLE.store(0);
}

}  // namespace

void UiAppHarness::connect_cloud() {
    Settings s = settings_default();
    s.server_url = "https://clips.example";
    s.token = "geheim";
    core.settings.store(s);
}

UiAppHarness::UiAppHarness() {
    reset_window_state();
    ImGuiIO& io = ImGui::GetIO();
    // frame_with_key(key_of(k)) sets the KeysDown slot that KeyMap names for ImGui key k: key 2 is
    // looked up at index 302.
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = key_of(k);

    // The first callback does nothing, as the test draws the frames itself; the second reads now
    // at each call, so time stands still until the test moves it.
    repaint = std::make_shared<ui::RepaintHandle>([] {}, [this] { return now; });
    services.apply_settings = [this](Settings s) {
        auto r = apply(std::move(s));
        // A refused change leaves the stored settings as they were, and the app gets the error.
        if (r) core.settings.store(*r);
        return r;
    };
    services.rename_clip = [this](const std::string& path, std::string_view title) -> Result<ClipInfo> {
        started.push_back(fmt::format("rename {} {}", path, title));
        if (rename) return rename(path, title);
        return std::unexpected(std::string("kein Umbenennen"));
    };
    services.all_games = [this] {
        started.push_back("all games");
        return all_games;
    };
    services.installed_games = [this] { return installed; };
    services.clip_scan = [this](ThreadGroup&, Sender<UiMsg>, std::uint64_t) { started.push_back("clip scan"); };
    services.account = [this](ThreadGroup&, Sender<UiMsg>, bool quiet) { started.push_back(quiet ? "account quiet" : "account"); };
    services.remote_list = [this](ThreadGroup&, Sender<UiMsg>) { started.push_back("remote list"); };
    services.audio_devices = [this](ThreadGroup&, Sender<UiMsg>) { started.push_back("audio devices"); };
    services.camera_list = [this](ThreadGroup&, Sender<UiMsg>) { started.push_back("camera list"); };
    services.update_check = [this](ThreadGroup&, Sender<UiMsg>, bool requested) {
        started.push_back(requested ? "update check requested" : "update check");
    };
    services.play_save_sound = [this](const Settings& s) {
        started.push_back(fmt::format("save sound {} {}", s.sound_name, s.sound_volume));
    };
    services.show_overlay_notice = [this](std::string title, std::string text, std::uint8_t kind, std::string position) {
        started.push_back(fmt::format("notice {} {} | {} | {}", position, kind, title, text));
    };
    services.sound_import = [this](Sender<UiMsg>, std::string path) { started.push_back("sound import " + path); };
    services.file_dialog = [this](ui::FileDialogKind kind, std::uint64_t owner) {
        started.push_back(fmt::format("file dialog {} {:#x}", static_cast<int>(kind), owner));
        auto [tx, rx] = make_channel<FileDialogReply>();
        // Kept so the test can answer later; a further dialog replaces this sender. The move on
        // return is needed because a structured binding is not moved implicitly.
        dialog_reply = std::move(tx);
        return std::move(rx);
    };
    services.open_player = [this](const std::string& path, double duration,
                                  std::shared_ptr<ui::RepaintHandle>) -> std::unique_ptr<ui::ClipPlayer> {
        started.push_back("player " + path);
        auto player = std::make_unique<FakePlayer>(player_log, duration, player_position);
        // Valid while the app keeps the player. The shared player_log outlives it, and later
        // players add to the same log.
        last_player = player.get();
        return player;
    };
    // As the program's services answer them, on the fake core.
    services.run_benchmark = [this](const BenchmarkProgressRef& progress) { core.run_benchmark(progress); };
    services.clip_dir = [this] { return current_clip_dir(core.settings); };
    services.quit_program = [this] { core.window.request_quit(); };
}

UiAppHarness::~UiAppHarness() {
    app_.reset();
    reset_window_state();
}

ui::UiApp& UiAppHarness::start() {
    ui::CreationContext context{shell, repaint, ui.textures()->maker(), [this] { return now; },
                                [this](std::chrono::nanoseconds d) { sleeps.push_back(d); }};
    // As the window does when it is made: workers may ask it for frames.
    set_ui_context(repaint);
    // Replacing a lambda in services after this does not reach the app, but changing a member the
    // lambdas read, such as installed or rename, does.
    app_ = std::make_unique<ui::UiApp>(context, core.link(), std::make_unique<FakeUiServices>(services));
    return *app_;
}

void UiAppHarness::frame() {
    ++shell.frames;
    ui.presented_frame([&] { app_->update(); });
    // Set after the update, so a picture asked for in frame 5 is ready in frame 6; the exchange
    // makes one request yield one picture.
    if (std::exchange(shell.screenshot_asked, false)) shell.screenshot_ready = true;
}

void UiAppHarness::click(ImVec2 at) {
    ui.move_mouse(at);
    frame();
    ui.mouse_down();
    frame();
    frame();
    ui.mouse_up();
    frame();
}

void UiAppHarness::frame_with_key(int key_index, bool ctrl) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[key_index] = true;
    io.KeyCtrl = ctrl;
    frame();
    io.KeysDown[key_index] = false;
    io.KeyCtrl = false;
    // This frame sees the key up, so a second call with the same key counts as a new press.
    frame();
}

int UiAppHarness::key_of(int imgui_key) { return 300 + imgui_key; }

}  // namespace reelvane::test
