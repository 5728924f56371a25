/*
 * Turns the kit's drawing calls into vertices and commands of an ImGui draw list. Plain shapes go
 * straight to the list's own functions, while blurred_rect builds its triangles from two outlines
 * and sends them through mesh. Text and icons take their fonts and textures from the installed
 * kit. paint_text works on any Painter: it measures, aligns, draws and, when the test map is on,
 * records the box with the current clip.
 */
#include "ui/kit/painter.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "base/numeric.hpp"
#include "ui/kit/kit.hpp"
#include "ui/kit/test_map.hpp"

namespace reelvane::ui {
namespace {

// Segments per quarter circle: nine points a corner, 36 for a whole outline.
constexpr int kCornerSegments = 8;

// Points of a rounded rectangle's outline offset outwards by `grow`, clockwise
// from the top-left arc. Offset outlines share the corner centres, so the
// points of two offsets pair up one to one.
void rounded_outline(const Rect& r, float radius, float grow, ImVector<ImVec2>& out) {
    // Limited to half the shorter side so that arcs do not overlap: a 10 x 4 rectangle with radius
    // 5 gets 2.
    const float rad = std::clamp(radius, 0.0f, std::min(r.width(), r.height()) / 2);
    const ImVec2 centres[4] = {{r.min.x + rad, r.min.y + rad},
                               {r.max.x - rad, r.min.y + rad},
                               {r.max.x - rad, r.max.y - rad},
                               {r.min.x + rad, r.max.y - rad}};
    // The y axis points down, so angles growing from pi run from the left edge over the top,
    // clockwise on screen.
    const float start[4] = {IM_PI, IM_PI * 1.5f, 0.0f, IM_PI * 0.5f};
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i <= kCornerSegments; ++i) {
            const float a = start[k] + (IM_PI * 0.5f) * float(i) / kCornerSegments;
            out.push_back({centres[k].x + (rad + grow) * std::cos(a), centres[k].y + (rad + grow) * std::sin(a)});
        }
    }
}

}  // namespace

void DrawListPainter::rect_filled(const Rect& r, float radius, Color fill, ImDrawFlags corners) {
    list_->AddRectFilled(r.min, r.max, fill.packed(), radius, corners);
}

void DrawListPainter::rect_stroke(const Rect& r, float radius, Color stroke, float width) {
    if (stroke.packed() == 0) return;
    // A stroke is centred on its path, so the path moves in by half the width: a 1 point border of
    // a box from 10 to 20 runs from 10.5 to 19.5. The radius shrinks by the same amount to keep
    // the outer curve.
    const float h = width / 2;
    list_->PathRect({r.min.x + h, r.min.y + h}, {r.max.x - h, r.max.y - h}, std::max(radius - h, 0.0f));
    list_->PathStroke(stroke.packed(), ImDrawFlags_Closed, width);
}

void DrawListPainter::circle_filled(ImVec2 centre, float radius, Color fill) {
    list_->AddCircleFilled(centre, radius, fill.packed());
}

void DrawListPainter::circle_stroke(ImVec2 centre, float radius, Color stroke, float width) {
    // Zero segments lets ImGui choose the count from the radius.
    list_->AddCircle(centre, radius, stroke.packed(), 0, width);
}

void DrawListPainter::line(ImVec2 a, ImVec2 b, Color stroke, float width) { list_->AddLine(a, b, stroke.packed(), width); }

void DrawListPainter::image(TextureRef texture, const Rect& r, ImVec2 uv0, ImVec2 uv1, Color tint, float radius,
                            ImDrawFlags corners) {
    if (!texture) return;
    list_->AddImageRounded(texture.id, r.min, r.max, uv0, uv1, tint.packed(), radius, corners);
}

void DrawListPainter::mesh(std::span<const MeshVertex> vertices, std::span<const std::uint32_t> indices) {
    if (vertices.empty() || indices.size() < 3) return;
    // An incomplete last triangle is dropped: of 8 indices 6 are used.
    const std::size_t usable = indices.size() - indices.size() % 3;
    // One index out of range rejects the whole mesh. This is checked before PrimReserve, because
    // space once reserved has to be filled exactly.
    if (std::any_of(indices.begin(), indices.begin() + long(usable), [&](std::uint32_t i) { return i >= vertices.size(); }))
        return;
    list_->PrimReserve(int(usable), int(vertices.size()));
    const ImVec2 uv = list_->_Data->TexUvWhitePixel;
    // Read after PrimReserve, which may start a new vertex offset, and before PrimWriteVtx, which
    // advances the counter. The mesh's indices count from its own first vertex, so this base is
    // added to each.
    const auto base = static_cast<ImDrawIdx>(list_->_VtxCurrentIdx);
    for (const MeshVertex& v : vertices) list_->PrimWriteVtx(v.pos, uv, v.color.packed());
    for (std::size_t i = 0; i < usable; ++i) list_->PrimWriteIdx(static_cast<ImDrawIdx>(base + indices[i]));
}

