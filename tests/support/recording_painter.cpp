/*
 * Turns each drawing call into one entry of `shapes`, in call order, so a test can check what was
 * painted and what lies over what. A call fills only the fields that its kind uses and leaves the
 * rest at their defaults. Text is measured by a fixed rule instead of a real font, which keeps
 * layouts the same on every machine. The queries at the end search the recorded list without
 * changing it.
 */
#include "support/recording_painter.hpp"

#include "base/text.hpp"

namespace reelvane::ui {
// Has to stand in the namespace of Color, because GoogleTest finds PrintTo by argument-dependent
// lookup.
void PrintTo(const Color& c, std::ostream* os) {
    *os << "(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << "," << int(c.a) << ")";
}
void PrintTo(const Rect& r, std::ostream* os) {
    *os << "(" << r.min.x << "," << r.min.y << ")-(" << r.max.x << "," << r.max.y << ")";
}
}  // namespace reelvane::ui

namespace reelvane::test {

float RecordingPainter::width_of(std::string_view text, float size) {
    // "Play" at size 16 is 0.5 * 16 * 4 = 32 wide. Counting code points rather than bytes makes an
    // accented letter in UTF-8 as wide as a plain one.
    return 0.5f * size * static_cast<float>(code_point_count(text));
}

void RecordingPainter::rect_filled(const ui::Rect& r, float radius, ui::Color fill, ImDrawFlags corners) {
    Drawn d{Drawn::RectFilled, r};
    d.radius = radius;
    d.color = fill;
    d.corners = corners;
    shapes.push_back(std::move(d));
}

void RecordingPainter::rect_stroke(const ui::Rect& r, float radius, ui::Color stroke, float width) {
    Drawn d{Drawn::RectStroke, r};
    d.radius = radius;
    d.color = stroke;
    d.width = width;
    shapes.push_back(std::move(d));
}

void RecordingPainter::circle_filled(ImVec2 centre, float radius, ui::Color fill) {
    // Circles leave rect empty; their place is the centre in `a` together with the radius.
    Drawn d{Drawn::CircleFilled, {}};
    d.a = centre;
    d.radius = radius;
    d.color = fill;
    shapes.push_back(std::move(d));
}

void RecordingPainter::circle_stroke(ImVec2 centre, float radius, ui::Color stroke, float width) {
    Drawn d{Drawn::CircleStroke, {}};
    d.a = centre;
    d.radius = radius;
    d.color = stroke;
    d.width = width;
    shapes.push_back(std::move(d));
}

void RecordingPainter::line(ImVec2 a, ImVec2 b, ui::Color stroke, float width) {
    Drawn d{Drawn::Line, {}};
    d.a = a;
    d.b = b;
    d.color = stroke;
    d.width = width;
    shapes.push_back(std::move(d));
}

void RecordingPainter::image(ui::TextureRef texture, const ui::Rect& r, ImVec2 uv0, ImVec2 uv1, ui::Color tint,
                             float radius, ImDrawFlags corners) {
    Drawn d{Drawn::Image, r};
    d.texture = texture;
    d.uv0 = uv0;
    d.uv1 = uv1;
    d.color = tint;
    d.radius = radius;
    d.corners = corners;
    shapes.push_back(std::move(d));
}

void RecordingPainter::mesh(std::span<const ui::MeshVertex> vertices, std::span<const std::uint32_t> indices) {
    Drawn d{Drawn::Mesh, {}};
    // Copies the vertices and indices, since a span does not own them and the caller may reuse its
    // buffers after the call.
    d.vertices.assign(vertices.begin(), vertices.end());
    d.indices.assign(indices.begin(), indices.end());
    shapes.push_back(std::move(d));
}

void RecordingPainter::blurred_rect(const ui::Rect& r, float radius, ui::Color fill, float blur) {
    Drawn d{Drawn::BlurredRect, r};
    d.radius = radius;
    d.color = fill;
    // The blur goes into `width`, which holds the stroke width for outlined shapes.
    d.width = blur;
    shapes.push_back(std::move(d));
}

void RecordingPainter::icon(std::string_view id, const ui::Rect& r, ui::Color tint) {
    Drawn d{Drawn::Icon, r};
    d.text = std::string(id);
    d.color = tint;
    shapes.push_back(std::move(d));
}

void RecordingPainter::text(ImVec2 pos, ui::FontId font, ui::Color color, std::string_view text) {
    // The box starts at pos and is one line high: "Play" at size 16 drawn at (10, 20) covers (10,
    // 20) to (42, 36).
    Drawn d{Drawn::Text, ui::Rect::from_size(pos, {width_of(text, font.size), font.size})};
    d.font = font;
    d.color = color;
    d.text = std::string(text);
    shapes.push_back(std::move(d));
}

// Uses the same rule as the recorded boxes, so a layout made from this width agrees with the
// rectangle that text() stores.
float RecordingPainter::text_width(std::string_view text, ui::FontId font) { return width_of(text, font.size); }

// The pointers lead into `shapes`, so they hold only until the next drawing call or clear(); a
// growing vector may move its entries.
std::vector<const Drawn*> RecordingPainter::of_kind(Drawn::Kind kind) const {
    std::vector<const Drawn*> out;
    for (const auto& s : shapes)
        if (s.kind == kind) out.push_back(&s);
    return out;
}

// Returns the earliest match when a text was drawn twice; the pointer is valid as long as those of
// of_kind.
const Drawn* RecordingPainter::find_text(std::string_view text) const {
    for (const auto& s : shapes)
        if (s.kind == Drawn::Text && s.text == text) return &s;
    return nullptr;
}

// Returns copies in drawing order, repeats included, which stay valid after clear().
std::vector<std::string> RecordingPainter::texts() const {
    std::vector<std::string> out;
    for (const auto& s : shapes)
        if (s.kind == Drawn::Text) out.push_back(s.text);
    return out;
}

}  // namespace reelvane::test
