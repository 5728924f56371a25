#pragma once
// The window's fonts: seven named faces found through fontconfig, mapped once
// per process, and five families built from them into the Dear ImGui atlas.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace reelvane::platform {
class FontLibrary;
}

namespace reelvane::ui {

enum class FontWeight : std::uint8_t { Regular = 0, Semi = 1, Bold = 2, Black = 3 };

// Regular is the proportional family; Semi, Bold and Black are the families
// "semi", "bold" and "black".
enum class FontFamily : std::uint8_t { Proportional = 0, Semi = 1, Bold = 2, Black = 3, Monospace = 4 };

struct FontId {
    float size = 13.0f;  // points
    FontFamily family = FontFamily::Proportional;
    bool operator==(const FontId&) const = default;
};

FontId font_id(float size, FontWeight weight);
inline FontId monospace_font(float size) { return {size, FontFamily::Monospace}; }

// One candidate of a font name: a family at a fontconfig weight.
struct FontCandidate {
    std::string_view family;
    int weight;
};

// A registered font: face index 0 of the mapped file (or the named instance
// fontconfig found), borrowed, never copied.
struct LoadedFont {
    std::string name;
    std::filesystem::path path;
    const std::byte* data = nullptr;
    std::size_t size = 0;
    int index = 0;
};

struct FontSet {
    std::vector<LoadedFont> fonts;
    const LoadedFont* find(std::string_view name) const;
    bool has(std::string_view name) const { return find(name) != nullptr; }
};

// Registers `name` with the first candidate that fontconfig has and that maps;
// false when none did (the name is then left out everywhere).
bool load_font_file(const platform::FontLibrary& library, FontSet& set, std::string_view name,
                    std::span<const FontCandidate> candidates);

// The seven names "r", "s", "b", "k", "sym", "emo", "m" with their candidates.
FontSet load_font_set(const platform::FontLibrary& library);

// The fonts of one family, in merge order: its own name when loaded, then
// "r" (unless it is "r"), then the loaded fallbacks ("sym", "emo").
std::vector<std::string> font_family_list(std::string_view own, bool own_loaded, bool r_loaded,
                                          std::span<const std::string> loaded_fallbacks);

// The font name behind each family ("r", "s", "b", "k", "m").
std::string_view family_font_name(FontFamily family);

// The point sizes baked per family; other sizes are drawn from the nearest.
std::span<const float> baked_sizes(FontFamily family);

// Code points the atlas holds: Latin-1, Latin Extended-A, General
// Punctuation, Arrows and the few symbols of the program's texts.
const ImWchar* kit_glyph_ranges();

// One baked font of the atlas.
struct BakedFont {
    FontFamily family;
    float size;  // points
    ImFont* font;
};

// Adds every family at every baked size (pixels = points * content scale)
// with the FreeType builder and builds the atlas. Mapped data stays owned by
// the process (FontDataOwnedByAtlas = false), so a later atlas can use it
// again. With no font at all the atlas gets Dear ImGui's built-in font for
// every family and one log line is written.
std::vector<BakedFont> build_font_atlas(ImFontAtlas& atlas, const FontSet& set, float content_scale);

// Atlas texels (255, 255, 255, a) become (a, a, a, a); colour texels are
// premultiplied alike. Call once after the build, before the upload.
void premultiply_font_atlas(ImFontAtlas& atlas);

// The baked font nearest to the size within the family; null when none.
ImFont* nearest_font(std::span<const BakedFont> fonts, FontId id);

}  // namespace reelvane::ui
