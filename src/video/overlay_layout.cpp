// The overlay's numbers: the key table, where the boxes go, the atlas and
// the converter's constants, and the mouse dot's motion.

#include <algorithm>
#include <cmath>

#include "video/overlay_internal.hpp"

namespace reelvane::video {

// Turns overlay settings and a frame size into geometry, and raw input into the numbers that
// drawing and conversion work from. overlay_layout picks the key unit, sizes and places both boxes
// and packs their regions into one atlas, which tile_block then expresses as fractions of frame
// and atlas. key_mask_from_x builds a mask whose key bits follow the order of this table, so the
// table, kKeysyms and the mask must stay in step. MouseDotState carries motion from frame to
// frame: apply smooths it, and block derives the dot and its trail from the result.
const std::array<OverlayKey, kKeyCount> KEY_TABLE = {{
    {"Tab", 9, 1.5, 1.4, 1},
    {"Q", 81, 1, 1, 1},
    {"W", 87, 1, 1, 1},
    {"E", 69, 1, 1, 1},
    {"R", 82, 1, 1, 1},
    {"Shift", 16, 1.5, 1.4, 2},
    {"A", 65, 1, 1, 2},
    {"S", 83, 1, 1, 2},
    {"D", 68, 1, 1, 2},
    {"F", 70, 1, 1, 2},
    {"Strg", 17, 1.5, 1.4, 3},
    {"X", 88, 1, 1, 3},
    {"C", 67, 1, 1, 3},
    {"V", 86, 1, 1, 3},
    {"B", 66, 1, 1, 3},
    {"Alt", 18, 1.5, 1.4, 4},
    {"Leertaste", 32, 0, 4, 4},
}};

namespace {

// X keysyms per key of the table. Letters by their lower-case keysym, which
// follows the keyboard layout as the Windows key codes do; "Alt" also
// covers AltGr, which Windows reports as Alt too.
constexpr std::uint32_t kTab[] = {0xff09};
constexpr std::uint32_t kQ[] = {'q'}, kW[] = {'w'}, kE[] = {'e'}, kR[] = {'r'};
constexpr std::uint32_t kShift[] = {0xffe1, 0xffe2};
constexpr std::uint32_t kA[] = {'a'}, kS[] = {'s'}, kD[] = {'d'}, kF[] = {'f'};
constexpr std::uint32_t kCtrl[] = {0xffe3, 0xffe4};
constexpr std::uint32_t kX[] = {'x'}, kC[] = {'c'}, kV[] = {'v'}, kB[] = {'b'};
constexpr std::uint32_t kAlt[] = {0xffe9, 0xffea, 0xfe03};
constexpr std::uint32_t kSpace[] = {0x20};
constexpr std::span<const std::uint32_t> kKeysyms[kKeyCount] = {kTab, kQ, kW, kE, kR, kShift, kA, kS, kD,
                                                                 kF,   kCtrl, kX, kC, kV, kB, kAlt, kSpace};

// The wheel direction is dropped by the first apply call that comes more than this long after the
// last wheel motion.
constexpr auto kWheelHold = std::chrono::milliseconds(220);

// Halves go away from zero: 18.5 gives 19, the padding of style 1 at a key unit of 37.
double round_half_away(double v) { return std::round(v); }

}  // namespace

// ---- keys ----

bool key_pressed_by_label(std::uint32_t mask, std::string_view label) {
    std::size_t bit = 0;
    for (std::size_t i = 0; i < KEY_TABLE.size(); ++i)
        if (KEY_TABLE[i].label == label) {
            bit = i;
            break;
        }
    return (mask >> bit) & 1u;
}

bool mouse_button_down(std::uint32_t mask, MouseButton button) {
    return (mask >> (kMouseButtonBit + static_cast<int>(button))) & 1u;
}

std::span<const std::uint32_t> key_keysyms(std::size_t key_index) {
    return key_index < kKeyCount ? kKeysyms[key_index] : std::span<const std::uint32_t>();
}

std::uint32_t key_mask_from_x(const std::array<std::vector<std::uint8_t>, kKeyCount>& keycodes,
                              std::span<const std::uint8_t> keymap, std::span<const std::uint32_t> button_words) {
    std::uint32_t mask = 0;
    // The keymap holds one bit per key code: code 38 is bit 6 of byte 4. Any pressed code of a key
    // sets its bit, so either Shift key will do. A code beyond the keymap counts as up, so an
    // empty keymap leaves all keys up.
    for (std::size_t k = 0; k < kKeyCount; ++k)
        for (const auto code : keycodes[k])
            if (code / 8u < keymap.size() && ((keymap[code / 8u] >> (code % 8u)) & 1u) != 0) mask |= 1u << k;
    for (std::size_t i = 0; i < kPointerButtons.size(); ++i) {
        // The button number is itself the bit index: the right button, 3, is bit 3 of word 0 and
        // sets mask bit 18.
        const auto b = kPointerButtons[i];
        if (b / 32 < button_words.size() && ((button_words[b / 32] >> (b % 32)) & 1u) != 0)
            mask |= 1u << (kMouseButtonBit + i);
    }
    return mask;
}

// ---- layout ----

InputMetrics input_metrics(std::uint32_t input_style, double u) {
    InputMetrics m;
    m.u = u;
    switch (input_style) {
        case 2:
            m.style = 2;
            // Only the gap and padding are rounded; the key size keeps its fraction. With u = 37,
            // a is 34.04, g is 6 and v is 17.
            m.a = 0.92 * u;
            m.g = round_half_away(0.18 * m.a);
            m.v = round_half_away(0.5 * m.a);
            break;
        case 3:
            m.style = 3;
            m.a = 0.9 * u;
            m.g = round_half_away(0.16 * m.a);
            m.v = 0;
            break;
        default:
            m.style = 1;
            m.a = u;
            m.g = round_half_away(0.16 * u);
            m.v = round_half_away(0.5 * u);
            break;
    }
    return m;
}

std::pair<double, double> input_box_size(const InputMetrics& m) {
    const double u = m.u, a = m.a, g = m.g, v = m.v;
    switch (m.style) {
        case 2: return {round_half_away(1.9 * a) + 0.7 * a + 0.6 * a + 4 * g + 5.4 * a + 2 * v, 3 * g + 4 * a + 2 * v};
        case 3: return {round_half_away(1.7 * a) + 0.6 * a + 6 * g + 7.3 * a, 0.2 * a + 2 * g + 3 * a};
        default:
            // 5.5 u and 4 g hold a row such as Tab (1.5 units) and four single keys; 4 u and 3 g
            // hold the four rows. With u = 37 the box is 392.5 by 215.1.
            return {round_half_away(2.55 * u) + round_half_away(0.9 * u) + 4 * g + 5.5 * u + 2 * v,
                    0.3 * u + 2 * v + 3 * g + 4 * u};
    }
}

std::pair<double, double> overlay_box_position(std::string_view code, double box_w, double box_h, double W, double H) {
    // The margin comes from the height on both axes, 27 pixels at 1080 lines. A code that is too
    // short or has other letters ends up at the bottom right.
    const double m = round_half_away(0.025 * H);
    double x = W - box_w - m;
    if (code.size() >= 2 && code[1] == 'c') x = round_half_away((W - box_w) * 0.5);
    else if (code.size() >= 2 && code[1] == 'l') x = m;
    const double y = (!code.empty() && code[0] == 't') ? m : H - box_h - m;
    return {x, y};
}

OverlayRegion region_for(const BoxF& box, double pad, double W, double H) {
    const double x = box.x - pad;
    const double y = box.y - pad;
    const double rw = box.w + 2 * pad;
    const double rh = box.h + 2 * pad;
    OverlayRegion r;
    r.present = true;
    // Edges are rounded outwards so that partly covered pixels belong to the region. The width is
    // measured from the clipped left edge: x = -3.5 with rw = 20 gives left 0 and width 17.
    r.left = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(x)), 0);
    r.top = std::max<std::int64_t>(static_cast<std::int64_t>(std::floor(y)), 0);
    r.width = std::max<std::int64_t>(static_cast<std::int64_t>(std::min(std::ceil(x + rw), W)) - r.left, 1);
    r.height = std::max<std::int64_t>(static_cast<std::int64_t>(std::min(std::ceil(y + rh), H)) - r.top, 1);
    return r;
}

