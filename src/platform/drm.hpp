#pragma once
// What libdrm says about a DRM device node: its PCI ids and its kernel driver.

#include <cstdint>
#include <optional>
#include <string>

#include "base/errors.hpp"

namespace reelvane::platform {

struct DrmDeviceInfo {
    std::optional<std::uint32_t> pci_vendor_id;  // none for a device not on PCI
    std::optional<std::uint32_t> pci_device_id;
    std::string driver_name;     // "amdgpu", "i915", ...
    std::string driver_version;  // "3.49.0"; empty when unknown
    std::string render_node;     // the device's render node ("/dev/dri/renderD128"); empty when it has none
};

Result<DrmDeviceInfo> drm_device_info(const std::string& node_path);

}  // namespace reelvane::platform
