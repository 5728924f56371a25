#pragma once
// The decisions of the colour converter that need no GPU: pool size, the
// scaling switches, which path a frame takes, where the next free pool
// picture is, and the byte layout of the shaders' constant block.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace reelvane::video {

// TW_POOL as the number rule reads it: below 4 gives 3, above 16 gives 16;
// unset (or not a number) gives 8 with B-frames, else 6.
std::uint32_t converter_pool_size(std::optional<std::string_view> tw_pool, bool b_frames);

struct StretchSwitches {
    bool bilinear = false;     // TW_STRETCH_BILINEAR set: plain bilinear scaling, no sharpening
    bool catmull_rom = false;  // TW_STRETCH_CR set: Catmull-Rom also where only the width changes
    float cas = 0.8F;          // TW_STRETCH_CAS: sharpening strength; 0 or less = none
};

// From the raw variable texts (none = unset or not valid UTF-8). The strength
// is a decimal floating-point number (an optional sign, "inf" and "nan"
// included); anything else gives 0.8.
StretchSwitches parse_stretch_switches(std::optional<std::string_view> bilinear, std::optional<std::string_view> cr,
                                       std::optional<std::string_view> cas);
// The process's switches, read on first use and kept.
const StretchSwitches& stretch_env_switches();

// The scaling filter as the shaders' `cr` value.
enum class ScaleFilter { bilinear = 0, catmull_rom = 1, lanczos3 = 2 };

struct FramePlan {
    bool scaling = false;          // content size differs from the output size
    ScaleFilter filter = ScaleFilter::bilinear;
    bool overlay_path = false;     // constant block and the *_ov shaders (scaling or overlay)
    bool two_pass = false;         // filtered into the intermediate picture, then sharpened
};

FramePlan plan_frame(std::uint32_t content_width, std::uint32_t content_height, std::uint32_t output_width,
                     std::uint32_t output_height, bool overlay, const StretchSwitches& switches);

// The first entry from `start` on (wrapping around) whose flag is clear.
std::optional<std::size_t> next_free_entry(std::span<const std::shared_ptr<std::atomic<bool>>> in_use, std::size_t start);

// The same, but an entry for which `has_memory` is true goes before the
// others: a recording converted in memory then allocates only as many
// pictures as it holds at once, not the whole pool.
std::optional<std::size_t> next_free_entry(std::span<const std::shared_ptr<std::atomic<bool>>> in_use, std::size_t start,
                                           const std::function<bool(std::size_t)>& has_memory);

// The shaders' constant block (uniform block "Params", std140). The offsets
// are the ones the shader text relies on; px is two floats so that std140
// keeps it at 20 instead of aligning it to 24.
struct ShaderConstants {
    float osc[2] = {1, 1};  // 0: interpolated texture coordinate → output position
    float cr = 0;           // 8: ScaleFilter
    float useov = 0;        // 12: 1 when the overlay is composited
    float cas = 0;          // 16: sharpening strength, 0 = none
    float px[2] = {0, 0};   // 20: one source texel in texture coordinates
    float pad2 = 0;         // 28
    // 32: tile block d0, s0, d1, s1; 96: mouse block m0, m1, m2; 144: trail points tr0…tr7.
    std::array<float, 44> overlay{};
};
static_assert(sizeof(ShaderConstants) == 208);
static_assert(offsetof(ShaderConstants, cr) == 8 && offsetof(ShaderConstants, useov) == 12);
static_assert(offsetof(ShaderConstants, cas) == 16 && offsetof(ShaderConstants, px) == 20);
static_assert(offsetof(ShaderConstants, overlay) == 32);

}  // namespace reelvane::video