OverlayLayout overlay_layout(const OverlayConfig& config, double W, double H) {
    OverlayLayout out;
    out.W = W;
    out.H = H;
    // 1080 lines give 37; frames below about 456 lines stay at 16.
    out.u = std::max(round_half_away(0.034 * H), 16.0);
    if (config.facecam) {
        // Any size other than 1 or 3 takes 0.26. At 1080 lines that makes a box 281 high, 500 wide
        // unless it is a circle, with a surround of 46.
        const double f = config.cam_size == 1 ? 0.20 : config.cam_size == 3 ? 0.34 : 0.26;
        FacecamBoxLayout cam;
        cam.circle = config.cam_shape == "circle";
        cam.box.h = round_half_away(f * H);
        cam.box.w = cam.circle ? cam.box.h : round_half_away(16 * cam.box.h / 9);
        cam.surround = round_half_away(0.12 * cam.box.h + 12);
        std::tie(cam.box.x, cam.box.y) = overlay_box_position(config.cam_pos, cam.box.w, cam.box.h, W, H);
        out.regions[0] = region_for(cam.box, cam.surround, W, H);
        out.cam = cam;
    }
    out.metrics = input_metrics(config.input_style, out.u);
    if (config.input_overlay) {
        BoxF box;
        std::tie(box.w, box.h) = input_box_size(out.metrics);
        std::tie(box.x, box.y) = overlay_box_position(config.input_pos, box.w, box.h, W, H);
        out.regions[1] = region_for(box, 4 + out.u, W, H);
        out.input = box;
    }
    // Stacked at x 0, the facecam first, 2 pixels apart so that the
    // converter's filtering never mixes two tiles.
    std::int64_t y = 0;
    std::int64_t width = 0;
    for (auto& r : out.regions) {
        if (!r.present) continue;
        // The gap goes only between tiles, since y is still 0 at the first one present. Heights of
        // 300 and 200 give tops 0 and 302 and an atlas height of 502.
        if (y > 0) y += 2;
        r.atlas_top = y;
        y += r.height;
        width = std::max(width, r.width);
    }
    out.atlas_width = std::max<std::int64_t>(width, 1);
    out.atlas_height = std::max<std::int64_t>(y, 1);
    return out;
}

