/*
 * Loads a fontconfig configuration and looks up font files in it. A search lets fontconfig pick
 * its best match and then checks that face against the request, so a substitute turns into no
 * result.
 */
#include "platform/fontconfig.hpp"

#include <fontconfig/fontconfig.h>
#include <strings.h>

namespace reelvane::platform {

// Owns the fontconfig handle; null, as after a failed load, is allowed.
struct FontLibrary::Config {
    FcConfig* config = nullptr;
    ~Config() {
        if (config) FcConfigDestroy(config);
    }
};

namespace {

struct PatternFree {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternFree>;

// A face can carry several family names, and any of them may match, ignoring ASCII case. The sizes
// are compared first because strncasecmp looks at the given length only: "Inter" would otherwise
// match "Inter Tight".
bool has_family(FcPattern* p, std::string_view family) {
    FcChar8* value = nullptr;
    for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
        const std::string_view have(reinterpret_cast<const char*>(value));
        if (have.size() == family.size() && ::strncasecmp(have.data(), family.data(), family.size()) == 0) return true;
    }
    return false;
}

// Reads the first value of the property; a double is cut to its whole part, and a property that is
// absent or of another type gives the fallback.
int int_property(FcPattern* p, const char* name, int fallback) {
    int v = 0;
    if (FcPatternGetInteger(p, name, 0, &v) == FcResultMatch) return v;
    double d = 0;
    if (FcPatternGetDouble(p, name, 0, &d) == FcResultMatch) return static_cast<int>(d);
    return fallback;
}

}  // namespace

FontLibrary::FontLibrary(std::unique_ptr<Config> config) : config_(std::move(config)) {}
// Defaulted here and not in the header, because destroying the unique_ptr needs the complete
// Config. A moved-from library has no Config, so find must not be called on it.
FontLibrary::FontLibrary(FontLibrary&&) noexcept = default;
FontLibrary& FontLibrary::operator=(FontLibrary&&) noexcept = default;
FontLibrary::~FontLibrary() = default;

Result<FontLibrary> FontLibrary::load() {
    auto c = std::make_unique<Config>();
    c->config = FcInitLoadConfigAndFonts();
    if (!c->config) return std::unexpected(std::string("Schriften: fontconfig konnte nicht geladen werden"));
    return FontLibrary(std::move(c));
}

std::optional<FontFile> FontLibrary::find(std::string_view family, int weight) const {
    Pattern want(FcPatternCreate());
    if (!want) return std::nullopt;
    // A string_view need not end in a null character, which fontconfig expects.
    const std::string fam(family);
    FcPatternAddString(want.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(fam.c_str()));
    FcPatternAddInteger(want.get(), FC_WEIGHT, weight);
    FcPatternAddInteger(want.get(), FC_SLANT, FC_SLANT_ROMAN);
    FcPatternAddInteger(want.get(), FC_WIDTH, FC_WIDTH_NORMAL);
    // FcFontMatch expects both substitutions to have run on the pattern. They can add families to
    // it, which is why the checks below use the caller's family and weight.
    FcConfigSubstitute(config_->config, want.get(), FcMatchPattern);
    FcDefaultSubstitute(want.get());
    FcResult result = FcResultNoMatch;
    Pattern got(FcFontMatch(config_->config, want.get(), &result));
    if (!got || result != FcResultMatch) return std::nullopt;

    // fontconfig always answers with something; only the face asked for counts.
    if (!has_family(got.get(), family)) return std::nullopt;
    // The fallback -1 lies outside fontconfig's weights, so a face without a weight is refused; a
    // missing slant or width below counts as normal.
    if (int_property(got.get(), FC_WEIGHT, -1) != weight) return std::nullopt;
    if (int_property(got.get(), FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN) return std::nullopt;
    if (int_property(got.get(), FC_WIDTH, FC_WIDTH_NORMAL) != FC_WIDTH_NORMAL) return std::nullopt;
    // The atlas rasterises outlines only; a colour-bitmap face (CBDT emoji) would
    // give empty glyphs.
    FcBool outline = FcFalse;
    if (FcPatternGetBool(got.get(), FC_OUTLINE, 0, &outline) != FcResultMatch || !outline) return std::nullopt;

    FcChar8* file = nullptr;
    if (FcPatternGetString(got.get(), FC_FILE, 0, &file) != FcResultMatch || !file) return std::nullopt;
    // The file string belongs to the pattern; the path copies it before the pattern is freed.
    return FontFile{std::filesystem::path(reinterpret_cast<const char*>(file)), int_property(got.get(), FC_INDEX, 0)};
}

}  // namespace reelvane::platform
