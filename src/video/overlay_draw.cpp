// Drawing of the two overlay boxes with cairo and pango. Everything is drawn
// in video-frame pixels; the renderer has moved and clipped the cairo
// context onto the box's place in the atlas.

#include <algorithm>
#include <cmath>
#include <numbers>

#include "video/overlay_internal.hpp"

namespace reelvane::video {
namespace {

using platform::CairoPatternPtr;

// Components run from 0 to 1 with straight alpha; cairo premultiplies them itself when it draws.
struct Rgba {
    double r, g, b, a;
};

constexpr Rgba kWhite{1, 1, 1, 1};
constexpr Rgba kBlack{0, 0, 0, 1};
constexpr Rgba kKeyFaceUp{0.055, 0.055, 0.08, 0.78};
constexpr Rgba kKeyGlow{0.62, 0.32, 1.0, 1};
constexpr Rgba kPillGlow{0.75, 0.55, 1.0, 1};
constexpr Rgba kPillLabelDown{0.42, 0.25, 0.85, 1};
constexpr Rgba kCompactBody{0.04, 0.035, 0.07, 0.95};
constexpr Rgba kWheelIdle{0.03, 0.03, 0.05, 0.9};
// The panels behind the keys.
constexpr Rgba kPanel1{0.02, 0.02, 0.035, 0.55};
// The panel numbers are the input styles they belong to.
constexpr Rgba kPanel2{0, 0, 0, 0.28};
constexpr Rgba kPanel3{0.02, 0.02, 0.035, 0.6};

constexpr double kPi = std::numbers::pi;

// The opacity multiplies the colour's own alpha: kKeyFaceUp at 0.5 is drawn with 0.39.
void set_source(cairo_t* cr, const Rgba& c, double opacity = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * opacity); }

// Keeps the centre and moves every edge out by d, so {10, 10, 40, 20} grown by 3 becomes {7, 7,
// 46, 26}. A negative d shrinks the box.
BoxF grow(const BoxF& b, double d) { return {b.x - d, b.y - d, b.w + 2 * d, b.h + 2 * d}; }
BoxF moved(const BoxF& b, double dx, double dy) { return {b.x + dx, b.y + dy, b.w, b.h}; }

// A rectangle with elliptical corners (rx across, ry down).
void rounded_rect(cairo_t* cr, const BoxF& b, double rx, double ry) {
    // Radii are limited to half a side, so callers may ask for more and get a fully rounded end.
    rx = std::clamp(rx, 0.0, b.w / 2);
    ry = std::clamp(ry, 0.0, b.h / 2);
    // Without a new sub-path, cairo would draw a line from the current point to the first arc.
    cairo_new_sub_path(cr);
    // A zero radius needs this branch: scaling by 0 makes the matrix singular, which would put the
    // context into a lasting error state.
    if (rx <= 0 || ry <= 0 || b.w <= 0 || b.h <= 0) {
        cairo_rectangle(cr, b.x, b.y, std::max(b.w, 0.0), std::max(b.h, 0.0));
        return;
    }
    // A unit arc drawn under a scaled matrix becomes an elliptical one. The matrix is restored but
    // the path stays, so a later stroke keeps an even line width.
    auto corner = [&](double cx, double cy, double from, double to) {
        cairo_save(cr);
        cairo_translate(cr, cx, cy);
        cairo_scale(cr, rx, ry);
        cairo_arc(cr, 0, 0, 1, from, to);
        cairo_restore(cr);
    };
    // Clockwise from the top right. Cairo joins each arc to the end of the previous one with a
    // straight line, which gives the four edges.
    corner(b.x + b.w - rx, b.y + ry, -kPi / 2, 0);
    corner(b.x + b.w - rx, b.y + b.h - ry, 0, kPi / 2);
    corner(b.x + rx, b.y + b.h - ry, kPi / 2, kPi);
    corner(b.x + rx, b.y + ry, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}
void rounded_rect(cairo_t* cr, const BoxF& b, double r) { rounded_rect(cr, b, r, r); }

// Gamma-space interpolation with padded ends, as the gradients were designed.
CairoPatternPtr accent_gradient(double x0, double y0, double x1, double y1, double opacity) {
    CairoPatternPtr p(cairo_pattern_create_linear(x0, y0, x1, y1));
    // The opacity is the same at all three stops, so it fades the gradient as a whole.
    cairo_pattern_add_color_stop_rgba(p.get(), 0.0, 0x7C / 255.0, 0x5C / 255.0, 1.0, opacity);
    cairo_pattern_add_color_stop_rgba(p.get(), 0.5, 0xC3 / 255.0, 0x4B / 255.0, 1.0, opacity);
    cairo_pattern_add_color_stop_rgba(p.get(), 1.0, 1.0, 0x4F / 255.0, 0xA3 / 255.0, opacity);
    // Beyond its ends the gradient keeps the end colours. Shapes that reach outside the box they
    // take their gradient from, such as the facecam's brackets, need this.
    cairo_pattern_set_extend(p.get(), CAIRO_EXTEND_PAD);
    return p;
}
// Runs diagonally from the top left to the bottom right of b, which need not be the shape being
// painted: the facecam ornaments all share the gradient of the camera box.
CairoPatternPtr accent_over(const BoxF& b, double opacity = 1) {
    return accent_gradient(b.x, b.y, b.x + b.w, b.y + b.h, opacity);
}
CairoPatternPtr key_gradient(const BoxF& b) {
    CairoPatternPtr p(cairo_pattern_create_linear(b.x, b.y, b.x, b.y + b.h));
    cairo_pattern_add_color_stop_rgba(p.get(), 0.0, 0.2, 0.2, 0.29, 1);
    cairo_pattern_add_color_stop_rgba(p.get(), 1.0, 0.11, 0.11, 0.17, 1);
    cairo_pattern_set_extend(p.get(), CAIRO_EXTEND_PAD);
    return p;
}

// cairo_fill and cairo_stroke both consume the path, so a shape that is filled and outlined has to
// be built twice.
void fill(cairo_t* cr, const Rgba& c, double opacity = 1) {
    set_source(cr, c, opacity);
    cairo_fill(cr);
}
void fill(cairo_t* cr, const CairoPatternPtr& p) {
    cairo_set_source(cr, p.get());
    cairo_fill(cr);
}
void stroke(cairo_t* cr, const Rgba& c, double opacity, double width) {
    set_source(cr, c, opacity);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}
void stroke(cairo_t* cr, const CairoPatternPtr& p, double width) {
    cairo_set_source(cr, p.get());
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}
// Only adds to the path; several lines can be collected and then painted with a single stroke.
void line(cairo_t* cr, double x0, double y0, double x1, double y1) {
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
}

// Centres the text by its logical extents, which cover the full line height, so the shape of the
// letters does not shift a label up or down. With key.x 100, key.w 40 and a text 16 wide, it
// starts at 112.
void draw_key_label(cairo_t* cr, LabelCache& labels, std::string_view text, const BoxF& key, const Rgba& c,
                    double opacity) {
    PangoLayout* layout = labels.layout(text, key.w, key.h);
    // A label that cannot be laid out is left out; the key itself is still drawn.
    if (layout == nullptr) return;
    PangoRectangle logical{};
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    set_source(cr, c, opacity);
    cairo_move_to(cr, key.x + (key.w - logical.width) / 2.0 - logical.x, key.y + (key.h - logical.height) / 2.0 - logical.y);
    pango_cairo_show_layout(cr, layout);
}

// Three layers from the widest and faintest inwards. They overlap, so the strength rises towards
// the key: 0.05, then about 0.15, then about 0.30. The radius grows with the distance to keep the
// corners concentric.
void draw_key_glow(cairo_t* cr, const BoxF& key, double radius, double u) {
    const std::pair<double, double> layers[] = {{0.34, 0.05}, {0.22, 0.10}, {0.12, 0.18}};
    for (const auto& [grown, alpha] : layers) {
        rounded_rect(cr, grow(key, grown * u), radius + grown * u);
        fill(cr, kKeyGlow, alpha);
    }
}

// The four rows of the key table from (x0, y0): keys `size` high, their
// widths in key sizes from `width` (0 = the rest of the row), `gap` apart.
template <class Draw>
void for_each_table_key(double x0, double y0, double size, double gap, double row_width, double OverlayKey::*width,
                        Draw draw) {
    // Rows in the table count from 1, so the first key always starts a row. Keys of the same row
    // have to stand together, since each change of row sends x back to the left edge.
    int row = 0;
    double x = x0;
    for (std::size_t k = 0; k < KEY_TABLE.size(); ++k) {
        const auto& key = KEY_TABLE[k];
        if (key.row != row) {
            row = key.row;
            x = x0;
        }
        // The rest of the row reaches to x0 + row_width, so a key of width 0 has to be the last of
        // its row. In a row 236 wide, after a key of 60 and a gap of 4, it gets 172.
        const double w = key.*width > 0 ? key.*width * size : x0 + row_width - x;
        // k is passed on because it is also the key's bit in the key mask.
        draw(k, BoxF{x, y0 + (row - 1) * (size + gap), w, size});
        x += w + gap;
    }
}

// ---- style 1: keys with a glow, a pad for the mouse ----

void draw_key_style1(cairo_t* cr, const BoxF& key, std::string_view label, bool down, double u, LabelCache* labels) {
    // Also draws the buttons of the mouse pad; those pass no label cache and stay blank.
    const double r = 0.18 * u;
    if (!down) {
        rounded_rect(cr, key, r);
        fill(cr, kKeyFaceUp);
        // A faint sheen on the upper half only. The whole key shape is filled inside the clip, so
        // the sheen follows the rounded top corners and ends in a straight line.
        cairo_save(cr);
        cairo_rectangle(cr, key.x, key.y, key.w, key.h / 2);
        cairo_clip(cr);
        rounded_rect(cr, key, r);
        fill(cr, kWhite, 0.035);
        cairo_restore(cr);
        rounded_rect(cr, key, r);
        // The lower limit keeps the outline visible on small overlays: at u = 20 it would be 0.7
        // pixels wide and is drawn with 1.
        stroke(cr, kWhite, 0.16, std::max(0.035 * u, 1.0));
    } else {
        // The glow comes first because its layers also cover the key's own area.
        draw_key_glow(cr, key, r, u);
        rounded_rect(cr, key, r);
        fill(cr, accent_over(key));
        // A gloss along the top, 2 pixels in from the edges. On a key 40 high it is 11.2 high; on
        // one only 10 high the result is negative and the gloss is left out.
        const BoxF top{key.x + 2, key.y + 2, key.w - 4, 0.38 * key.h - 4};
        if (top.w > 0 && top.h > 0) {
            rounded_rect(cr, top, 0.8 * r);
            fill(cr, kWhite, 0.28);
        }
        rounded_rect(cr, key, r);
        stroke(cr, kWhite, 0.75, std::max(0.045 * u, 1.2));
    }
    if (labels != nullptr) draw_key_label(cr, *labels, label, key, kWhite, down ? 1.0 : 0.82);
}

MouseDot draw_mouse_pad(cairo_t* cr, const BoxF& area, const InputMetrics& m, std::uint32_t mask) {
    const double u = m.u, g = m.g;
    // Two gaps are taken off before the width is split 40/20/40, so the three buttons end flush
    // with the area: 110 wide with gaps of 5 gives 40, 20 and 40.
    const double bw = (area.w - 2 * g);
    const MouseButton row[] = {MouseButton::left, MouseButton::middle, MouseButton::right};
    const double widths[] = {0.4 * bw, 0.2 * bw, 0.4 * bw};
    double x = area.x;
    for (int i = 0; i < 3; ++i) {
        draw_key_style1(cr, {x, area.y, widths[i], u}, {}, mouse_button_down(mask, row[i]), u, nullptr);
        x += widths[i] + g;
    }
    const double sw = (area.w - g) / 2;
    // The forward button sits in front, as on the mouse.
    draw_key_style1(cr, {area.x, area.y + u + g, sw, 0.5 * u}, {}, mouse_button_down(mask, MouseButton::side2), u, nullptr);
    draw_key_style1(cr, {area.x + sw + g, area.y + u + g, sw, 0.5 * u}, {}, mouse_button_down(mask, MouseButton::side1), u,
                    nullptr);

    // Below the button row (u), the half-height side buttons (0.5 u) and the gap after each. The
    // circle is centred in what remains.
    const double top = area.y + 1.5 * u + 2 * g;
    // Limited by both sides of the area, so that a narrow or a flat pad still holds the circle:
    // 100 × 200 gives min(33, 76) = 33.
    const double R = std::min(0.33 * area.w, 0.38 * area.h);
    const double cx = area.x + area.w / 2;
    const double cy = top + (area.y + area.h - top) / 2;
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, R, 0, 2 * kPi);
    fill(cr, kBlack, 0.35);
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, R, 0, 2 * kPi);
    stroke(cr, accent_over({cx - R, cy - R, 2 * R, 2 * R}), std::max(0.06 * u, 1.5));
    // Four ticks across the ring, from 0.72 R inside to 1.14 R outside, at right, bottom, left and
    // top; one stroke paints them all.
    for (int i = 0; i < 4; ++i) {
        const double angle = i * kPi / 2;
        const double dx = std::cos(angle), dy = std::sin(angle);
        line(cr, cx + dx * 0.72 * R, cy + dy * 0.72 * R, cx + dx * 1.14 * R, cy + dy * 1.14 * R);
    }
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    stroke(cr, kWhite, 0.35, std::max(0.05 * u, 1.0));
    // The line cap stays set in the context, so it is put back for the strokes that follow.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    // Centre and radius are in frame pixels, not atlas pixels. State keeps them and gives them to
    // mouse.block, which works out the moving dot.
    return {true, cx, cy, R, u, 1};
}

