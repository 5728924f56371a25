#include "platform/driver_modules.hpp"

#include <dlfcn.h>
#include <link.h>

#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace reelvane::platform {
namespace {

// "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "…/dri/radeonsi_drv_video.so".
bool is_driver_module(std::string_view path) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0) return false;
    const std::string_view folder = path.substr(0, slash);
    return folder.ends_with("/dri") && path.ends_with(".so");
}

int collect(dl_phdr_info* info, std::size_t, void* data) {
    if (info->dlpi_name != nullptr && is_driver_module(info->dlpi_name))
        static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
    return 0;
}

}  // namespace

void keep_driver_modules_loaded() noexcept {
    try {
        static std::mutex mutex;
        static auto* pinned = new std::set<std::string>();  // never destroyed: the modules outlive every static
        std::vector<std::string> loaded;
        dl_iterate_phdr(collect, &loaded);
        std::lock_guard lock(mutex);
        for (const auto& path : loaded) {
            if (pinned->contains(path)) continue;
            // RTLD_NOLOAD only marks the module that is already there; the
            // handle is kept on purpose and never closed.
            if (dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr) pinned->insert(path);
        }
    } catch (...) {
        // Out of memory: the drivers are unloaded as before.
    }
}

}  // namespace reelvane::platform
