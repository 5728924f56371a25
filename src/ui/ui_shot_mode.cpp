#include "ui/ui_shot_mode.hpp"

#include <unistd.h>

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "app/app_state.hpp"
#include "base/env.hpp"
#include "ui/state/screenshot_request.hpp"
#include "desktop/update_check.hpp"
#include "platform/x_own_windows.hpp"
#include "ui/window_shell.hpp"

namespace reelvane::ui {

namespace fs = std::filesystem;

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
    fs::create_directories(folder, ec);
    const bool with_update = find_switch(args, "--with-update").has_value();
    screenshot_request().replace(ScreenshotRequest{folder, with_update});

    if (with_update) {
        const UpdateCheck check = check_for_update_blocking();
        std::optional<UpdateInfo> found;
        if (const auto* available = std::get_if<UpdateCheck::Available>(&check.result)) found = available->info;
        app_state().pending_update.replace(std::move(found));
    }

    open_main_window();

    if (const auto file = env_text("TW_CLOSE_CHECK"))
        write_report(*file, {fmt::format("Fenster übrig nach Schließen: {}", list_own_windows())});
    return 0;
}

}  // namespace reelvane::ui