MouseDot draw_style1(cairo_t* cr, const BoxF& box, const InputMetrics& m, const InputState& s, LabelCache& labels) {
    const double u = m.u, g = m.g, v = m.v;
    rounded_rect(cr, box, 0.3 * u);
    fill(cr, kPanel1);
    // Moved in by half a pixel, so that the 1-pixel outline lies wholly inside the box instead of
    // straddling its edge.
    rounded_rect(cr, grow(box, -0.5), 0.3 * u);
    stroke(cr, kWhite, 0.07, 1);

    const double x0 = box.x + v;
    // The table's width for this style, including four gaps. A key of width 0 is stretched to
    // exactly this edge.
    const double row_width = 5.5 * u + 4 * g;
    for_each_table_key(x0, box.y + v + 0.15 * u, u, g, row_width, &OverlayKey::width_style1,
                       [&](std::size_t k, const BoxF& rect) {
        const auto& key = KEY_TABLE[k];
        // The table index is the bit number, so the order of KEY_TABLE and that of the mask must
        // stay the same.
        const bool down = ((s.key_mask >> k) & 1u) != 0;
        draw_key_style1(cr, rect, key.label, down, u, &labels);
        if (key.width_style1 == 0) {
            // The space bar's underline.
            const double lx0 = rect.x + 0.3 * u, lx1 = rect.x + rect.w - 0.3 * u, ly = rect.y + rect.h - 1;
            line(cr, lx0, ly, lx1, ly);
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            stroke(cr, accent_gradient(lx0, ly, lx1, ly, down ? 1.0 : 0.55), std::max(0.06 * u, 1.5));
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        }
    });
    // The pad takes the space right of the keys and the box's full inner height. For u = 40 it
    // starts 36 pixels after the keys and is 102 wide.
    const BoxF area{x0 + row_width + std::round(0.9 * u), box.y + v, std::round(2.55 * u), box.h - 2 * v};
    return draw_mouse_pad(cr, area, m, s.key_mask);
}

