// Reelvane: start-up, mode dispatch and the main loop.

#include <fmt/format.h>

#include "core/crash.hpp"
#include "core/log.hpp"
#include "core/version.hpp"

int main(int, char**) {
    reelvane::install_crash_hook();
    reelvane::log_line(fmt::format("Reelvane {} gestartet", reelvane::PROGRAM_VERSION));
    return 0;
}
