/*
 * Finds out which GPU the program draws with and describes it: name, vendor, driver version,
 * render node and video memory. detect_gpu opens the EGL context that the rest of the program
 * shares, while enumerate_adapters, x_screen_render_node and gpu_name open short-lived ones just
 * to ask. The facts come from two sides, GL strings read with the context current and PCI ids from
 * the DRM node, and classify_adapter merges them into a vendor. A context is current on one thread
 * at a time, so later GL work goes through enter_gpu_multithread, whose guard holds the context's
 * mutex.
 */
#include "video/gpu.hpp"

#include <GL/gl.h>

#include <algorithm>
#include <cctype>
#include <charconv>

#include <fmt/format.h>

#include "platform/atomic_file.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "platform/drm.hpp"
#include "platform/egl.hpp"
#include "platform/xcb.hpp"
#include "video/monitors_internal.hpp"

namespace reelvane::video {
namespace {

// Counted in code points, not bytes, so the cut can't split a UTF-8 sequence.
constexpr std::size_t kDescriptionMaxPoints = 128;

using GetStringFn = const GLubyte* (*)(GLenum);

// Needs a current context. A missing entry point or a null answer gives an empty string, which
// callers take as unknown. Text that is not valid UTF-8 is read as Latin-1, so the result can go
// into logs and messages.
std::string gl_string(GLenum name) {
    // Through EGL, so that the entry point of the current API (GL or GLES) answers.
    auto get = reinterpret_cast<GetStringFn>(eglGetProcAddress("glGetString"));
    if (get == nullptr) return {};
    const GLubyte* text = get(name);
    if (text == nullptr) return {};
    std::string out(reinterpret_cast<const char*>(text));
    if (!is_valid_utf8(out)) out = platform::latin1_to_utf8(out);
    return out;
}

// Names of Mesa's CPU renderers, searched anywhere in the string because Mesa adds details after
// the name. The search is case-sensitive.
bool is_software_renderer(std::string_view renderer) {
    for (const std::string_view name : {"llvmpipe", "softpipe", "swrast"})
        if (renderer.find(name) != std::string_view::npos) return true;
    return false;
}

// Handle 0 stands for no monitor. Without a reachable X server the answer is false too, which
// leads detect_gpu to the surfaceless context.
bool monitor_exists(std::uint32_t handle) {
    if (handle == 0) return false;
    auto conn = platform::XcbConnection::connect();
    if (!conn) return false;
    const auto monitors = enumerate_monitors_on(conn->get(), conn->root());
    return std::any_of(monitors.begin(), monitors.end(), [&](const MonitorInfo& m) { return m.handle == handle; });
}

struct Identity {
    std::string description;
    std::string gl_version;
};

// Reads the renderer and version strings with the context current on this
// thread (nobody else can know the context yet).
std::optional<Identity> read_identity(const platform::EglContext& ctx) {
    if (!ctx.make_current()) return std::nullopt;
    Identity id{gl_string(GL_RENDERER), gl_string(GL_VERSION)};
    // Released again because a context that stays current here could not be made current on
    // another thread. Both strings are copies by now and don't depend on it.
    ctx.release_current();
    // The renderer is required, the version is not: an empty one lets driver_version_from_gl fall
    // back to the kernel driver's version.
    if (id.description.empty()) return std::nullopt;
    id.description = std::string(cut_to_code_points(id.description, kDescriptionMaxPoints));
    return id;
}

}  // namespace

// Maps PCI vendor ids; AMD has two of them. An id not listed gives unknown.
GpuVendor gpu_vendor_from_id(std::uint32_t pci_vendor_id) {
    switch (pci_vendor_id) {
        case 0x10DE: return GpuVendor::nvidia;
        case 0x1002:
        case 0x1022: return GpuVendor::amd;
        case 0x8086: return GpuVendor::intel;
        case 0x1414: return GpuVendor::microsoft_software;
        default: return GpuVendor::unknown;
    }
}

std::string_view gpu_vendor_name(GpuVendor vendor) {
    switch (vendor) {
        case GpuVendor::nvidia: return "NVIDIA";
        case GpuVendor::amd: return "AMD";
        case GpuVendor::intel: return "Intel";
        case GpuVendor::microsoft_software: return "Microsoft (Software)";
        case GpuVendor::software: return "Mesa (Software)";
        case GpuVendor::unknown: break;
    }
    return "unbekannt";
}

// A PCI id outranks the software hints, and an id with no known vendor is still returned beside
// unknown. Only without an id do the device flag and the renderer name decide; the vendor id is
// then 0.
AdapterClass classify_adapter(std::optional<std::uint32_t> pci_vendor_id, bool software_device,
                              std::string_view renderer) {
    if (pci_vendor_id) return {gpu_vendor_from_id(*pci_vendor_id), *pci_vendor_id};
    if (software_device || is_software_renderer(renderer)) return {GpuVendor::software, 0};
    return {GpuVendor::unknown, 0};
}

// Example: "4.6 (Core Profile) Name 7.8" drops 4.6 as the first word, skips "(Core" and "Profile)"
// as parenthesised, passes over "Name" because it starts with no digit, and returns "7.8". If no
// word qualifies, as in "4.6 Name", the kernel driver's version is returned.
std::string driver_version_from_gl(std::string_view gl_version, std::string_view kernel_driver_version) {
    std::string_view rest = gl_version;
    for (const std::string_view prefix : {"OpenGL ES-CM ", "OpenGL ES-CL ", "OpenGL ES "})
        if (rest.starts_with(prefix)) {
            rest.remove_prefix(prefix.size());
            break;
        }
    // The first word is the GL version itself; parenthesised words ("(Core
    // Profile)") are skipped; the next word that starts with a digit is the
    // vendor's version.
    bool first = true;
    int depth = 0;
    while (!rest.empty()) {
        const auto start = rest.find_first_not_of(' ');
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        // find gives npos for the last word, and the minimum turns that into the rest's length.
        // The word is never empty, since the rest starts with a non-space here, so word.front()
        // below is valid.
        const auto end = std::min(rest.find(' '), rest.size());
        const std::string_view word = rest.substr(0, end);
        rest.remove_prefix(end);
        if (word.starts_with('(')) ++depth;
        // Taken between opening and closing, so that the words with the brackets count as inside
        // as well, even a single "(x)" that opens and closes at once.
        const bool inside = depth > 0;
        if (word.ends_with(')') && depth > 0) --depth;
        if (first) {
            first = false;
            continue;
        }
        if (!inside && std::isdigit(static_cast<unsigned char>(word.front()))) return std::string(word);
    }
    return std::string(kernel_driver_version);
}

std::string gpu_device_log_line(const GpuDevice& gpu, bool default_adapter) {
    return fmt::format("GPU-Gerät auf: {} ({}, Treiber {}){}", gpu.description, gpu_vendor_name(gpu.vendor),
                       gpu.driver_version,
                       default_adapter ? " – Monitor-GPU nicht gefunden, Standard-GPU genommen" : "");
}

// Uses the X display's GPU when the monitor exists, else a surfaceless context on the default GPU,
// which the log line then mentions. DRM facts are optional: without a node, vendor and driver
// version come from the GL strings alone. Only a context that can't be opened or names no renderer
// is an error.
Result<GpuDevice> detect_gpu(std::uint32_t monitor_handle, const std::filesystem::path& log_path) {
    const bool default_adapter = !monitor_exists(monitor_handle);
    auto ctx = platform::EglContext::open(default_adapter ? platform::EglSource::surfaceless : platform::EglSource::x11);
    if (!ctx) {
        recorder_log(log_path, fmt::format("GPU-Gerät: FEHLER {}", ctx.error()));
        return std::unexpected(ctx.error());
    }
    const auto identity = read_identity(**ctx);
    if (!identity) return std::unexpected("GL_RENDERER lesen: " + platform::egl_last_error_text());

    GpuDevice gpu;
    gpu.description = identity->description;
    gpu.gles = (*ctx)->gles();
    const auto facts = (*ctx)->device_facts();
    std::optional<std::uint32_t> pci_vendor;
    std::string kernel_version;
    if (!facts.drm_node.empty()) {
        if (auto drm = platform::drm_device_info(facts.drm_node)) {
            pci_vendor = drm->pci_vendor_id;
            gpu.device_id = drm->pci_device_id.value_or(0);
            kernel_version = drm->driver_version;
            // A display that names only the primary node (card0) still has a render node for VA-API.
            gpu.render_node = drm->render_node.empty() ? facts.drm_node : drm->render_node;
        }
    }
    const auto adapter = classify_adapter(pci_vendor, facts.software, gpu.description);
    gpu.vendor = adapter.vendor;
    gpu.vendor_id = adapter.vendor_id;
    // A CPU renderer can't drive VA-API, so no node is offered even if the display named one.
    if (gpu.vendor == GpuVendor::software) gpu.render_node.clear();
    gpu.driver_version = driver_version_from_gl(identity->gl_version, kernel_version);
    // Moved last, as the lines above still read from the context.
    gpu.context = std::move(*ctx);
    recorder_log(log_path, gpu_device_log_line(gpu, default_adapter));
    return gpu;
}

namespace {

// amdgpu publishes the size of the card's own memory in sysfs.
std::uint64_t sysfs_vram_bytes(const std::string& node) {
    // For /dev/dri/renderD128 the file is /sys/class/drm/renderD128/device/mem_info_vram_total. A
    // missing file, as with other drivers, gives 0, meaning unknown.
    if (node.empty()) return 0;
    const auto name = std::filesystem::path(node).filename();
    // sysfs reports a page as the size of every attribute.
    auto text = read_file_capped(std::filesystem::path("/sys/class/drm") / name / "device/mem_info_vram_total", 4096);
    if (!text) return 0;
    std::uint64_t v = 0;
    const std::string t = trim_white_space(*text);
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    // The whole trimmed text has to be a number; trailing characters or an overflow count as
    // unknown instead of yielding a partial value.
    return ec == std::errc{} && end == t.data() + t.size() ? v : 0;
}

// NVIDIA's GL driver tells its dedicated memory in KiB (GL_NVX_gpu_memory_info).
std::uint64_t nvx_vram_bytes() {
    using GetIntegervFn = void (*)(GLenum, GLint*);
    auto get = reinterpret_cast<GetIntegervFn>(eglGetProcAddress("glGetIntegerv"));
    if (get == nullptr) return 0;
    GLint kib = 0;
    get(0x9047 /* GL_GPU_MEMORY_INFO_DEDICATED_VIDMEM_NVX */, &kib);
    auto err = reinterpret_cast<GLenum (*)()>(eglGetProcAddress("glGetError"));
    // A driver without the extension answers with an error and leaves kib at 0.
    if (err != nullptr && err() != GL_NO_ERROR) return 0;
    // Widened before multiplying: as a 32-bit GLint the product would overflow from 2097152 KiB (2
    // GiB) on.
    return kib > 0 ? static_cast<std::uint64_t>(kib) * 1024 : 0;
}

}  // namespace

// Gives one entry per EGL device, in EGL's order. A device whose context doesn't open stays in the
// list with an empty description and an unknown vendor, so entry i still belongs to device i.
Result<std::vector<AdapterInfo>> enumerate_adapters() {
    const auto count = platform::egl_device_count();
    if (!count) return std::unexpected(count.error());
    std::vector<AdapterInfo> out;
    for (std::size_t i = 0; i < *count; ++i) {
        AdapterInfo a;
        std::optional<std::uint32_t> pci_vendor;
        auto ctx = platform::EglContext::open_device(i);
        if (ctx) {
            const auto facts = (*ctx)->device_facts();
            a.software = facts.software;
            if (!facts.drm_node.empty()) {
                if (auto drm = platform::drm_device_info(facts.drm_node)) {
                    pci_vendor = drm->pci_vendor_id;
                    a.device_id = drm->pci_device_id.value_or(0);
                    a.render_node = drm->render_node.empty() ? facts.drm_node : drm->render_node;
                }
            }
            if ((*ctx)->make_current()) {
                a.description = std::string(cut_to_code_points(gl_string(GL_RENDERER), kDescriptionMaxPoints));
                // Must run while the context is current. An absent PCI vendor compares unequal, so
                // other cards and unidentified ones skip the query.
                if (pci_vendor == 0x10DE) a.vram_bytes = nvx_vram_bytes();
                (*ctx)->release_current();
            }
        }
        const auto adapter = classify_adapter(pci_vendor, a.software, a.description);
        a.vendor = adapter.vendor;
        a.vendor_id = adapter.vendor_id;
        // The vendor may come from the renderer name alone, so the software flag is brought into
        // line with it here.
        if (a.vendor == GpuVendor::software) {
            a.software = true;
            a.render_node.clear();
        }
        // Second source for cards that gave no value above. The software branch has cleared its
        // node by now, which makes this 0 for CPU renderers.
        if (a.vram_bytes == 0) a.vram_bytes = sysfs_vram_bytes(a.render_node);
        out.push_back(std::move(a));
    }
    return out;
}

// An empty result means that the X screen has no hardware node: no context, a software device or
// no DRM node. If the node is known but can't be examined, or has no separate render node, the
// node itself is returned.
std::string x_screen_render_node() {
    auto ctx = platform::EglContext::open(platform::EglSource::x11);
    if (!ctx) return {};
    const auto facts = (*ctx)->device_facts();
    if (facts.software || facts.drm_node.empty()) return {};
    auto drm = platform::drm_device_info(facts.drm_node);
    if (!drm) return facts.drm_node;
    return drm->render_node.empty() ? facts.drm_node : drm->render_node;
}

// The first call opens a context and may be slow; later ones return the stored answer. The
// initialisation of the static is thread-safe and runs once, so a failure is kept as well and
// isn't tried again.
std::optional<std::string> gpu_name() {
    // Kept for the whole process and never destroyed: threads that outlive
    // main may still ask.
    static const auto* const name = new std::optional<std::string>([]() -> std::optional<std::string> {
        auto ctx = platform::EglContext::open(platform::EglSource::first_device);
        if (!ctx) return std::nullopt;
        const auto identity = read_identity(**ctx);
        if (!identity) return std::nullopt;
        return identity->description;
    }());
    return *name;
}

GpuGuard::GpuGuard(std::shared_ptr<platform::EglContext> context, std::unique_lock<FairMutex> lock)
    : context_(std::move(context)), lock_(std::move(lock)) {}

GpuGuard::~GpuGuard() {
    // The destructor's body runs before the members go, so the context is released while the mutex
    // is still held and the next thread can make it current. A guard without context or lock has
    // nothing to release.
    if (context_ && lock_.owns_lock()) context_->release_current();
}

std::optional<GpuGuard> enter_gpu_multithread(const GpuDevice& gpu) {
    if (!gpu.context) return std::nullopt;
    // Taken before make_current, which would fail while another thread has the context current. If
    // it fails anyway, the lock is dropped on return. The guard shares ownership of the context,
    // so the mutex it holds outlives the GpuDevice if need be.
    std::unique_lock lock(gpu.context->mutex());
    if (!gpu.context->make_current()) return std::nullopt;
    return GpuGuard(gpu.context, std::move(lock));
}

}  // namespace reelvane::video