std::array<float, 16> tile_block(const OverlayLayout& layout) {
    std::array<float, 16> out{};
    const double aw = static_cast<double>(layout.atlas_width);
    const double ah = static_cast<double>(layout.atlas_height);
    for (std::size_t i = 0; i < layout.regions.size(); ++i) {
        const auto& r = layout.regions[i];
        if (!r.present) continue;
        const auto w = static_cast<double>(r.width);
        const auto h = static_cast<double>(r.height);
        // Eight floats per region: place and size in the frame, then in the atlas. The slot of an
        // absent region stays zero, so the other keeps its index.
        float* d = out.data() + i * 8;
        d[0] = static_cast<float>(static_cast<double>(r.left) / layout.W);
        d[1] = static_cast<float>(static_cast<double>(r.top) / layout.H);
        d[2] = static_cast<float>(w / layout.W);
        d[3] = static_cast<float>(h / layout.H);
        d[4] = 0;
        d[5] = static_cast<float>(static_cast<double>(r.atlas_top) / ah);
        d[6] = static_cast<float>(w / aw);
        d[7] = static_cast<float>(h / ah);
    }
    return out;
}

CropRect facecam_crop(std::uint32_t pw, std::uint32_t ph, std::uint32_t bw, std::uint32_t bh) {
    if (pw == 0 || ph == 0 || bw == 0 || bh == 0) return {0, 0, pw, ph};
    // Cross-multiplying in 64 bits compares the aspects without division or overflow. A 1920 ×
    // 1080 picture in a 281 × 281 box is wide: w becomes 1080 and x 420.
    const auto wide = static_cast<std::uint64_t>(pw) * bh > static_cast<std::uint64_t>(ph) * bw;
    if (wide) {
        const auto w = std::clamp<std::uint32_t>(
            static_cast<std::uint32_t>(std::lround(static_cast<double>(ph) * bw / bh)), 1, pw);
        return {(pw - w) / 2, 0, w, ph};
    }
    // A 640 × 480 picture in a 500 × 281 box keeps its width; h becomes 360 and y 60. The clamp
    // keeps rounding from reaching 0 or exceeding the picture.
    const auto h =
        std::clamp<std::uint32_t>(static_cast<std::uint32_t>(std::lround(static_cast<double>(pw) * bh / bw)), 1, ph);
    return {0, (ph - h) / 2, pw, h};
}

