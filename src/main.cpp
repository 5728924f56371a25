// Reelvane: start-up, mode dispatch and the main loop.

#include <fmt/format.h>

#include "core/crash.hpp"
#include "core/log.hpp"
#include "core/report.hpp"
#include "core/version.hpp"
#include "desktop/update_signature.hpp"
#include "games/test_modes.hpp"

int main(int argc, char** argv) {
    reelvane::install_crash_hook();
    const reelvane::Arguments args(argv, argv + argc);
    if (const auto pos = reelvane::find_switch(args, "--icon-test")) return reelvane::run_icon_test_mode(args, *pos);
    if (const auto pos = reelvane::find_switch(args, "--games-test")) return reelvane::run_games_test_mode(args, *pos);
    if (const auto pos = reelvane::find_switch(args, "--verify-sig")) return reelvane::run_verify_sig_mode(args, *pos);
    reelvane::log_line(fmt::format("Reelvane {} gestartet", reelvane::PROGRAM_VERSION));
    return 0;
}
