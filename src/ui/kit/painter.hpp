#pragma once
// The drawing seam of the style kit. Every kit function draws through a
// Painter: in the window it is DrawListPainter over the current Dear ImGui
// draw list; tests record the calls instead. Positions and sizes are points.

#include <cstdint>
#include <span>
#include <string_view>

#include <imgui.h>

#include "ui/kit/color.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/texture.hpp"

namespace reelvane::ui {

struct Rect {
    ImVec2 min{0, 0}, max{0, 0};

    static Rect from_size(ImVec2 pos, ImVec2 size) { return {pos, {pos.x + size.x, pos.y + size.y}}; }
    static Rect from_center(ImVec2 c, ImVec2 size) {
        return {{c.x - size.x / 2, c.y - size.y / 2}, {c.x + size.x / 2, c.y + size.y / 2}};
    }
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    ImVec2 size() const { return {width(), height()}; }
    ImVec2 center() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2}; }
    Rect expand(float d) const { return {{min.x - d, min.y - d}, {max.x + d, max.y + d}}; }
    Rect shrink(float d) const { return expand(-d); }
    bool contains(ImVec2 p) const { return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y; }
    bool operator==(const Rect& o) const {
        return min.x == o.min.x && min.y == o.min.y && max.x == o.max.x && max.y == o.max.y;
    }
};

struct MeshVertex {
    ImVec2 pos;
    Color color;
};

enum class HAlign : std::uint8_t { Left, Center, Right };
enum class VAlign : std::uint8_t { Top, Center, Bottom };
struct Align2 {
    HAlign h = HAlign::Left;
    VAlign v = VAlign::Top;
};
inline constexpr Align2 kLeftTop{HAlign::Left, VAlign::Top};
inline constexpr Align2 kLeftCenter{HAlign::Left, VAlign::Center};
inline constexpr Align2 kCenterCenter{HAlign::Center, VAlign::Center};
inline constexpr Align2 kRightCenter{HAlign::Right, VAlign::Center};

class Painter {
public:
    virtual ~Painter() = default;

    // Radii are final values (the kit rounds and clamps them first).
    virtual void rect_filled(const Rect& r, float radius, Color fill, ImDrawFlags corners = ImDrawFlags_RoundCornersAll) = 0;
    // A border of the width lying inside the rectangle.
    virtual void rect_stroke(const Rect& r, float radius, Color stroke, float width) = 0;
    virtual void circle_filled(ImVec2 centre, float radius, Color fill) = 0;
    virtual void circle_stroke(ImVec2 centre, float radius, Color stroke, float width) = 0;
    virtual void line(ImVec2 a, ImVec2 b, Color stroke, float width) = 0;
    // The texture multiplied by the tint.
    virtual void image(TextureRef texture, const Rect& r, ImVec2 uv0, ImVec2 uv1, Color tint, float radius,
                       ImDrawFlags corners = ImDrawFlags_RoundCornersAll) = 0;
    // Triangles with per-vertex colours (gradients, the progress ring).
    virtual void mesh(std::span<const MeshVertex> vertices, std::span<const std::uint32_t> indices) = 0;
    // A filled rounded rectangle whose edge fades out over `blur` points outwards.
    virtual void blurred_rect(const Rect& r, float radius, Color fill, float blur) = 0;
    // One of the line icons (icons.hpp), tinted.
    virtual void icon(std::string_view id, const Rect& r, Color tint) = 0;
    // One line of text drawn as data, its line box's top-left corner at pos.
    virtual void text(ImVec2 pos, FontId font, Color color, std::string_view text) = 0;
    // Width of the text laid out on one line, without wrapping.
    virtual float text_width(std::string_view text, FontId font) = 0;
    virtual void push_clip(const Rect& r) = 0;
    virtual void pop_clip() = 0;
    // Where drawing shows now; a painter that does not clip shows everywhere.
    virtual Rect clip_rect() const { return {{-1e9f, -1e9f}, {1e9f, 1e9f}}; }
};

// Draws into a Dear ImGui draw list; text and icons need the kit installed.
class DrawListPainter final : public Painter {
public:
    explicit DrawListPainter(ImDrawList* list) : list_(list) {}

    void rect_filled(const Rect& r, float radius, Color fill, ImDrawFlags corners = ImDrawFlags_RoundCornersAll) override;
    void rect_stroke(const Rect& r, float radius, Color stroke, float width) override;
    void circle_filled(ImVec2 centre, float radius, Color fill) override;
    void circle_stroke(ImVec2 centre, float radius, Color stroke, float width) override;
    void line(ImVec2 a, ImVec2 b, Color stroke, float width) override;
    void image(TextureRef texture, const Rect& r, ImVec2 uv0, ImVec2 uv1, Color tint, float radius,
               ImDrawFlags corners = ImDrawFlags_RoundCornersAll) override;
    void mesh(std::span<const MeshVertex> vertices, std::span<const std::uint32_t> indices) override;
    void blurred_rect(const Rect& r, float radius, Color fill, float blur) override;
    void icon(std::string_view id, const Rect& r, Color tint) override;
    void text(ImVec2 pos, FontId font, Color color, std::string_view text) override;
    float text_width(std::string_view text, FontId font) override;
    void push_clip(const Rect& r) override;
    void pop_clip() override;
    Rect clip_rect() const override;

    ImDrawList* list() const { return list_; }

private:
    ImDrawList* list_;
};

// The painter of the current window.
DrawListPainter window_painter();

// The kit's corner radius: rounded and clamped to 0..255.
float corner_radius(float radius);

// Draws the text so that its box (width x font size) sits at pos by the
// alignment; returns the box.
Rect paint_text(Painter& p, ImVec2 pos, Align2 align, FontId font, Color color, std::string_view text);

}  // namespace reelvane::ui
