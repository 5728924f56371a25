/*
 * Finds the font files, maps them into memory and bakes them into a Dear ImGui atlas at a fixed
 * list of sizes. load_font_set collects the files under short names, build_font_atlas merges them
 * per family and size, and nearest_font later picks a baked font for a requested FontId.
 * premultiply_font_atlas belongs after the build and before the texture is uploaded. The mapped
 * files are shared by the whole process under a mutex, and a missing font leads to a substitute
 * instead of an error.
 */
#include "ui/kit/fonts.hpp"

#include <imgui_freetype.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

#include "base/log.hpp"
#include "platform/fontconfig.hpp"
#include "platform/mapped_file.hpp"

namespace reelvane::ui {
namespace {

using platform::kFontWeightBlack;
using platform::kFontWeightBold;
using platform::kFontWeightRegular;
using platform::kFontWeightSemiBold;

// MAPPED_FONTS: font file path -> its read-only view. Views are made once per
// path and never unmapped, so every window opened later borrows the same data.
struct MappedFonts {
    std::mutex mutex;
    std::map<std::string, platform::MappedView> views;
};
MappedFonts& MAPPED_FONTS() {
    static auto* fonts = new MappedFonts;  // never destroyed: atlases borrow the views
    return *fonts;
}

// Candidates are tried from left to right, and the first one that is found and can be mapped wins.
constexpr FontCandidate kRegular[] = {{"Inter", kFontWeightRegular}, {"DejaVu Sans", kFontWeightRegular}};
constexpr FontCandidate kSemi[] = {{"Inter", kFontWeightSemiBold}, {"Inter", kFontWeightRegular}};
constexpr FontCandidate kBold[] = {{"Inter", kFontWeightBold}, {"DejaVu Sans", kFontWeightBold}};
constexpr FontCandidate kBlack[] = {{"Inter", kFontWeightBlack}, {"Inter", kFontWeightBold}};
constexpr FontCandidate kSymbols[] = {{"DejaVu Sans", kFontWeightRegular}};
constexpr FontCandidate kEmoji[] = {{"Noto Color Emoji", kFontWeightRegular}};
constexpr FontCandidate kMono[] = {{"DejaVu Sans Mono", kFontWeightRegular}};

// Point sizes that get their own glyphs. Each size costs atlas space once per family; a size not
// listed is served by the nearest one.
constexpr float kProportionalSizes[] = {11, 11.5f, 12, 12.5f, 13, 13.5f};
constexpr float kSemiSizes[] = {11, 11.5f, 12, 12.5f, 13, 13.5f, 14};
constexpr float kBoldSizes[] = {10.5f, 11, 12, 12.5f, 13, 13.5f, 14, 15, 17, 18, 28};
constexpr float kBlackSizes[] = {10, 10.5f, 11, 13, 15, 16, 17, 18, 20, 22, 24, 30};
constexpr float kMonoSizes[] = {12, 13};

constexpr FontFamily kFamilies[] = {FontFamily::Proportional, FontFamily::Semi, FontFamily::Bold, FontFamily::Black,
                                    FontFamily::Monospace};

const char* family_label(FontFamily f) {
    switch (f) {
        case FontFamily::Proportional: return "regular";
        case FontFamily::Semi: return "semi";
        case FontFamily::Bold: return "bold";
        case FontFamily::Black: return "black";
        case FontFamily::Monospace: return "mono";
    }
    return "?";
}

// The last resort when no font was loaded or the atlas failed to build. It clears whatever was
// added before, then lists the one built-in font under each family, so nearest_font finds it for
// any size asked.
std::vector<BakedFont> default_font_only(ImFontAtlas& atlas, float scale) {
    atlas.Clear();
    ImFontConfig cfg;
    cfg.SizePixels = 13.0f * scale;
    ImFont* font = atlas.AddFontDefault(&cfg);
    font->Scale = 1.0f / scale;
    atlas.Build();
    std::vector<BakedFont> out;
    for (FontFamily f : kFamilies) out.push_back({f, 13.0f, font});
    return out;
}

}  // namespace

FontId font_id(float size, FontWeight weight) {
    switch (weight) {
        case FontWeight::Regular: return {size, FontFamily::Proportional};
        case FontWeight::Semi: return {size, FontFamily::Semi};
        case FontWeight::Bold: return {size, FontFamily::Bold};
        case FontWeight::Black: return {size, FontFamily::Black};
    }
    return {size, FontFamily::Proportional};
}

const LoadedFont* FontSet::find(std::string_view name) const {
    for (const auto& f : fonts)
        if (f.name == name) return &f;
    return nullptr;
}

// Appends at most one font to the set, under the given name. A candidate that is not installed,
// cannot be mapped or is too large gives way to the next; false means the set is unchanged.
bool load_font_file(const platform::FontLibrary& library, FontSet& set, std::string_view name,
                    std::span<const FontCandidate> candidates) {
    for (const FontCandidate& c : candidates) {
        const auto file = library.find(c.family, c.weight);
        if (!file) continue;
        auto& mapped = MAPPED_FONTS();
        // Held across lookup, mapping and insertion, so two threads loading the same path cannot
        // both map it.
        std::lock_guard lock(mapped.mutex);
        const std::string key = file->path.string();
        auto it = mapped.views.find(key);
        if (it == mapped.views.end()) {
            auto view = platform::map_file_for_process(file->path);
            if (!view) continue;
            it = mapped.views.emplace(key, *view).first;
        }
        if (it->second.size > std::size_t(INT_MAX)) continue;  // the atlas counts bytes in an int
        set.fonts.push_back({std::string(name), file->path, it->second.data, it->second.size, file->index});
        return true;
    }
    return false;
}

// Results are ignored on purpose of the fallback lists: a name that did not load is simply absent
// from the set. The names must match those in family_font_name and the fallback names in
// build_font_atlas.
FontSet load_font_set(const platform::FontLibrary& library) {
    FontSet set;
    load_font_file(library, set, "r", kRegular);
    load_font_file(library, set, "s", kSemi);
    load_font_file(library, set, "b", kBold);
    load_font_file(library, set, "k", kBlack);
    load_font_file(library, set, "sym", kSymbols);
    load_font_file(library, set, "emo", kEmoji);
    load_font_file(library, set, "m", kMono);
    return set;
}

// Order decides which font supplies a glyph. With everything loaded, "s" gives s, r, sym, emo; if
// "s" is missing, "r" moves to the front. For "r" itself the second test avoids listing it twice.
std::vector<std::string> font_family_list(std::string_view own, bool own_loaded, bool r_loaded,
                                          std::span<const std::string> loaded_fallbacks) {
    std::vector<std::string> list;
    if (own_loaded) list.emplace_back(own);
    if (r_loaded && own != "r") list.emplace_back("r");
    for (const auto& f : loaded_fallbacks) list.push_back(f);
    return list;
}

std::string_view family_font_name(FontFamily family) {
    switch (family) {
        case FontFamily::Proportional: return "r";
        case FontFamily::Semi: return "s";
        case FontFamily::Bold: return "b";
        case FontFamily::Black: return "k";
        case FontFamily::Monospace: return "m";
    }
    return "r";
}

std::span<const float> baked_sizes(FontFamily family) {
    switch (family) {
        case FontFamily::Proportional: return kProportionalSizes;
        case FontFamily::Semi: return kSemiSizes;
        case FontFamily::Bold: return kBoldSizes;
        case FontFamily::Black: return kBlackSizes;
        case FontFamily::Monospace: return kMonoSizes;
    }
    return kProportionalSizes;
}

const ImWchar* kit_glyph_ranges() {
    // Static because the atlas keeps only the pointer and reads the ranges when it is built. The
    // pairs are inclusive and the single zero ends the list.
    static const ImWchar ranges[] = {
        0x0020, 0x00FF,  // Basic Latin, Latin-1 Supplement
        0x0100, 0x017F,  // Latin Extended-A
        0x2000, 0x206F,  // General Punctuation: – „ “ … •
        0x2190, 0x21FF,  // Arrows: → ↑ ↓
        0x25CF, 0x25CF,  // ●
        0x2605, 0x2605,  // ★
        0x266A, 0x266A,  // ♪
        0x2713, 0x2713,  // ✓
        0xFFFD, 0xFFFD,  // shown for broken UTF-8
        0,
    };
    return ranges;
}

std::vector<BakedFont> build_font_atlas(ImFontAtlas& atlas, const FontSet& set, float content_scale) {
    // NaN, infinity, zero and negative values become 1, since the scale is both a factor for the
    // pixel size and a divisor below.
    const float scale = (std::isfinite(content_scale) && content_scale > 0.0f) ? content_scale : 1.0f;
    atlas.Clear();
    // The builder and its flags have to be set before Build, which is where they are used.
    atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;

    std::vector<std::string> fallbacks;
    for (const char* name : {"sym", "emo"})
        if (set.has(name)) fallbacks.emplace_back(name);

    std::vector<BakedFont> baked;
    for (FontFamily family : kFamilies) {
        const std::string_view own = family_font_name(family);
        const auto list = font_family_list(own, set.has(own), set.has("r"), fallbacks);
        // Without any source the family gets no fonts, and nearest_font returns null for it.
        if (list.empty()) continue;
        for (float size : baked_sizes(family)) {
            ImFont* font = nullptr;
            for (std::size_t i = 0; i < list.size(); ++i) {
                const LoadedFont* src = set.find(list[i]);
                ImFontConfig cfg;
                cfg.FontData = const_cast<std::byte*>(src->data);  // read only: FreeType never writes
                // The cast cannot overflow because load_font_file skips files above INT_MAX bytes.
                cfg.FontDataSize = static_cast<int>(src->size);
                cfg.FontDataOwnedByAtlas = false;  // the process owns the mapping
                cfg.FontNo = src->index;
                cfg.SizePixels = size * scale;
                // The first source creates the font and the later ones merge into it, filling only
                // the glyphs still missing. This is why the sources of one size must be added back
                // to back.
                cfg.MergeMode = i > 0;
                cfg.GlyphRanges = kit_glyph_ranges();
                std::snprintf(cfg.Name, sizeof cfg.Name, "%s %g (%s)", family_label(family), size, list[i].c_str());
                ImFont* added = atlas.AddFont(&cfg);
                if (i == 0) font = added;
            }
            // Glyphs are rasterised in pixels but laid out in points: size 13 at a content scale
            // of 2 is baked at 26 pixels and drawn at half that, which keeps it sharp.
            font->Scale = 1.0f / scale;
            baked.push_back({family, size, font});
        }
    }
    // Happens only when none of the named fonts was loaded, as a single one is enough to give some
    // family a list.
    if (baked.empty()) {
        log_line("Keine Schrift gefunden – eingebaute Ersatzschrift wird verwendet");
        return default_font_only(atlas, scale);
    }
    if (!atlas.Build()) {
        log_line("Schriften konnten nicht aufgebaut werden – eingebaute Ersatzschrift wird verwendet");
        return default_font_only(atlas, scale);
    }
    return baked;
}

void premultiply_font_atlas(ImFontAtlas& atlas) {
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    // Returns the atlas's own buffer, so the loop below changes the pixels that are uploaded
    // later. A second call on the same pixels would darken the glyph edges.
    atlas.GetTexDataAsRGBA32(&px, &w, &h);
    if (!px) return;
    const std::size_t n = std::size_t(w) * std::size_t(h) * 4;
    for (std::size_t i = 0; i < n; i += 4) {
        const unsigned a = px[i + 3];
        if (a == 255) continue;
        // Adding 127 rounds to the nearest value: 200 at alpha 100 is 20127 / 255 = 78. Alpha
        // stays untouched, and opaque pixels were skipped because they would not change.
        for (int c = 0; c < 3; ++c) px[i + c] = static_cast<unsigned char>((px[i + c] * a + 127) / 255);
    }
}

ImFont* nearest_font(std::span<const BakedFont> fonts, FontId id) {
    ImFont* best = nullptr;
    float best_gap = 0;
    for (const auto& f : fonts) {
        if (f.family != id.family) continue;
        const float gap = std::fabs(f.size - id.size);
        // The strict comparison keeps the earlier font on a tie. Sizes are baked in ascending
        // order, so bold 16, equally far from 15 and 17, gets 15.
        if (!best || gap < best_gap) {
            best = f.font;
            best_gap = gap;
        }
    }
    return best;
}

}  // namespace reelvane::ui