// ---- styles 2 and 3: a mouse figure beside the keys ----

MouseDot draw_mouse_figure(cairo_t* cr, const BoxF& body, const InputMetrics& m, const InputState& s) {
    // Both styles share the geometry and differ in paint: style 3 has a shadow and a dark gradient
    // body, style 2 is translucent white.
    const bool compact = m.style == 3;
    const double U = m.a;
    // rx is half the width, so the top and bottom become half ellipses with no straight piece
    // between the corners.
    const double rx = 0.5 * body.w, ry = 0.55 * body.w;
    if (compact) {
        rounded_rect(cr, moved(body, 1, 4), rx, ry);
        fill(cr, kBlack, 0.35);
        rounded_rect(cr, body, rx, ry);
        fill(cr, key_gradient(body));
    } else {
        rounded_rect(cr, body, rx, ry);
        fill(cr, kWhite, 0.10);
    }
    const double bh = 0.42 * body.h;
    // The two buttons are plain rectangles; the clip to the body gives them its rounded outline.
    // It has to be lifted again before the side buttons.
    cairo_save(cr);
    rounded_rect(cr, body, rx, ry);
    cairo_clip(cr);
    const std::pair<MouseButton, BoxF> buttons[] = {
        {MouseButton::left, {body.x, body.y, body.w / 2, bh}},
        {MouseButton::right, {body.x + body.w / 2, body.y, body.w / 2, bh}},
    };
    for (const auto& [button, rect] : buttons) {
        // Only pressed buttons are painted. The body itself serves as the idle look.
        if (!mouse_button_down(s.key_mask, button)) continue;
        cairo_rectangle(cr, rect.x, rect.y, rect.w, rect.h);
        if (compact) fill(cr, accent_over(rect));
        else fill(cr, kWhite, 0.95);
    }
    cairo_restore(cr);

    // The two side buttons at the left edge, the forward one in front.
    const double sw = 0.12 * body.w, sh = 0.14 * body.h;
    const double sx = body.x + 0.05 * body.w;
    // The side buttons hang 6 % of the body height below the main buttons, with 4 % between the
    // two.
    const double sy = body.y + bh + 0.06 * body.h;
    const std::pair<MouseButton, BoxF> sides[] = {
        {MouseButton::side2, {sx, sy, sw, sh}},
        {MouseButton::side1, {sx, sy + sh + 0.04 * body.h, sw, sh}},
    };
    for (const auto& [button, rect] : sides) {
        rounded_rect(cr, rect, 0.3 * sw);
        if (mouse_button_down(s.key_mask, button)) fill(cr, accent_over(rect));
        else fill(cr, kWhite, 0.20);
    }

    const double outline = compact ? 0.14 : 0.30;
    rounded_rect(cr, body, rx, ry);
    stroke(cr, kWhite, outline, 1.2);
    // Clipped once more, so that the dividing lines end at the curved edge of the body.
    cairo_save(cr);
    rounded_rect(cr, body, rx, ry);
    cairo_clip(cr);
    line(cr, body.x, body.y + bh, body.x + body.w, body.y + bh);
    line(cr, body.x + body.w / 2, body.y, body.x + body.w / 2, body.y + bh);
    stroke(cr, kWhite, outline, 1.2);
    cairo_restore(cr);

    const double ww = 0.26 * U;
    const BoxF wheel{body.x + body.w / 2 - ww / 2, body.y + 0.2 * bh, ww, 0.55 * bh};
    rounded_rect(cr, wheel, ww / 2);
    // Lights up for a press of the middle button and also while a wheel direction is reported.
    if (mouse_button_down(s.key_mask, MouseButton::middle) || s.wheel_direction != 0) fill(cr, accent_over(wheel));
    else fill(cr, kWheelIdle);

    // The circle for the dot sits in the middle of the part below the buttons. A body of 100 × 200
    // has buttons 84 high, leaving 116; R is min(30, 40.6) = 30 and the centre lies 142 below the
    // top.
    const double lower = body.h - bh;
    const double R = std::min(0.3 * body.w, 0.35 * lower);
    const double cx = body.x + body.w / 2;
    const double cy = body.y + bh + lower / 2;
    cairo_new_sub_path(cr);
    cairo_arc(cr, cx, cy, R, 0, 2 * kPi);
    stroke(cr, kWhite, 0.18, 1);
    return {true, cx, cy, R, U, m.style};
}

