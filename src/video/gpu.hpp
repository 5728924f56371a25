#pragma once
// The graphics device of a recording: an EGL display of the X server with one
// OpenGL 4.5 core (or OpenGL ES 3.2) context, and what identifies its
// adapter (name, vendor, driver version, DRM node). Capture, conversion and
// encoding of one recording share one device; one mutex serialises its use
// between threads.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"
#include "base/fair_mutex.hpp"

namespace reelvane::platform {
class EglContext;
}

namespace reelvane::video {

enum class GpuVendor { nvidia, amd, intel, microsoft_software, software, unknown };

// The PCI vendor table: 0x10DE NVIDIA, 0x1002 and 0x1022 AMD, 0x8086 Intel,
// 0x1414 Microsoft's software adapter, anything else unknown.
GpuVendor gpu_vendor_from_id(std::uint32_t pci_vendor_id);
// The name under which a vendor is logged ("NVIDIA", "AMD", "Intel",
// "Microsoft (Software)", "Mesa (Software)", "unbekannt").
std::string_view gpu_vendor_name(GpuVendor vendor);

struct GpuDevice {
    std::string description;     // GL_RENDERER, at most 128 code points
    std::string driver_version;  // of the user-space driver (Mesa, NVIDIA), else the kernel driver; may be empty
    // The display and its context; copies share it (and its mutex). The last
    // copy dropped destroys the context.
    std::shared_ptr<platform::EglContext> context;
    // The adapter: its DRM node ("/dev/dri/renderD128"); empty for a CPU
    // rasteriser. VA-API encoders open this node.
    std::string render_node;
    std::uint32_t vendor_id = 0;  // PCI vendor id; 0 without a PCI device
    std::uint32_t device_id = 0;  // PCI device id; 0 without a PCI device
    GpuVendor vendor = GpuVendor::unknown;
    bool gles = false;            // the context is OpenGL ES 3.2, not OpenGL 4.5 core
};

// The device for the monitor with that RandR handle (MonitorInfo::handle):
// the X server's own EGL display; when no monitor has the handle, the
// system's default device (logged with " – Monitor-GPU nicht gefunden,
// Standard-GPU genommen"). Writes one log line into log_path either way,
// except when the adapter's name cannot be read.
Result<GpuDevice> detect_gpu(std::uint32_t monitor_handle, const std::filesystem::path& log_path);

// GL_RENDERER of the first EGL device of the machine, read once per process
// (a failure is kept too, as none).
std::optional<std::string> gpu_name();

// One graphics adapter of the machine as EGL lists its devices.
struct AdapterInfo {
    std::string description;    // GL_RENDERER; empty when no context could be made on it
    std::string render_node;    // empty for a CPU rasteriser
    std::uint32_t vendor_id = 0;
    std::uint32_t device_id = 0;
    GpuVendor vendor = GpuVendor::unknown;
    std::uint64_t vram_bytes = 0;  // dedicated memory; 0 when the driver does not say
    bool software = false;
};
// Every EGL device in EGL's order; an error when EGL cannot list them.
Result<std::vector<AdapterInfo>> enumerate_adapters();
// The render node of the device that drives the X screen; empty when that is
// a CPU rasteriser or unknown.
std::string x_screen_render_node();

// Holds the device's mutex with its context current on this thread; the
// context is released from the thread before the mutex is unlocked. Not
// reentrant: a thread that holds one must not ask for a second.
class GpuGuard {
public:
    GpuGuard(GpuGuard&&) noexcept = default;
    GpuGuard& operator=(GpuGuard&&) noexcept = delete;
    ~GpuGuard();

private:
    friend std::optional<GpuGuard> enter_gpu_multithread(const GpuDevice& gpu);
    GpuGuard(std::shared_ptr<platform::EglContext> context, std::unique_lock<FairMutex> lock);

    std::shared_ptr<platform::EglContext> context_;
    std::unique_lock<FairMutex> lock_;
};

// None when the device has no context or it cannot be made current (the
// mutex is not held then).
std::optional<GpuGuard> enter_gpu_multithread(const GpuDevice& gpu);

// ---- pieces of the detection ----

struct AdapterClass {
    GpuVendor vendor = GpuVendor::unknown;
    std::uint32_t vendor_id = 0;
};
// A CPU rasteriser (EGL_MESA_device_software, or no PCI device and a
// llvmpipe/softpipe/swrast renderer) is the software adapter.
AdapterClass classify_adapter(std::optional<std::uint32_t> pci_vendor_id, bool software_device,
                              std::string_view renderer);

// The driver's version: the first number after the GL version in GL_VERSION
// ("4.5 (Core Profile) Mesa 22.3.6" gives "22.3.6"), else the kernel
// driver's version, else empty.
std::string driver_version_from_gl(std::string_view gl_version, std::string_view kernel_driver_version);

// "GPU-Gerät auf: {} ({}, Treiber {}){}".
std::string gpu_device_log_line(const GpuDevice& gpu, bool default_adapter);

}  // namespace reelvane::video
