/*
 * Opens a device node and asks libdrm twice through that descriptor, once for the device and once
 * for its driver version. Only a failed open is an error; a query that fails leaves its fields
 * empty. Small deleters hand libdrm's structures back on every path.
 */
#include "platform/drm.hpp"

#include <fcntl.h>
#include <xf86drm.h>

#include <cerrno>
#include <memory>

#include <fmt/format.h>

#include "platform/unique_fd.hpp"

namespace reelvane::platform {
namespace {

struct DeviceFree {
    void operator()(drmDevicePtr d) const noexcept { drmFreeDevice(&d); }
};
struct VersionFree {
    void operator()(drmVersionPtr v) const noexcept { drmFreeVersion(v); }
};

}  // namespace

Result<DrmDeviceInfo> drm_device_info(const std::string& node_path) {
    UniqueFd fd(::open(node_path.c_str(), O_RDWR | O_CLOEXEC));
    if (!fd) return std::unexpected(fmt::format("{}: {}", node_path, os_error_text(errno)));
    DrmDeviceInfo info;
    drmDevicePtr raw = nullptr;
    if (const int rc = drmGetDevice2(fd.get(), 0, &raw); rc == 0 && raw != nullptr) {
        std::unique_ptr<drmDevice, DeviceFree> device(raw);
        // A node's entry in nodes counts only when its bit is set in available_nodes.
        if ((device->available_nodes & (1 << DRM_NODE_RENDER)) != 0 && device->nodes[DRM_NODE_RENDER] != nullptr)
            info.render_node = device->nodes[DRM_NODE_RENDER];
        // deviceinfo is a union, so pci may be read only once bustype says PCI.
        if (device->bustype == DRM_BUS_PCI && device->deviceinfo.pci != nullptr) {
            info.pci_vendor_id = device->deviceinfo.pci->vendor_id;
            info.pci_device_id = device->deviceinfo.pci->device_id;
        }
    }
    if (std::unique_ptr<drmVersion, VersionFree> version(drmGetVersion(fd.get())); version) {
        if (version->name != nullptr) info.driver_name.assign(version->name, static_cast<std::size_t>(version->name_len));
        info.driver_version = fmt::format("{}.{}.{}", version->version_major, version->version_minor,
                                          version->version_patchlevel);
    }
    return info;
}

}  // namespace reelvane::platform
