#pragma once
// NVIDIA's management library, loaded at run time where the driver installed
// it (libnvidia-ml.so.1): the share of the GPU's shader and encoder engines
// that one process used. Absent on machines without NVIDIA's driver.

#include <cstdint>
#include <memory>
#include <optional>

namespace reelvane::platform {

struct NvmlProcessUse {
    double gpu_percent = 0;      // shader engines (SM)
    double encoder_percent = 0;  // NVENC
};

class Nvml {
public:
    // The library, initialised; none when it is missing or does not start.
    static std::shared_ptr<Nvml> load();
    ~Nvml();
    Nvml(const Nvml&) = delete;
    Nvml& operator=(const Nvml&) = delete;

    // The process's use since the previous call (the driver keeps samples of
    // the last seconds), summed over the devices; none when no device has
    // samples of it.
    std::optional<NvmlProcessUse> process_use(std::uint32_t pid);

    struct Api;

private:
    explicit Nvml(std::unique_ptr<Api> api);
    std::unique_ptr<Api> api_;
};

}  // namespace reelvane::platform