// ---- the mouse dot ----

MouseDotState::MouseDotState(Clock::time_point now) : wheel_time_(now - std::chrono::seconds(5)) {}

bool MouseDotState::apply(const MouseMotion& motion, Clock::time_point now) {
    // Smoothing counts calls, not elapsed time, so the decay depends on one call per frame. A
    // single dx of 100 gives 28, then 20.16 on the next still frame.
    sx_ = 0.28 * motion.dx + 0.72 * sx_;
    sy_ = 0.28 * motion.dy + 0.72 * sy_;
    // Snapping to exactly 0 matters to block, which shortens the trail only when the speed is 0.
    if (std::abs(sx_) < 0.05 && std::abs(sy_) < 0.05) sx_ = sy_ = 0;
    // Each wheel motion restarts the hold and reports true, even when the direction stays the
    // same.
    if (motion.wheel != 0) {
        wheel_dir_ = motion.wheel > 0 ? 1 : -1;
        wheel_time_ = now;
        return true;
    }
    if (wheel_dir_ != 0 && now - wheel_time_ > kWheelHold) {
        wheel_dir_ = 0;
        return true;
    }
    return false;
}

std::array<float, 28> MouseDotState::block(const MouseDot& dot, std::uint64_t frame, double W, double H) {
    std::array<float, 28> out{};
    if (!dot.present) return out;
    const double s = std::hypot(sx_, sy_);
    // The deflection grows with the square root of the speed, so slow motion stays visible: speed
    // 10 gives 0.5, and 40 or more gives 1. As c is below 1, the dot's centre stays inside the
    // pad.
    const double k = std::min(std::sqrt(s / 40), 1.0);
    const double c = dot.style == 1 ? 0.7 : 0.75;
    const double dir_x = s > 0 ? sx_ / s : 0;
    const double dir_y = s > 0 ? sy_ / s : 0;
    const double px = dot.cx + dir_x * dot.R * c * k;
    const double py = dot.cy + dir_y * dot.R * c * k;
    if (dot.style == 1) {
        // A moving dot adds a point on even frames; a resting one loses its oldest, so a full
        // trail is gone after eight even frames.
        if (frame % 2 == 0) {
            if (s != 0) {
                trail_.emplace_back(static_cast<float>(px), static_cast<float>(py));
                while (trail_.size() > 8) trail_.pop_front();
            } else if (!trail_.empty()) {
                trail_.pop_front();
            }
        }
    } else {
        trail_.clear();
    }
    const double values[12] = {dot.cx, dot.cy, px, py, dot.U, static_cast<double>(dot.style), k,
                               static_cast<double>(trail_.size()), W, H, dot.R + 0.5 * dot.U, 0};
    for (int i = 0; i < 12; ++i) out[static_cast<std::size_t>(i)] = static_cast<float>(values[i]);
    // Pairs start at index 12, oldest first. Eight of them end exactly at index 27, so the trail's
    // cap and the array size depend on each other.
    for (std::size_t i = 0; i < trail_.size(); ++i) {
        out[12 + 2 * i] = trail_[i].first;
        out[13 + 2 * i] = trail_[i].second;
    }
    return out;
}

}  // namespace reelvane::video