MouseDot draw_style2(cairo_t* cr, const BoxF& box, const InputMetrics& m, const InputState& s, LabelCache& labels) {
    const double a = m.a, g = m.g, v = m.v;
    rounded_rect(cr, box, 0.5 * a);
    fill(cr, kPanel2);

    const double x0 = box.x + v, y0 = box.y + v;
    const double row_width = 5.4 * a + 4 * g;
    for_each_table_key(x0, y0, a, g, row_width, &OverlayKey::width_style2, [&](std::size_t k, const BoxF& rect) {
        const auto& key = KEY_TABLE[k];
        // Close to half the height, which makes the keys look like pills.
        const double r = 0.42 * rect.h;
        if (((s.key_mask >> k) & 1u) == 0) {
            rounded_rect(cr, rect, r);
            fill(cr, kWhite, 0.10);
            rounded_rect(cr, rect, r);
            stroke(cr, kWhite, 0.22, 1);
            draw_key_label(cr, labels, key.label, rect, kWhite, 0.85);
        } else {
            // Two glow layers reach beyond the key, 12 and 7.2 pixels at a = 40. The pressed face
            // is almost white, so its label changes from white to violet.
            rounded_rect(cr, grow(rect, 0.3 * a), r + 0.3 * a);
            fill(cr, kPillGlow, 0.06);
            rounded_rect(cr, grow(rect, 0.18 * a), r + 0.18 * a);
            fill(cr, kPillGlow, 0.12);
            rounded_rect(cr, rect, r);
            fill(cr, kWhite, 0.95);
            draw_key_label(cr, labels, key.label, rect, kPillLabelDown, 1);
        }
    });
    // Starts 1.3 a to the right of the keys and is as high as the four key rows with their three
    // gaps, so both end on the same line.
    const BoxF body{x0 + row_width + 0.6 * a + 0.7 * a, y0, std::round(1.9 * a), 4 * a + 3 * g};
    return draw_mouse_figure(cr, body, m, s);
}

