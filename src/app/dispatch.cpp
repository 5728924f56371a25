/*
 * Each table row points to its ModeTable member, so one loop serves every diagnostic switch, and
 * row order decides when several are given.
 */
#include "app/dispatch.hpp"

namespace reelvane {

std::optional<int> dispatch_mode(const Arguments& args, const ModeTable& modes) {
    for (const auto& row : kDiagnosticSwitches) {
        const ModeFunction& mode = modes.*row.mode;
        // Calling an empty std::function would throw.
        if (!mode) continue;
        if (const auto at = find_switch(args, row.name)) {
            return mode(args, *at);
        }
    }
    if (modes.run_uninstaller && find_switch(args, "--uninstall")) {
        modes.run_uninstaller(args);
        return 0;
    }
    if (modes.wants_installer && modes.run_installer && modes.wants_installer(args)) return modes.run_installer(args);
    return std::nullopt;
}

}  // namespace reelvane
