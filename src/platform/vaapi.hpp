#pragma once
// VA-API on a DRM render node: the display (opened, initialised, terminated
// with the node's file), the text of a VAStatus, and what the driver offers
// for H.264 encoding.

#include <va/va.h>

#include <memory>
#include <string>

#include "base/errors.hpp"
#include "platform/unique_fd.hpp"

namespace reelvane::platform {

// "vaInitialize: 0x00000001 operation failed" style: the call's code and libva's text.
std::string va_status_text(VAStatus status);

class VaDisplay {
public:
    static Result<std::shared_ptr<VaDisplay>> open(const std::string& render_node);
    ~VaDisplay();
    VaDisplay(const VaDisplay&) = delete;
    VaDisplay& operator=(const VaDisplay&) = delete;

    VADisplay get() const noexcept { return display_; }
    // The driver's vendor string ("Mesa Gallium driver 22.3.6 for …").
    std::string vendor() const;
    // "1.17": the VA-API version the driver was initialised with.
    std::string version() const;
    // An H.264 encoding entry point (full or low-power) for High or Main profile.
    bool encodes_h264() const;

private:
    VaDisplay() = default;
    UniqueFd fd_;
    VADisplay display_ = nullptr;
    int major_ = 0;
    int minor_ = 0;
};

}  // namespace reelvane::platform
