#pragma once
// A Painter that records every call, with fixed text metrics: each code
// point is half the font size wide, a line is as high as the font size.

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/painter.hpp"

namespace reelvane::ui {
// Readable colours and rectangles in test failures.
void PrintTo(const Color& c, std::ostream* os);
void PrintTo(const Rect& r, std::ostream* os);
}  // namespace reelvane::ui

namespace reelvane::test {

struct Drawn {
    enum Kind { RectFilled, RectStroke, CircleFilled, CircleStroke, Line, Image, Mesh, BlurredRect, Icon, Text };
    Kind kind;
    ui::Rect rect;        // rectangles, images, icons, text boxes
    ImVec2 a{}, b{};      // circle centre (a) / line ends
    float radius = 0;     // corner or circle radius
    float width = 0;      // stroke width, blur
    ui::Color color;      // fill, stroke, tint or text colour
    ui::TextureRef texture;
    ImVec2 uv0{}, uv1{};
    std::string text;     // text, icon id
    ui::FontId font;
    ImDrawFlags corners = 0;
    std::vector<ui::MeshVertex> vertices;
    std::vector<std::uint32_t> indices;
};

class RecordingPainter final : public ui::Painter {
public:
    std::vector<Drawn> shapes;

    static float width_of(std::string_view text, float size);

    void rect_filled(const ui::Rect& r, float radius, ui::Color fill, ImDrawFlags corners) override;
    void rect_stroke(const ui::Rect& r, float radius, ui::Color stroke, float width) override;
    void circle_filled(ImVec2 centre, float radius, ui::Color fill) override;
    void circle_stroke(ImVec2 centre, float radius, ui::Color stroke, float width) override;
    void line(ImVec2 a, ImVec2 b, ui::Color stroke, float width) override;
    void image(ui::TextureRef texture, const ui::Rect& r, ImVec2 uv0, ImVec2 uv1, ui::Color tint, float radius,
               ImDrawFlags corners) override;
    void mesh(std::span<const ui::MeshVertex> vertices, std::span<const std::uint32_t> indices) override;
    void blurred_rect(const ui::Rect& r, float radius, ui::Color fill, float blur) override;
    void icon(std::string_view id, const ui::Rect& r, ui::Color tint) override;
    void text(ImVec2 pos, ui::FontId font, ui::Color color, std::string_view text) override;
    float text_width(std::string_view text, ui::FontId font) override;
    void push_clip(const ui::Rect&) override {}
    void pop_clip() override {}

    std::vector<const Drawn*> of_kind(Drawn::Kind kind) const;
    // The first text call with exactly this text, or null.
    const Drawn* find_text(std::string_view text) const;
    std::vector<std::string> texts() const;
    void clear() { shapes.clear(); }
};

}  // namespace reelvane::test