// Style 3 has its own arrangement and finds a key's state by its label instead of its table index.
// The text is therefore both what is shown and what is looked up.
struct CompactKey {
    std::string_view label;
    double width;  // key sizes; 0 = the rest of the row
};
// Unused places have an empty label, which ends the row when drawing.
constexpr CompactKey kCompactRows[3][7] = {
    {{"Tab", 1.3}, {"Q", 1}, {"W", 1}, {"E", 1}, {"R", 1}, {"X", 1}, {"C", 1}},
    {{"Shift", 1.3}, {"A", 1}, {"S", 1}, {"D", 1}, {"F", 1}, {"V", 1}, {"B", 1}},
    {{"Strg", 1.3}, {"Alt", 1.3}, {"Leertaste", 0}, {}, {}, {}, {}},
};

MouseDot draw_style3(cairo_t* cr, const BoxF& box, const InputMetrics& m, const InputState& s, LabelCache& labels) {
    const double a = m.a, g = m.g, u = m.u;
    const double r = 0.14 * a;
    // The panel reaches 0.3 a beyond the box on every side. The atlas region has to include that
    // margin, or the renderer's clip cuts it off.
    const BoxF panel = grow(box, 0.3 * a);
    rounded_rect(cr, panel, 0.3 * a + r);
    fill(cr, kPanel3);
    rounded_rect(cr, grow(panel, -0.5), 0.3 * a + r);
    stroke(cr, kWhite, 0.06, 1);

    const double x0 = box.x, y0 = box.y + 0.1 * a;
    // Fits the first two rows exactly: 1.3 + 6 × 1 key sizes and six gaps. In the third row 2.6
    // key sizes and two gaps are taken, which leaves 4.7 a + 4 g for the last key.
    const double row_width = 7.3 * a + 6 * g;
    for (int row = 0; row < 3; ++row) {
        double x = x0;
        for (const auto& key : kCompactRows[row]) {
            if (key.label.empty()) break;
            const double w = key.width > 0 ? key.width * a : x0 + row_width - x;
            const BoxF rect{x, y0 + row * (a + g), w, a};
            const bool down = key_pressed_by_label(s.key_mask, key.label);
            // A shadow, offset by 1 pixel to the right and 2 down, under a dark body that stays
            // visible as a rim around the face.
            rounded_rect(cr, moved(rect, 1, 2), r);
            fill(cr, kBlack, 0.35);
            rounded_rect(cr, rect, r);
            fill(cr, kCompactBody);
            // One pixel smaller than the key on each side; the corner radius shrinks by the same
            // amount to stay concentric.
            const BoxF face = grow(rect, -1);
            if (!down) {
                rounded_rect(cr, face, r - 1);
                fill(cr, key_gradient(face));
                // A highlight under the top edge. It keeps clear of the rounded corners, and the
                // half pixel makes the 1-pixel line fall on one pixel row when the key starts on a
                // whole pixel.
                line(cr, rect.x + r, rect.y + 1.5, rect.x + rect.w - r, rect.y + 1.5);
                stroke(cr, kWhite, 0.10, 1);
            } else {
                // Drawn over the dark body, so the face has to come after it.
                draw_key_glow(cr, rect, r, u);
                rounded_rect(cr, face, r - 1);
                fill(cr, accent_over(rect));
            }
            draw_key_label(cr, labels, key.label, rect, kWhite, down ? 1.0 : 0.85);
            x += w + g;
        }
    }
    // As high as three key rows and their two gaps, starting level with the first row.
    const BoxF body{x0 + row_width + 0.6 * a, y0, std::round(1.7 * a), 3 * a + 2 * g};
    return draw_mouse_figure(cr, body, m, s);
}

}  // namespace

