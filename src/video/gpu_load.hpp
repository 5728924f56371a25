#pragma once
// How busy the GPU is for this process: the 3D/compute engines and the video
// encoder, as a share of the time between two samples. The DRM drivers'
// per-client engine times serve every vendor whose kernel driver publishes
// them; NVIDIA's driver is asked through NVML where it is installed.

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "platform/drm_fdinfo.hpp"

namespace reelvane::platform {
class Nvml;
}

namespace reelvane::video {

struct GpuSample {
    double gpu = 0;      // percent: the 3D, graphics and compute engines, summed
    double encoder = 0;  // percent: the busiest video-encode engine
};

enum class EngineKind { graphics, encoder, other };
// By the DRM drivers' engine names: "gfx", "compute" (amdgpu), "render"
// (i915), "rcs"/"ccs" (xe), "gpu" (msm), "fragment"/"vertex-tiler"
// (panfrost) … count as graphics; "enc…", "video", "vcs", "vcn…" as encoder.
EngineKind engine_kind(std::string_view engine);

// The load between two readings of the same process's clients, `seconds`
// apart. A client that appeared in between counts with its whole time; one
// that went away counts no more. None when `after` has no engine at all.
std::optional<GpuSample> engine_sample(std::span<const platform::DrmClient> before,
                                       std::span<const platform::DrmClient> after, double seconds);

// The counters of this process; each sample covers the time since the
// previous one (the first since the query was opened).
class GpuQuery {
public:
    // None when neither source can give anything on this system.
    static std::unique_ptr<GpuQuery> open();
    ~GpuQuery();
    GpuQuery(const GpuQuery&) = delete;
    GpuQuery& operator=(const GpuQuery&) = delete;

    std::optional<GpuSample> sample();

private:
    GpuQuery() = default;
    std::shared_ptr<platform::Nvml> nvml_;
    std::vector<platform::DrmClient> previous_;
    std::chrono::steady_clock::time_point previous_at_{};
};

// One sample of the query: none when neither source has a value now.
std::optional<GpuSample> gpu_engine_sample(GpuQuery& query);

}  // namespace reelvane::video
