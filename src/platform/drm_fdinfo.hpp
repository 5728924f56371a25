#pragma once
// The engine times that the kernel's DRM drivers publish per open device file
// in /proc/PID/fdinfo ("drm-engine-<name>: <ns> ns"): how long the GPU's
// engines have been busy for this client since it opened the device.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelvane::platform {

struct DrmEngineTime {
    std::string engine;          // "gfx", "render", "enc", "video" … as the driver names it
    std::uint64_t busy_ns = 0;   // since the client opened the device
    std::uint32_t capacity = 1;  // engines of this class ("drm-engine-capacity-<name>")
    bool operator==(const DrmEngineTime&) const = default;
};

struct DrmClient {
    std::string driver;                    // "drm-driver"
    std::string pdev;                      // "drm-pdev": the PCI address; empty when not given
    std::optional<std::uint64_t> client_id;  // "drm-client-id": duplicated descriptors share it
    std::vector<DrmEngineTime> engines;    // in the order of the file
};

// One fdinfo text; none when it is not a DRM client's (no "drm-driver").
std::optional<DrmClient> parse_drm_fdinfo(std::string_view text);

// Every DRM client of the process whose /proc folder this is (default: our
// own), each client once even when several descriptors share it.
std::vector<DrmClient> read_drm_clients(const std::filesystem::path& proc_pid_dir = "/proc/self");

}  // namespace reelvane::platform