// ---- labels ----

LabelCache::LabelCache(double u) {
    // The default font map belongs to Pango and is not released here; only the new context is
    // owned.
    context_.reset(pango_font_map_create_context(pango_cairo_font_map_get_default()));
    platform::CairoFontOptionsPtr options(cairo_font_options_create());
    // Grey antialiasing avoids the colour fringes of subpixel rendering, which would be wrong on a
    // surface with alpha. With hinting off, glyph shapes and widths scale evenly with the overlay.
    cairo_font_options_set_antialias(options.get(), CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context_.get(), options.get());
    auto make = [](PangoWeight weight, double size) {
        platform::PangoFontDescriptionPtr f(pango_font_description_new());
        pango_font_description_set_family(f.get(), "Inter");
        pango_font_description_set_weight(f.get(), weight);
        pango_font_description_set_style(f.get(), PANGO_STYLE_NORMAL);
        pango_font_description_set_stretch(f.get(), PANGO_STRETCH_NORMAL);
        // An absolute size is in device units, not points, so the screen's DPI has no influence on
        // the labels in the video.
        pango_font_description_set_absolute_size(f.get(), size * PANGO_SCALE);
        return f;
    };
    // At u = 40 these are 16.8 pixels for single letters and 11.2 for words.
    bold_ = make(PANGO_WEIGHT_BOLD, 0.42 * u);
    semi_bold_ = make(PANGO_WEIGHT_SEMIBOLD, 0.28 * u);
}

