#pragma once
// The overlay renderer's pieces: the layout numbers, the key table, the
// mouse-dot state, the drawing of both boxes with cairo, and the source of
// key states (X11 in the program, fixed masks in the tests).

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include <cairo.h>

#include "base/errors.hpp"
#include "platform/cairo.hpp"
#include "video/facecam.hpp"
#include "video/overlay_config.hpp"
#include "video/raw_mouse.hpp"

namespace reelvane::video {

// ---- keys ----

struct OverlayKey {
    std::string_view label;
    std::uint32_t virtual_key;  // the Windows key code the key is known by
    double width_style1;        // in key units; 0 = the rest of the row
    double width_style2;
    int row;                    // 1..4 (styles 1 and 2)
};
inline constexpr std::size_t kKeyCount = 17;
extern const std::array<OverlayKey, kKeyCount> KEY_TABLE;

// Bits 17..21 of the key mask: left, right, middle and the two side buttons.
inline constexpr int kMouseButtonBit = 17;
enum class MouseButton { left = 0, right = 1, middle = 2, side1 = 3, side2 = 4 };
inline constexpr int kMouseButtonCount = 5;

// The bit of the first key with that label; bit 0 when none has it.
bool key_pressed_by_label(std::uint32_t mask, std::string_view label);
bool mouse_button_down(std::uint32_t mask, MouseButton button);

// Where key states come from once per frame: the mask of the 17 keys and the
// 5 mouse buttons.
class KeyStateSource {
public:
    virtual ~KeyStateSource() = default;
    virtual std::uint32_t sample() = 0;
};
// The keyboard and pointer of the X display: XQueryKeymap for the keys,
// XInput2's pointer query for the buttons. Its own connection, used by the
// thread that calls sample().
Result<std::unique_ptr<KeyStateSource>> x11_key_state_source();

// X keysyms that stand for a key of the table (both shift keys for "Shift"…).
std::span<const std::uint32_t> key_keysyms(std::size_t key_index);
// X pointer buttons of the mouse bits, in bit order: 1, 3, 2, 8, 9.
inline constexpr std::array<std::uint32_t, kMouseButtonCount> kPointerButtons = {1, 3, 2, 8, 9};
// The mask from pressed X key codes and pointer buttons. `keycodes[k]` holds
// the key codes of key k; `keymap` is the 32-byte key vector of the server.
std::uint32_t key_mask_from_x(const std::array<std::vector<std::uint8_t>, kKeyCount>& keycodes,
                              std::span<const std::uint8_t> keymap, std::span<const std::uint32_t> button_words);

// ---- layout ----

struct BoxF {
    double x = 0, y = 0, w = 0, h = 0;
};

struct OverlayRegion {
    bool present = false;
    std::int64_t left = 0, top = 0, width = 0, height = 0;  // pixels of the video frame
    std::int64_t atlas_top = 0;
    bool operator==(const OverlayRegion&) const = default;
};

// The sizes of one input style, in pixels.
struct InputMetrics {
    int style = 1;      // 1..3 (other settings values draw style 1)
    double u = 0;       // the frame's key unit
    double a = 0;       // the style's key size
    double g = 0;       // gap between keys
    double v = 0;       // padding around the keys (styles 1 and 2)
};
InputMetrics input_metrics(std::uint32_t input_style, double u);
// Width and height of the input box.
std::pair<double, double> input_box_size(const InputMetrics& m);

struct FacecamBoxLayout {
    BoxF box;
    double surround = 0;
    bool circle = false;
};

struct OverlayLayout {
    double W = 0, H = 0;
    double u = 0;
    std::optional<FacecamBoxLayout> cam;
    std::optional<BoxF> input;
    InputMetrics metrics;
    std::array<OverlayRegion, 2> regions{};  // 0 the facecam box, 1 the input box
    std::int64_t atlas_width = 1, atlas_height = 1;
};

std::pair<double, double> overlay_box_position(std::string_view code, double box_w, double box_h, double W, double H);
// The region of a box grown by pad on every side, clipped to the frame, at
// least 1 × 1.
OverlayRegion region_for(const BoxF& box, double pad, double W, double H);
OverlayLayout overlay_layout(const OverlayConfig& config, double W, double H);
// d0, s0, d1, s1.
std::array<float, 16> tile_block(const OverlayLayout& layout);

// The part of a camera picture that fills the facecam box: cut around the
// centre to the box's aspect, the wider side cut.
struct CropRect {
    std::uint32_t x = 0, y = 0, w = 0, h = 0;
    bool operator==(const CropRect&) const = default;
};
CropRect facecam_crop(std::uint32_t picture_w, std::uint32_t picture_h, std::uint32_t box_w, std::uint32_t box_h);

// ---- the mouse dot ----

struct MouseDot {
    bool present = false;
    double cx = 0, cy = 0;  // pad centre, video pixels
    double R = 0;           // pad radius
    double U = 0;           // dot unit
    int style = 1;
};

// The moving part of the input overlay: smoothed motion, wheel direction and
// the dot's trail. Times come from the caller.
class MouseDotState {
public:
    using Clock = std::chrono::steady_clock;
    explicit MouseDotState(Clock::time_point now);

    // Takes one frame's raw motion; true when the wheel indicator changed.
    bool apply(const MouseMotion& motion, Clock::time_point now);
    // The 28 floats for the converter; moves the trail on even frame counts.
    std::array<float, 28> block(const MouseDot& dot, std::uint64_t frame, double W, double H);

    double smoothed_x() const { return sx_; }
    double smoothed_y() const { return sy_; }
    int wheel_direction() const { return wheel_dir_; }
    std::size_t trail_size() const { return trail_.size(); }

private:
    double sx_ = 0, sy_ = 0;
    int wheel_dir_ = 0;
    Clock::time_point wheel_time_;
    std::deque<std::pair<float, float>> trail_;  // oldest first, at most 8
};

// ---- drawing ----

// What one drawing of the input box needs to know.
struct InputState {
    std::uint32_t key_mask = 0;
    int wheel_direction = 0;
};

// Pango layouts of the key labels, kept across drawings.
class LabelCache {
public:
    explicit LabelCache(double u);
    PangoLayout* layout(std::string_view text, double w, double h);

private:
    platform::PangoContextPtr context_;
    platform::PangoFontDescriptionPtr bold_;
    platform::PangoFontDescriptionPtr semi_bold_;
    std::map<std::tuple<std::string, long, long, bool>, platform::PangoLayoutPtr> layouts_;
};

// What the renderer is built with besides its settings.
struct OverlaySources {
    std::unique_ptr<Facecam> facecam;         // none: no facecam box picture
    std::shared_ptr<RawMouse> mouse;          // none: the mouse never moves
    std::unique_ptr<KeyStateSource> keys;     // none: no key is ever down (or the demonstration mask)
    std::optional<std::uint32_t> demo_keys;   // TW_TEST_KEYS
    std::function<std::chrono::steady_clock::time_point()> clock;  // none: the steady clock
};

// cr draws in video-frame coordinates, clipped to the box's region.
void draw_facecam_box(cairo_t* cr, const FacecamBoxLayout& cam, std::uint32_t cam_style, double H,
                      cairo_surface_t* picture);
MouseDot draw_input_box(cairo_t* cr, const BoxF& box, const InputMetrics& m, const InputState& state,
                        LabelCache& labels);

}  // namespace reelvane::video
