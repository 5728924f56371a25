// Reelvane: start-up, mode dispatch and the main loop.

#include <fmt/format.h>

#include <string>
#include <vector>

#include "app/media_test_mode.hpp"
#include "core/crash.hpp"
#include "core/log.hpp"
#include "core/report.hpp"
#include "core/version.hpp"

int main(int argc, char** argv) {
    reelvane::install_crash_hook();
    const reelvane::Arguments args(argv, argv + argc);

    // Diagnostic modes, tried in their fixed order; each ends the process.
    if (const auto at = reelvane::find_switch(args, "--media-test")) return reelvane::run_media_test_mode(args, *at);

    reelvane::log_line(fmt::format("Reelvane {} gestartet", reelvane::PROGRAM_VERSION));
    return 0;
}
