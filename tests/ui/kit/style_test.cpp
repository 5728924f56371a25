/*
 * Pins the exact output of the kit's style helpers and of the orders used for game and clip lists.
 * Pure functions are compared with literal results. Painting helpers draw into a RecordingPainter,
 * whose recorded shapes are then inspected, while the headless tests run real ImGui frames and
 * search the vertices of the window "page". Colours are expected premultiplied throughout. The
 * order tests sort small lists with the comparator under test and compare the resulting ids or
 * indices.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/headless_ui.hpp"
#include "support/recording_painter.hpp"
#include "ui/kit/style.hpp"

namespace reelvane::ui {
namespace {

using test::Drawn;
using test::RecordingPainter;

TEST(PlaceInCorner, PutsTheBoxInTheCodedCorner) {
    // The box is 200 x 50, so "bc" is centred at x 500, giving 400 to 600, and its top is 400 - 10
    // - 50 = 340.
    const Rect area{{0, 0}, {1000, 400}};  // margin 10 on both axes
    const struct { std::string_view code; Rect want; } kCases[] = {
        {"bc", {{400, 340}, {600, 390}}}, {"tl", {{10, 10}, {210, 60}}},   {"tc", {{400, 10}, {600, 60}}},
        {"tr", {{790, 10}, {990, 60}}},   {"bl", {{10, 340}, {210, 390}}}, {"br", {{790, 340}, {990, 390}}},
        {"t", {{790, 10}, {990, 60}}},    // one letter: the right edge
        {"", {{790, 340}, {990, 390}}},   // empty: bottom right
        {"xl", {{10, 340}, {210, 390}}},  // a first letter other than t: bottom
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(place_in_corner(area, c.code, 200, 50), c.want);
    }
}

// Widths count characters, not bytes. At 38 points seven characters fit: six of the text plus the
// ellipsis. The sixth is the space, which is dropped, leaving "Hello…". The ellipsis is returned
// even when it is wider than the limit, so the result may be 5 points wide where 4 were allowed.
TEST(ElideText, KeepsWhatFitsWithTheEllipsis) {
    RecordingPainter p;  // 5 points per character at size 10
    const FontId font = font_id(10, FontWeight::Regular);
    const struct { const char* name; std::string_view text; float max; std::string_view want; } kCases[] = {
        {"fits unchanged", "Hello World", 55, "Hello World"},
        {"space before the ellipsis is dropped", "Hello World", 38, "Hello…"},
        {"as many characters as fit", "Hello World", 45, "Hello Wo…"},
        {"too narrow even for the ellipsis", "Hello World", 4, "…"},
        {"room for the ellipsis alone", "Hello World", 5, "…"},
        {"whole characters only", "Grüße aus Köln", 25, "Grüß…"},
        {"Unicode white space is dropped too", "ab\u3000cd", 15, "ab…"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(elide_text(p, c.text, font, c.max), c.want);
    }
}

TEST(QualityLabel, NamesTheThreeLevels) {
    EXPECT_EQ(quality_label(20), "Klein");
    EXPECT_EQ(quality_label(17), "Hoch");
    EXPECT_EQ(quality_label(15), "Verlustfrei");
    // A number without a name of its own is shown as it is, negative ones included.
    EXPECT_EQ(quality_label(18), "Stufe 18");
    EXPECT_EQ(quality_label(-3), "Stufe -3");
}

// The last part changes its noun with the count: "1 Tonspur", but "3 Tonspuren".
TEST(ProfileSummaryText, JoinsTheThreeChoices) {
    EXPECT_EQ(profile_summary_text(60, false, false), "60 FPS · Monitor · 1 Tonspur");
    EXPECT_EQ(profile_summary_text(144, true, true), "144 FPS · Nur Spiel · 3 Tonspuren");
}

TEST(PaintShadow, DrawsOnlyDarkColours) {
    RecordingPainter p;
    const Rect r{{10, 10}, {110, 60}};
    // The red channel is far above the dark limit, so nothing at all is recorded, not even a
    // transparent shape.
    paint_shadow(p, r, 8.4f, color_alpha(rgb(0xff, 0x3d, 0x5a), 0.8f), 12);
    EXPECT_TRUE(p.shapes.empty());
    // Alpha 0.4 becomes 0.4 * 255 = 102, black stays 0 in each channel, and the radius 8.4 is
    // rounded to 8. The blur width passes through unchanged.
    paint_shadow(p, r, 8.4f, color_alpha(kBlack, 0.4f), 12);
    ASSERT_EQ(p.shapes.size(), 1u);
    EXPECT_EQ(p.shapes[0].kind, Drawn::BlurredRect);
    EXPECT_EQ(p.shapes[0].color, premultiplied(0, 0, 0, 102));
    EXPECT_EQ(p.shapes[0].radius, 8.0f);
    EXPECT_EQ(p.shapes[0].width, 12.0f);
    // A channel of exactly 40 still counts as dark.
    p.clear();
    paint_shadow(p, r, 0, premultiplied(40, 0, 0, 200), 4);
    EXPECT_EQ(p.shapes.size(), 1u);
}

TEST(CornerRadius, IsRoundedAndClampedTo255) {
    EXPECT_EQ(corner_radius(7.5f), 8.0f);
    EXPECT_EQ(corner_radius(-3.0f), 0.0f);
    EXPECT_EQ(corner_radius(900.0f), 255.0f);
    // NaN fails every ordered comparison, so a clamp built on comparisons alone could let it
    // through. The expected result is a square corner.
    EXPECT_EQ(corner_radius(std::nanf("")), 0.0f);
}

TEST(ThumbnailCover, CropsTheTextureToFillTheRect) {
    // The coordinates come from float divisions, so they are compared with a small tolerance
    // instead of exactly.
    const auto near = [](ImVec2 a, ImVec2 b) { return std::abs(a.x - b.x) < 1e-5 && std::abs(a.y - b.y) < 1e-5; };
    // A 16:9 picture in a square: the middle 9/16 of its width.
    UvRange uv = cover_uv({{0, 0}, {100, 100}}, 1600, 900);
    // The visible share of the width is 900 / 1600 = 0.5625, so u runs from 0.21875 to 0.78125
    // while v covers the full height.
    EXPECT_TRUE(near(uv.uv0, {(1 - 0.5625f) / 2, 0}) && near(uv.uv1, {(1 + 0.5625f) / 2, 1}));
    // A square picture in a wide rect: the middle band of its height.
    uv = cover_uv({{0, 0}, {200, 100}}, 64, 64);
    // The rect is twice as wide as it is high, so half of the picture's height shows: 0.25 to
    // 0.75.
    EXPECT_TRUE(near(uv.uv0, {0, 0.25f}) && near(uv.uv1, {1, 0.75f}));
    // Degenerate sizes show the whole texture.
    uv = cover_uv({{0, 0}, {100, 0}}, 64, 64);
    // A rect without height has no usable aspect ratio, so the crop is skipped.
    EXPECT_TRUE(near(uv.uv0, {0, 0}) && near(uv.uv1, {1, 1}));

    RecordingPainter p;
    // A missing texture and a default-made one are treated alike: neither leaves a shape behind.
    paint_thumbnail_cover(p, {{0, 0}, {100, 100}}, std::nullopt, 12);
    paint_thumbnail_cover(p, {{0, 0}, {100, 100}}, TextureRef{}, 12);
    EXPECT_TRUE(p.shapes.empty());
    // The id is only recorded, so 7 need not name a real texture. White as the tint leaves the
    // picture's own colours unchanged.
    paint_thumbnail_cover(p, {{0, 0}, {100, 100}}, TextureRef{reinterpret_cast<ImTextureID>(7), 1600, 900}, 12.4f);
    ASSERT_EQ(p.shapes.size(), 1u);
    EXPECT_EQ(p.shapes[0].color, kWhite);
    EXPECT_EQ(p.shapes[0].radius, 12.0f);
}

// One matching vertex is enough. The check says nothing about where the colour is or how much of
// it was drawn.
bool has_vertex_colour(const ImDrawList* list, Color c) {
    for (const ImDrawVert& v : list->VtxBuffer)
        if (v.col == c.packed()) return true;
    return false;
}

TEST(HeadlessKit, CardVerticesCarryTheSurfaceAndBorderColours) {
    test::HeadlessUi ui;
    ui.frame([] {
        // The painter is made inside the frame, while a window is current.
        DrawListPainter p = window_painter();
        paint_card(p, {{20, 20}, {220, 120}}, 16);
    });
    const ImDrawList* list = ui.window_draw_list("page");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(has_vertex_colour(list, rgb(0x18, 0x18, 0x1b)));
    // The channels are larger than the alpha: white scaled by 17/255 in linear light and encoded
    // as sRGB again is about 73, where plain byte scaling would give 17.
    EXPECT_TRUE(has_vertex_colour(list, premultiplied(73, 73, 73, 17)));
}

TEST(HeadlessKit, DisabledScopeFadesAllFourChannelsAndBlocksInput) {
    test::HeadlessUi ui;
    bool clicked = false;
    auto draw = [&] {
        DrawListPainter p = window_painter();
        // The scope lasts to the end of the lambda, so it covers both the rect and the widget,
        // although the painter was made before it.
        DisabledScope off;
        p.rect_filled({{300, 300}, {340, 340}}, 0, rgb(200, 100, 50));
        // The widget sits under the click at (30, 30). The |= keeps a click reported in an earlier
        // frame from being overwritten by a later one.
        clicked |= allocate({100, 40}, id_from_bytes("b"), Sense::Click).clicked;
    };
    ui.click({30, 30}, draw);
    EXPECT_FALSE(clicked);
    const ImDrawList* list = ui.window_draw_list("page");
    // Half strength on premultiplied colour halves every channel: 200, 100, 50, 255 becomes 100,
    // 50, 25, 128.
    EXPECT_TRUE(has_vertex_colour(list, premultiplied(100, 50, 25, 128)));
    EXPECT_FALSE(has_vertex_colour(list, rgb(200, 100, 50)));
    // ImGui's own alpha dimming stays off: it would scale alpha alone.
    EXPECT_EQ(ImGui::GetStyle().Alpha, 1.0f);
}

TEST(HeadlessKit, HintTextFieldIsExactly300By36) {
    test::HeadlessUi ui;
    std::string buffer;
    Response r;
    ui.frame([&] { r = hint_text_field(buffer, "https://mein-server.de", false); });
    EXPECT_FLOAT_EQ(r.rect.width(), 300);
    EXPECT_FLOAT_EQ(r.rect.height(), 36);
}

TEST(PremultiplyStyleColors, StoresStyleColoursPremultipliedWithAlphaOne) {
    ImGuiStyle style;
    // This alpha is discarded, not folded into the colours: the text below still comes out at 17,
    // not at 0.7 * 17.
    style.Alpha = 0.7f;
    style.Colors[ImGuiCol_Text] = ImVec4(1, 1, 1, 17 / 255.0f);
    style.Colors[ImGuiCol_WindowBg] = ImVec4(0x18 / 255.0f, 0x18 / 255.0f, 0x1b / 255.0f, 1);
    premultiply_style_colors(style);
    // Comparing packed bytes hides the tiny float differences left by the conversion.
    const auto bytes = [](ImVec4 v) { return ImGui::ColorConvertFloat4ToU32(v); };
    EXPECT_EQ(bytes(style.Colors[ImGuiCol_Text]), white_veil(17).packed());
    EXPECT_EQ(bytes(style.Colors[ImGuiCol_WindowBg]), rgb(0x18, 0x18, 0x1b).packed());
    EXPECT_EQ(style.Alpha, 1.0f);
    // ImGui applies both alphas to the alpha channel alone, which would break premultiplied
    // colours, so both must end at 1.
    EXPECT_EQ(style.DisabledAlpha, 1.0f);
}

}  // namespace
}  // namespace reelvane::ui

namespace reelvane::ui {
namespace {

// Only id and name differ between test games. The other fields are equal, so they cannot decide an
// order.
GameInfo game(std::string id, std::string name) { return {std::move(id), std::move(name), "", "#7c5cff", "#7c5cff"}; }

std::vector<std::string> ids_of(const std::vector<GameInfo>& games) {
    std::vector<std::string> out;
    for (const auto& g : games) out.push_back(g.id);
    return out;
}

TEST(GameOrders, ProfilePageListsTheDetectedGameThenTheListedOnesThenTheRest) {
    const std::vector<GameInfo> games{game("zelda", "Zelda"),         game("mc", "Minecraft"),  game("cs2", "Counter-Strike 2"),
                                      game("val", "VALORANT"),        game("apex", "Apex Legends"), game("oko", "Ökosim"),
                                      game("adv", "adventure"),       game("apex2", "apex legends")};
    const std::vector<std::string> installed{"val", "mc"};
    auto sorted = games;
    // The sort must be stable: the comparator sees "Apex Legends" and "apex legends" as equal. The
    // two installed games are ordered by name, so "mc" comes before "val" although the list has
    // them the other way round.
    std::ranges::stable_sort(sorted, games_order_profiles("cs2", installed));
    // Lower-case names, compared as UTF-8: "ö" comes after "z"; equal names keep their order.
    EXPECT_EQ(ids_of(sorted), (std::vector<std::string>{"cs2", "mc", "val", "adv", "apex", "apex2", "zelda", "oko"}));

    sorted = games;
    // Without a detected game and a list, the name alone decides. The temporary {} lives to the
    // end of this statement, which covers the whole sort.
    std::ranges::stable_sort(sorted, games_order_profiles(std::nullopt, {}));
    EXPECT_EQ(ids_of(sorted), (std::vector<std::string>{"adv", "apex", "apex2", "cs2", "mc", "val", "zelda", "oko"}));
}

TEST(GameOrders, HomeGridPutsTheCurrentGameFirstThenMoreClips) {
    std::vector<std::pair<GameInfo, std::uint32_t>> grid{
        {game("cs2", "Counter-Strike 2"), 5}, {game("val", "VALORANT"), 1}, {game("apex", "Apex Legends"), 5},
        {game("zelda", "Zelda"), 9},          {game("none", "nichts"), 0}};
    // "val" leads with a single clip because it is current. Then the count decides, and the tie at
    // 5 is settled by name, which puts "apex" before "cs2".
    std::ranges::stable_sort(grid, games_order_home("val"));
    std::vector<std::string> order;
    for (const auto& [g, n] : grid) order.push_back(g.id);
    EXPECT_EQ(order, (std::vector<std::string>{"val", "zelda", "apex", "cs2", "none"}));

    // The grid is still in the order of the first sort, so "val" has to move down from the front
    // to its place by count.
    std::ranges::stable_sort(grid, games_order_home(std::nullopt));
    order.clear();
    for (const auto& [g, n] : grid) order.push_back(g.id);
    EXPECT_EQ(order, (std::vector<std::string>{"zelda", "apex", "cs2", "val", "none"}));
}

TEST(GameOrders, ClipsByGameAreNewestFirstWithinAGame) {
    std::vector<ClipInfo> clips(5);
    const std::pair<const char*, std::uint64_t> data[] = {{"Minecraft", 10}, {"apex", 5}, {"minecraft", 20}, {"Apex", 7}, {"Ärger", 1}};
    for (std::size_t i = 0; i < clips.size(); ++i) {
        clips[i].game = data[i].first;
        clips[i].created = data[i].second;
    }
    // Indices are sorted, not the clips, so the comparator looks each one up in clips, which must
    // stay unchanged during the sort.
    std::vector<std::size_t> order{0, 1, 2, 3, 4};
    std::ranges::stable_sort(order, clip_order_by_game(clips));
    // Game names ignore case: "Apex" (7) and "apex" (5) form one group, then "minecraft" (20) and
    // "Minecraft" (10). "Ärger" comes last because its first UTF-8 byte is above "z".
    EXPECT_EQ(order, (std::vector<std::size_t>{3, 1, 2, 0, 4}));
}

}  // namespace
}  // namespace reelvane::ui
