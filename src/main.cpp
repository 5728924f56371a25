// Reelvane: start-up, mode dispatch and the main loop.
//
// main binds the modules of this program to the start-up's service slots.
// A slot left empty is a step whose module this program does not have yet.

#include "app/apply_settings.hpp"
#include "app/dispatch.hpp"
#include "app/save_clip.hpp"
#include "app/shutdown.hpp"
#include "app/startup.hpp"
#include "core/crash.hpp"
#include "core/report.hpp"
#include "platform/xlib_init.hpp"

namespace {

using namespace reelvane;

ModeTable program_modes() {
    ModeTable modes;
    return modes;
}

StartupServices program_services() {
    StartupServices services;
    return services;
}

void bind_core_services() {
    set_apply_services(ApplyServices{});
    set_save_services(default_save_services());
    set_shutdown_services(ShutdownServices{});
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments args(argv, argv + argc);
    install_crash_hook();
    platform::init_xlib_for_threads();

    if (const auto code = dispatch_mode(args, program_modes())) return *code;

    bind_core_services();
    return run_normal_start(args, program_services());
}
