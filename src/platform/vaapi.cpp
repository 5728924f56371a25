#include "platform/vaapi.hpp"

#include <fcntl.h>
#include <va/va_drm.h>

#include <vector>

#include <fmt/format.h>

#include "base/errors.hpp"
#include "platform/driver_modules.hpp"

namespace reelvane::platform {

std::string va_status_text(VAStatus status) {
    return fmt::format("0x{:08X} {}", static_cast<unsigned>(status), vaErrorStr(status));
}

Result<std::shared_ptr<VaDisplay>> VaDisplay::open(const std::string& render_node) {
    std::shared_ptr<VaDisplay> self(new VaDisplay());
    self->fd_ = UniqueFd(::open(render_node.c_str(), O_RDWR | O_CLOEXEC));
    if (!self->fd_) return std::unexpected(fmt::format("{} öffnen: {}", render_node, os_error_text(errno)));
    self->display_ = vaGetDisplayDRM(self->fd_.get());
    if (self->display_ == nullptr) return std::unexpected(fmt::format("{}: kein VA-API-Anzeigeobjekt", render_node));
    // libva prints its driver search to stderr unless told not to.
    vaSetInfoCallback(self->display_, nullptr, nullptr);
    int major = 0;
    int minor = 0;
    if (const VAStatus st = vaInitialize(self->display_, &major, &minor); st != VA_STATUS_SUCCESS) {
        vaTerminate(self->display_);
        self->display_ = nullptr;
        return std::unexpected("vaInitialize: " + va_status_text(st));
    }
    self->major_ = major;
    self->minor_ = minor;
    keep_driver_modules_loaded();
    return self;
}

VaDisplay::~VaDisplay() {
    if (display_ != nullptr) vaTerminate(display_);
}

std::string VaDisplay::vendor() const {
    const char* text = vaQueryVendorString(display_);
    return text != nullptr ? text : "";
}

std::string VaDisplay::version() const { return fmt::format("{}.{}", major_, minor_); }

bool VaDisplay::encodes_h264() const {
    for (const VAProfile profile : {VAProfileH264High, VAProfileH264Main, VAProfileH264ConstrainedBaseline}) {
        std::vector<VAEntrypoint> entries(static_cast<std::size_t>(std::max(vaMaxNumEntrypoints(display_), 1)));
        int n = 0;
        if (vaQueryConfigEntrypoints(display_, profile, entries.data(), &n) != VA_STATUS_SUCCESS) continue;
        for (int i = 0; i < n; ++i)
            if (entries[static_cast<std::size_t>(i)] == VAEntrypointEncSlice ||
                entries[static_cast<std::size_t>(i)] == VAEntrypointEncSliceLP)
                return true;
    }
    return false;
}

}  // namespace reelvane::platform
