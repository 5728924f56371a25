/*
 * Runs the main window in screenshot mode on its own settings, boards and services, with nothing
 * that records. The folder and the update switch go into the shared screenshot request first,
 * because run_main_window reads that request to choose its window options. With the switch given,
 * an update check fills the update board before the window opens. The window then blocks until it
 * has closed, and a report of the windows still mapped follows if the environment names a file for
 * it.
 */
#include "ui/ui_shot_mode.hpp"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "app/app_link.hpp"
#include "app/auto_quality.hpp"
#include "app/native_engine.hpp"
#include "app/save_clip.hpp"
#include "base/env.hpp"
#include "ui/state/screenshot_request.hpp"
#include "desktop/update_check.hpp"
#include "platform/x_own_windows.hpp"
#include "ui/shot_walk.hpp"
#include "ui/window_shell.hpp"

namespace reelvane::ui {

namespace fs = std::filesystem;

namespace {

// The program as the screenshot mode's window sees it: the live settings
// from the file, the boards, the save's failure path, the automatic quality
// through the program's recorder; no recording, no hotkeys, no tray.
class ShotProgram final : public AppActions {
public:
    Result<Settings> apply_settings(Settings next) override { return apply_.apply(std::move(next), SettingsChange::deliberate); }
    void save_clip() override { saver_.fail(std::string(kNoRecordingText)); }
    void run_benchmark(const BenchmarkProgressRef& progress) override { (void)auto_quality_.run(progress); }
    void stop_recorder() override {}
    void tray_remove_icon() override {}
    bool hotkeys_need_x11_focus() override { return false; }
    bool tray_icon_shown() override { return true; }  // closes hide the window as with a tray
    void quit_program() override { window_.request_quit(); }

    UpdateBoard& update() { return update_; }
    AppLink& link() { return link_; }

private:
    // Members are built in this order and destroyed in reverse. The saver, the apply object, the
    // automatic quality and the link are handed references to members above them, so moving one of
    // those further up would hand out an object that is not built yet.
    SettingsStore settings_;
    AppEvents events_;
    StatusBoard status_;
    GameBoard game_;
    UpdateBoard update_;
    BenchmarkBoard benchmark_;
    WindowControl window_;
    ProgramSaveDesk save_desk_;
    ClipSaver saver_{save_desk_, settings_, events_};
    ShotApply apply_{settings_, ShotApply::File::write};
    NativeRecorderEngine engine_;
    ProgramAutoQualityDesk auto_quality_desk_{engine_};
    NoRecorder ticks_;
    AutoQuality auto_quality_{AutoQualityParts{
        .desk = auto_quality_desk_,
        .settings = settings_,
        .apply = apply_,
        .ticks = ticks_,
        .game = game_,
        .board = benchmark_,
        .events = events_,
    }};
    AppLink link_{settings_, events_, status_, game_, update_, benchmark_, window_, *this};
};

}  // namespace

std::string list_own_windows() {
    std::vector<std::string> texts;
    for (const auto& w : platform::list_mapped_windows_of(static_cast<std::uint32_t>(::getpid())))
        texts.push_back(fmt::format("{} \"{}\" {}x{}", w.class_name, w.title, w.width, w.height));
    return fmt::format("{} {}", texts.size(), debug_list(texts));
}

int run_ui_shot_mode(const Arguments& args, std::size_t switch_pos) {
    const std::string given = arg_or_empty(args, switch_pos, 1);
    const fs::path folder = given.empty() ? fs::path(".") : fs::path(given);
    std::error_code ec;
    // With the error_code overload a file system error does not throw, and the run goes on to open
    // the window.
    fs::create_directories(folder, ec);
    const bool with_update = find_switch(args, "--with-update").has_value();
    screenshot_request().replace(ScreenshotRequest{folder, with_update});

    ShotProgram program;
    if (with_update) {
        // Blocks this thread while there is no window yet, so the board is already filled when the
        // first frame is drawn. An outcome other than Available leaves found empty, and the board
        // is then set to no pending update.
        const UpdateCheck check = check_for_update_blocking();
        std::optional<UpdateInfo> found;
        if (const auto* available = std::get_if<UpdateCheck::Available>(&check.result)) found = available->info;
        program.update().set_pending(std::move(found));
    }

    run_main_window(program.link());

    // Written after run_main_window has destroyed the window and pumped events for a moment, so
    // the list shows what is left once the closing has settled.
    if (const auto file = env_text("TW_CLOSE_CHECK"))
        write_report(*file, {fmt::format("Fenster übrig nach Schließen: {}", list_own_windows())});
    return 0;
}

}  // namespace reelvane::ui
