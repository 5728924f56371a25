// Test helper: loads and saves the settings of the environment it runs in.
//   load                 prints "token=<token>", "fps=<fps>", "sealed=<kept sealed text>"
//   save-fps N           loads, sets fps N, saves; prints "ok" or the error text
//   save-killed-fps N    the same, but the process kills itself (SIGKILL) at the
//                        moment the new settings file would be renamed into place

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "core/settings_file.hpp"

namespace {
bool g_kill_at_rename = false;
}

// Replaces the C library's rename for this program, so the kill falls
// exactly between the written temporary file and its rename.
extern "C" int rename(const char* from, const char* to) noexcept {
    if (g_kill_at_rename && std::string_view(to).ends_with("settings.json")) ::kill(::getpid(), SIGKILL);
    return static_cast<int>(::syscall(SYS_rename, from, to));
}

int main(int argc, char** argv) {
    using namespace reelvane;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "load") {
        const Settings s = load_settings();
        std::printf("token=%s\nfps=%u\nsealed=%s\n", s.token.c_str(), s.fps, s.token_sealed.c_str());
        return 0;
    }
    if ((mode == "save-fps" || mode == "save-killed-fps") && argc > 2) {
        Settings s = load_settings();
        s.fps = static_cast<std::uint32_t>(std::stoul(argv[2]));
        g_kill_at_rename = mode == "save-killed-fps";
        auto saved = save_settings(s, SettingsChange::deliberate);
        std::printf("%s\n", saved ? "ok" : saved.error().c_str());
        return saved ? 0 : 1;
    }
    std::fprintf(stderr, "usage: settings_tool load | save-fps N | save-killed-fps N\n");
    return 2;
}