PangoLayout* LabelCache::layout(std::string_view text, double w, double h) {
    // Counts bytes, so a single letter outside ASCII also takes the smaller font.
    const bool long_label = text.size() > 1;
    auto key = std::make_tuple(std::string(text), std::lround(w), std::lround(h), long_label);
    if (auto it = layouts_.find(key); it != layouts_.end()) return it->second.get();
    platform::PangoLayoutPtr layout(pango_layout_new(context_.get()));
    // A failure is not cached; the next drawing tries again.
    if (!layout) return nullptr;
    pango_layout_set_font_description(layout.get(), long_label ? semi_bold_.get() : bold_.get());
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    // The cache keeps ownership and removes no entry here, so callers must not free the layout or
    // use it after the cache is gone.
    return layouts_.emplace(std::move(key), std::move(layout)).first->second.get();
}

// ---- the boxes ----

void draw_facecam_box(cairo_t* cr, const FacecamBoxLayout& cam, std::uint32_t cam_style, double H,
                      cairo_surface_t* picture) {
    // Until the first camera picture arrives nothing is drawn, not even shadow or frame. That
    // picture then sets picture_changed and brings the box up.
    if (picture == nullptr) return;
    const BoxF& box = cam.box;
    // Half the height gives a circle on a square box; otherwise the corners are rounded by 12 % of
    // the height.
    const double r = cam.circle ? 0.5 * box.h : 0.12 * box.h;
    // A soft shadow from two layers, 6 and 3 pixels beyond the box, which overlap to a darker
    // inner band.
    rounded_rect(cr, grow(box, 6), r + 6);
    fill(cr, kBlack, 0.10);
    rounded_rect(cr, grow(box, 3), r + 3);
    fill(cr, kBlack, 0.16);

    // Cropped around the centre to the box's aspect, the wider side cut.
    const double pw = cairo_image_surface_get_width(picture);
    const double ph = cairo_image_surface_get_height(picture);
    if (pw > 0 && ph > 0 && box.w > 0 && box.h > 0) {
        double cw = pw, ch = ph;
        // Cross-multiplied to compare the aspects without dividing. A 640 × 480 picture in a 300 ×
        // 300 box keeps 480 × 480, loses 80 pixels at the left and right and is scaled by 0.625.
        // Pictures from take_picture already have the box's size.
        if (pw * box.h > ph * box.w) cw = ph * box.w / box.h;
        else ch = pw * box.h / box.w;
        cairo_save(cr);
        rounded_rect(cr, box, r);
        cairo_clip(cr);
        // Set after the clip, which therefore stays in frame pixels while the picture is placed in
        // its own.
        cairo_translate(cr, box.x, box.y);
        cairo_scale(cr, box.w / cw, box.h / ch);
        cairo_set_source_surface(cr, picture, -(pw - cw) / 2, -(ph - ch) / 2);
        // A picture already at the box's size is copied as it is.
        const bool one_to_one = cw == box.w && ch == box.h;
        // Filter and extend belong to the source pattern, so they can only be set once the picture
        // is the source. Padding keeps the edges from blending into transparency.
        cairo_pattern_set_filter(cairo_get_source(cr), one_to_one ? CAIRO_FILTER_FAST : CAIRO_FILTER_BEST);
        cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
        cairo_paint(cr);
        cairo_restore(cr);
    }

    // The base line width follows the video height: 3.46 pixels at 1080, while 480 would give 1.54
    // and is raised to 2.
    const double w = std::max(0.0032 * H, 2.0);
    switch (cam_style) {
        case 2: {
            rounded_rect(cr, box, r);
            stroke(cr, accent_over(box, 0.35), 0.6 * w);
            const double len = 0.081 * std::min(box.w, box.h);
            if (cam.circle) {
                const double cx = box.x + box.w / 2, cy = box.y + box.h / 2;
                // The ring runs 2.5 line widths outside the picture, about 8.6 pixels at a height
                // of 1080, and the ticks reach out from it by len.
                const double ring = box.w / 2 + 2.5 * w;
                cairo_new_sub_path(cr);
                cairo_arc(cr, cx, cy, ring, 0, 2 * kPi);
                stroke(cr, accent_over(box, 0.8), 0.8 * w);
                for (int i = 0; i < 4; ++i) {
                    const double angle = -kPi / 2 + i * kPi / 2;  // top, right, bottom, left
                    const double dx = std::cos(angle), dy = std::sin(angle);
                    line(cr, cx + dx * ring, cy + dy * ring, cx + dx * (ring + len), cy + dy * (ring + len));
                }
                stroke(cr, accent_over(box, 0.95), 1.3 * w);
            } else {
                const double o = 2.5 * w;
                const double arm = 0.18 * std::min(box.w, box.h);
                const double left = box.x - o, right = box.x + box.w + o, top = box.y - o, bottom = box.y + box.h + o;
                // Each entry is a corner and the directions in which its arms run back along the
                // box, so that one loop draws all four brackets.
                const std::array<std::array<double, 4>, 4> corners = {{
                    {left, top, 1, 1}, {right, top, -1, 1}, {right, bottom, -1, -1}, {left, bottom, 1, -1}}};
                for (const auto& [cx, cy, sx, sy] : corners) {
                    // From the end of one arm through the corner to the end of the other, as one
                    // line; this way the miter join makes the corner sharp.
                    cairo_move_to(cr, cx + sx * arm, cy);
                    cairo_line_to(cr, cx, cy);
                    cairo_line_to(cr, cx, cy + sy * arm);
                }
                cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
                stroke(cr, accent_over(box, 0.95), 1.3 * w);
                // Three slanted bars above the top-right bracket, fading away from it.
                const double hb = 0.05 * box.h;
                // Above the outer edge of the bracket's line, which is half its width over top,
                // plus a gap of 0.6 hb.
                const double base = top - 1.3 * w / 2 - 0.6 * hb;
                const double opacities[] = {0.9, 0.65, 0.4};
                for (int i = 0; i < 3; ++i) {
                    // Each bar sits 1.6 hb further left than the one before, 16 pixels for a box
                    // 200 high. They are filled one by one because each has its own opacity.
                    const double xe = right - i * 1.6 * hb;
                    cairo_move_to(cr, xe - 1.1 * hb, base);
                    cairo_line_to(cr, xe - 0.5 * hb, base);
                    cairo_line_to(cr, xe, base - hb);
                    cairo_line_to(cr, xe - 0.6 * hb, base - hb);
                    cairo_close_path(cr);
                    fill(cr, accent_over(box, opacities[i]));
                }
            }
            break;
        }
        case 3:
            rounded_rect(cr, box, r);
            stroke(cr, kWhite, 0.85, 0.9 * w);
            break;
        // Style 1, and also any value outside the known ones: a wide faint stroke as a glow under
        // a narrow, nearly opaque one.
        default:
            rounded_rect(cr, box, r);
            stroke(cr, accent_over(box, 0.25), 3.5 * w);
            rounded_rect(cr, box, r);
            stroke(cr, accent_over(box, 0.95), w);
            break;
    }
}

// Picks the style's drawing and returns the circle it drew for the mouse. Unknown styles are drawn
// as style 1.
MouseDot draw_input_box(cairo_t* cr, const BoxF& box, const InputMetrics& m, const InputState& state,
                        LabelCache& labels) {
    switch (m.style) {
        case 2: return draw_style2(cr, box, m, state, labels);
        case 3: return draw_style3(cr, box, m, state, labels);
        default: return draw_style1(cr, box, m, state, labels);
    }
}

}  // namespace reelvane::video
