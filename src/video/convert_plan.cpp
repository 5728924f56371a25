/*
 * Turns environment switches and frame sizes into the converter's choices without touching the
 * GPU. The parsed stretch switches feed the frame plan, which picks filter, shader path and pass
 * count from them and the sizes. The free-entry searches only read the shared in-use flags; they
 * reserve nothing, so the caller must mark the returned entry itself.
 */
#include "video/convert_plan.hpp"

#include <charconv>
#include <string>

#include "base/env.hpp"

namespace reelvane::video {

std::uint32_t converter_pool_size(std::optional<std::string_view> tw_pool, bool b_frames) {
    if (tw_pool) {
        if (const auto n = parse_u32(*tw_pool)) {
            if (*n < 4) return 3;
            if (*n > 16) return 16;
            return *n;
        }
    }
    return b_frames ? 8 : 6;
}

StretchSwitches parse_stretch_switches(std::optional<std::string_view> bilinear, std::optional<std::string_view> cr,
                                       std::optional<std::string_view> cas) {
    StretchSwitches s;
    s.bilinear = bilinear.has_value();
    s.catmull_rom = cr.has_value();
    if (cas) {
        std::string_view text = *cas;
        // from_chars takes a minus sign but not a plus sign.
        if (text.starts_with('+') && !text.starts_with("+-")) text.remove_prefix(1);
        float value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be consumed: "0.5x" stops early and keeps the default, as does an
        // out-of-range number.
        if (!text.empty() && ec == std::errc() && end == text.data() + text.size()) s.cas = value;
    }
    return s;
}

const StretchSwitches& stretch_env_switches() {
    static const StretchSwitches switches = [] {
        const auto bilinear = env_text("TW_STRETCH_BILINEAR");
        const auto cr = env_text("TW_STRETCH_CR");
        const auto cas = env_text("TW_STRETCH_CAS");
        return parse_stretch_switches(bilinear, cr, cas);
    }();
    return switches;
}

FramePlan plan_frame(std::uint32_t content_width, std::uint32_t content_height, std::uint32_t output_width,
                     std::uint32_t output_height, bool overlay, const StretchSwitches& switches) {
    FramePlan plan;
    plan.scaling = content_width != output_width || content_height != output_height;
    const bool filter = plan.scaling && !switches.bilinear;
    if (filter) {
        // 1920×1080 to 1280×1080 takes Lanczos unless the switch is set; 1920×1080 to 1280×720
        // always takes Catmull-Rom.
        const bool height_changes = content_height != output_height;
        plan.filter = height_changes || switches.catmull_rom ? ScaleFilter::catmull_rom : ScaleFilter::lanczos3;
    }
    plan.overlay_path = plan.scaling || overlay;
    // A NaN strength compares false here, so it gives a single pass.
    plan.two_pass = filter && switches.cas > 0;
    return plan;
}

std::optional<std::size_t> next_free_entry(std::span<const std::shared_ptr<std::atomic<bool>>> in_use, std::size_t start) {
    const std::size_t n = in_use.size();
    for (std::size_t k = 0; k < n; ++k) {
        // With 6 entries and start 4 the order is 4, 5, 0, 1, 2, 3; an empty span never reaches
        // the modulo.
        const std::size_t i = (start + k) % n;
        if (!in_use[i]->load(std::memory_order_acquire)) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> next_free_entry(std::span<const std::shared_ptr<std::atomic<bool>>> in_use, std::size_t start,
                                           const std::function<bool(std::size_t)>& has_memory) {
    const std::size_t n = in_use.size();
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = (start + k) % n;
        if (!in_use[i]->load(std::memory_order_acquire) && has_memory(i)) return i;
    }
    // This second scan reloads the flags, so it can also return an entry released meanwhile.
    return next_free_entry(in_use, start);
}

}  // namespace reelvane::video