void DrawListPainter::blurred_rect(const Rect& r, float radius, Color fill, float blur) {
    // Written as a negation so that a NaN blur also gives the plain rectangle.
    if (!(blur > 0.0f)) {
        rect_filled(r, radius, fill);
        return;
    }
    ImVector<ImVec2> inner, outer;
    rounded_outline(r, radius, 0.0f, inner);
    rounded_outline(r, radius, blur, outer);
    const int n = inner.Size;
    // The solid part is the rectangle itself; a fringe as wide as the blur
    // fades from the fill to nothing outside it.
    std::vector<MeshVertex> v;
    std::vector<std::uint32_t> idx;
    v.reserve(std::size_t(n) * 2);
    for (const ImVec2& p : inner) v.push_back({p, fill});
    for (const ImVec2& p : outer) v.push_back({p, kTransparent});
    // A fan from point 0 fills the inside, which works because the outline is convex: 36 points
    // give 34 triangles.
    for (int i = 1; i + 1 < n; ++i) idx.insert(idx.end(), {0u, std::uint32_t(i), std::uint32_t(i + 1)});
    for (int i = 0; i < n; ++i) {
        // The outer points follow the inner ones, hence the offset n. The modulo closes the ring:
        // for i = 35 of 36, a is 35, b is 0, c is 71 and d is 36.
        const std::uint32_t a = i, b = (i + 1) % n, c = n + i, d = n + (i + 1) % n;
        idx.insert(idx.end(), {a, c, d, a, d, b});
    }
    mesh(v, idx);
}

void DrawListPainter::icon(std::string_view id, const Rect& r, Color tint) {
    // Rasterised in pixels but drawn in points: 16 points at scale 1.5 use a 24 pixel texture.
    const float scale = content_scale();
    // Icons are tiny; a silly rectangle is clamped rather than rasterised huge.
    const int w = std::clamp(saturating_round<int>(r.width() * scale), 1, 1024);
    const int h = std::clamp(saturating_round<int>(r.height() * scale), 1, 1024);
    if (const TextureRef t = icon_texture(id, w, h)) list_->AddImage(t.id, r.min, r.max, {0, 0}, {1, 1}, tint.packed());
}

void DrawListPainter::text(ImVec2 pos, FontId font, Color color, std::string_view text) {
    if (text.empty()) return;
    // The end pointer is passed along, so the view needs no terminating zero.
    list_->AddText(kit_font(font), font.size, pos, color.packed(), text.data(), text.data() + text.size());
}

float DrawListPainter::text_width(std::string_view text, FontId font) {
    if (text.empty()) return 0.0f;
    return kit_font(font)->CalcTextSizeA(font.size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

// The new rectangle is intersected with the current one, so a nested clip can only narrow it. Each
// push needs its pop_clip.
void DrawListPainter::push_clip(const Rect& r) { list_->PushClipRect(r.min, r.max, true); }
void DrawListPainter::pop_clip() { list_->PopClipRect(); }

Rect DrawListPainter::clip_rect() const { return {list_->GetClipRectMin(), list_->GetClipRectMax()}; }

DrawListPainter window_painter() { return DrawListPainter(ImGui::GetWindowDrawList()); }

float corner_radius(float radius) {
    // Tested first because clamp would let NaN through. Otherwise 7.6 gives 8, -3 gives 0 and 300
    // gives 255.
    if (std::isnan(radius)) return 0.0f;
    return std::clamp(std::round(radius), 0.0f, 255.0f);
}

Rect paint_text(Painter& p, ImVec2 pos, Align2 align, FontId font, Color color, std::string_view text) {
    const float w = p.text_width(text, font);
    const float h = font.size;
    // With pos.x 100 and a width of 40, the box starts at 100 for left, 80 for centre and 60 for
    // right.
    float x = pos.x, y = pos.y;
    if (align.h == HAlign::Center) x -= w / 2;
    if (align.h == HAlign::Right) x -= w;
    if (align.v == VAlign::Center) y -= h / 2;
    if (align.v == VAlign::Bottom) y -= h;
    p.text({x, y}, font, color, text);
    const Rect box = Rect::from_size({x, y}, {w, h});
    if (ui_map_enabled()) ui_map_add_text(text, box, p.clip_rect());
    return box;
}

}  // namespace reelvane::ui
