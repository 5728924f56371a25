/*
 * Loads NVIDIA's management library with dlopen and turns its utilization samples into one figure
 * for one process. load() resolves the entry points, starts the library and collects the device
 * handles; process_use() then asks each device for the samples newer than the last one seen there.
 * That mark is shared by all pids, so a call for one process also moves the window for the next
 * call about another. The destructor shuts the library down before unloading it.
 */
#include "platform/nvml.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <vector>

namespace reelvane::platform {
namespace {

// The few declarations of NVML's C interface that are used here (its
// header is not part of Debian's main archive).
using nvmlReturn_t = int;
using nvmlDevice_t = struct nvmlDevice_st*;
constexpr nvmlReturn_t kNvmlSuccess = 0;
constexpr nvmlReturn_t kNvmlInsufficientSize = 7;

// The library writes straight into an array of these, so field order and types must match its own
// layout.
struct nvmlProcessUtilizationSample_t {
    unsigned int pid;
    unsigned long long timeStamp;  // microseconds
    unsigned int smUtil;
    unsigned int memUtil;
    unsigned int encUtil;
    unsigned int decUtil;
};

using InitFn = nvmlReturn_t (*)();
using ShutdownFn = nvmlReturn_t (*)();
using CountFn = nvmlReturn_t (*)(unsigned int*);
using HandleFn = nvmlReturn_t (*)(unsigned int, nvmlDevice_t*);
using UtilFn = nvmlReturn_t (*)(nvmlDevice_t, nvmlProcessUtilizationSample_t*, unsigned int*, unsigned long long);

template <class Fn>
Fn symbol(void* lib, const char* name) {
    return reinterpret_cast<Fn>(dlsym(lib, name));
}

}  // namespace

struct Nvml::Api {
    void* lib = nullptr;
    ShutdownFn shutdown = nullptr;
    UtilFn utilization = nullptr;
    std::vector<nvmlDevice_t> devices;
    std::vector<unsigned long long> last_seen;  // per device, microseconds
};

std::shared_ptr<Nvml> Nvml::load() {
    void* lib = dlopen("libnvidia-ml.so.1", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return nullptr;
    auto api = std::make_unique<Api>();
    api->lib = lib;
    const auto init = symbol<InitFn>(lib, "nvmlInit_v2");
    api->shutdown = symbol<ShutdownFn>(lib, "nvmlShutdown");
    const auto count = symbol<CountFn>(lib, "nvmlDeviceGetCount_v2");
    const auto handle = symbol<HandleFn>(lib, "nvmlDeviceGetHandleByIndex_v2");
    api->utilization = symbol<UtilFn>(lib, "nvmlDeviceGetProcessUtilization");
    // init() stands last in the chain and runs only once every symbol is found, so the failure
    // path has nothing to shut down and just unloads.
    if (!init || !api->shutdown || !count || !handle || !api->utilization || init() != kNvmlSuccess) {
        dlclose(lib);
        return nullptr;
    }
    unsigned int n = 0;
    // A failing count or handle is no error: the object then has fewer devices or none.
    if (count(&n) == kNvmlSuccess)
        for (unsigned int i = 0; i < n && i < 64; ++i)
            if (nvmlDevice_t d = nullptr; handle(i, &d) == kNvmlSuccess) api->devices.push_back(d);
    api->last_seen.assign(api->devices.size(), 0);
    return std::shared_ptr<Nvml>(new Nvml(std::move(api)));
}

Nvml::Nvml(std::unique_ptr<Api> api) : api_(std::move(api)) {}

Nvml::~Nvml() {
    api_->shutdown();
    dlclose(api_->lib);
}

std::optional<NvmlProcessUse> Nvml::process_use(std::uint32_t pid) {
    std::optional<NvmlProcessUse> use;
    for (std::size_t d = 0; d < api_->devices.size(); ++d) {
        unsigned int n = 0;
        // With a null buffer the library only reports in n how many samples it has.
        const nvmlReturn_t first = api_->utilization(api_->devices[d], nullptr, &n, api_->last_seen[d]);
        if ((first != kNvmlSuccess && first != kNvmlInsufficientSize) || n == 0) continue;
        // Four spare places for samples that arrive between the two calls.
        std::vector<nvmlProcessUtilizationSample_t> samples(n + 4);
        n = static_cast<unsigned int>(samples.size());
        if (api_->utilization(api_->devices[d], samples.data(), &n, api_->last_seen[d]) != kNvmlSuccess) continue;
        samples.resize(std::min<std::size_t>(n, samples.size()));
        double sm = 0, enc = 0;
        std::size_t mine = 0;
        for (const auto& s : samples) {
            // Done before the pid test, so other processes' samples move the mark too.
            api_->last_seen[d] = std::max(api_->last_seen[d], s.timeStamp);
            if (s.pid != pid) continue;
            sm += s.smUtil;
            enc = std::max(enc, static_cast<double>(s.encUtil));
            ++mine;
        }
        if (mine == 0) continue;
        if (!use) use = NvmlProcessUse{};
        // Means add up over devices: 30 and 50 give 80, so the sum can pass 100.
        use->gpu_percent += sm / static_cast<double>(mine);
        use->encoder_percent = std::max(use->encoder_percent, enc);
    }
    return use;
}

}  // namespace reelvane::platform
