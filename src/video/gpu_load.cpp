/*
 * Turns the process's growing GPU busy counters into load percentages by comparing two readings.
 * GpuQuery::open takes the starting reading and its time; each sample call reads again, has
 * engine_sample compute the difference, and keeps the new reading as the base for the next call.
 * NVML figures are then merged into the same result. Since every call moves that base, callers
 * sharing one query shorten each other's intervals.
 */
#include "video/gpu_load.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "platform/nvml.hpp"

namespace reelvane::video {
namespace {

// A client without an id matches nothing, so it is treated as newly appeared.
bool same_client(const platform::DrmClient& a, const platform::DrmClient& b) {
    return a.client_id && a.client_id == b.client_id && a.driver == b.driver && a.pdev == b.pdev;
}

}  // namespace

EngineKind engine_kind(std::string_view e) {
    constexpr std::array<std::string_view, 10> graphics = {"gfx",  "compute", "render",   "rcs",          "ccs",
                                                           "gpu",  "3d",      "fragment", "vertex-tiler", "bin"};
    // Graphics names must match exactly, while "enc" and "vcn" match as prefixes. "video" is exact
    // too, so "video-enhance" falls through to other.
    if (std::find(graphics.begin(), graphics.end(), e) != graphics.end()) return EngineKind::graphics;
    if (e.starts_with("enc") || e == "video" || e == "vcs" || e.starts_with("vcn")) return EngineKind::encoder;
    return EngineKind::other;
}

std::optional<GpuSample> engine_sample(std::span<const platform::DrmClient> before,
                                       std::span<const platform::DrmClient> after, double seconds) {
    // Written as a negation so that NaN is refused along with zero and negative spans; the
    // division below needs a positive time.
    if (!(seconds > 0)) return std::nullopt;
    bool any = false;
    GpuSample out;
    // Per engine class over every client of the process: busy time, capacity.
    struct Engine {
        std::string name;
        double busy_ns = 0;
        std::uint32_t capacity = 1;
    };
    std::vector<Engine> engines;
    for (const auto& client : after) {
        const platform::DrmClient* old = nullptr;
        for (const auto& b : before)
            if (same_client(b, client)) old = &b;
        for (const auto& e : client.engines) {
            // Set even for an idle or unclassified engine: such a reading yields a sample of
            // zeros, not none.
            any = true;
            std::uint64_t base = 0;
            if (old)
                for (const auto& oe : old->engines)
                    if (oe.engine == e.engine) base = oe.busy_ns;
            // A driver's counter that went backwards belongs to a new client under an old id.
            const double busy = static_cast<double>(e.busy_ns >= base ? e.busy_ns - base : e.busy_ns);
            auto it = std::find_if(engines.begin(), engines.end(), [&](const Engine& x) { return x.name == e.engine; });
            if (it == engines.end()) {
                engines.push_back({e.engine, busy, e.capacity});
            } else {
                it->busy_ns += busy;
                // Busy times add up over clients, but capacity describes the hardware they share,
                // so the largest value is kept rather than the sum.
                it->capacity = std::max(it->capacity, e.capacity);
            }
        }
    }
    if (!any) return std::nullopt;
    for (const auto& e : engines) {
        // Capacity is the number of parallel units: 500 ms busy within 1 s is 50 % at capacity 1
        // and 25 % at capacity 2. The cap applies per engine name, so the graphics sum can still
        // pass 100.
        const double percent = std::min(e.busy_ns / (seconds * 1e9 * e.capacity) * 100.0, 100.0);
        switch (engine_kind(e.name)) {
            case EngineKind::graphics: out.gpu += percent; break;
            case EngineKind::encoder: out.encoder = std::max(out.encoder, percent); break;
            case EngineKind::other: break;
        }
    }
    return out;
}

std::unique_ptr<GpuQuery> GpuQuery::open() {
    std::error_code ec;
    // With the error code, a path that cannot be examined counts as absent instead of throwing.
    const bool drm = std::filesystem::exists("/dev/dri", ec) && std::filesystem::exists("/proc/self/fdinfo", ec);
    auto nvml = platform::Nvml::load();
    if (!drm && !nvml) return nullptr;
    std::unique_ptr<GpuQuery> q(new GpuQuery());
    q->nvml_ = std::move(nvml);
    // The first collection: the next sample measures from here.
    q->previous_ = platform::read_drm_clients();
    q->previous_at_ = std::chrono::steady_clock::now();
    if (q->nvml_) (void)q->nvml_->process_use(static_cast<std::uint32_t>(getpid()));
    return q;
}

GpuQuery::~GpuQuery() = default;

std::optional<GpuSample> GpuQuery::sample() {
    const auto now = std::chrono::steady_clock::now();
    auto clients = platform::read_drm_clients();
    const double seconds = std::chrono::duration<double>(now - previous_at_).count();
    std::optional<GpuSample> out = engine_sample(previous_, clients, seconds);
    // Replaced only after engine_sample has read the old list through its span, and also when that
    // gave none, so list and time stay a pair.
    previous_ = std::move(clients);
    previous_at_ = now;
    if (nvml_) {
        if (const auto use = nvml_->process_use(static_cast<std::uint32_t>(getpid()))) {
            // Without DRM engines the NVML values start from a zero sample; otherwise they join it
            // by the same rule, graphics added and encoder as maximum.
            if (!out) out = GpuSample{};
            out->gpu += use->gpu_percent;
            out->encoder = std::max(out->encoder, use->encoder_percent);
        }
    }
    return out;
}

std::optional<GpuSample> gpu_engine_sample(GpuQuery& query) { return query.sample(); }

}  // namespace reelvane::video
