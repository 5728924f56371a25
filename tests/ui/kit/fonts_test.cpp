/*
 * Checks which font files are chosen, that their data is shared, and what the finished ImGui atlas
 * holds. Some tests steer fontconfig through an environment variable, which has to be set before
 * the font library is loaded or a headless window is built. File lookup is tested on the font set
 * directly; glyphs, sizes and texels are tested through a window whose ImGui context must still be
 * alive. The mapped font data outlives a single window, so tests also compare pointers and count
 * mappings in the process.
 */
#include <gtest/gtest.h>

#include <imgui.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "platform/fontconfig.hpp"
#include "support/headless_ui.hpp"
#include "support/recording_painter.hpp"
#include "support/temp_dir.hpp"
#include "ui/kit/fonts.hpp"
#include "ui/kit/kit.hpp"

namespace reelvane::ui {
namespace {

namespace fs = std::filesystem;

// The folder must exist on the test machine; the expected paths below are built from it.
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu";

// A fontconfig configuration of our own that knows only the given folder.
class PrivateFontConfig {
public:
    // The cache folder lies beside the configuration, so scanning the fonts does not write into
    // the user's own fontconfig cache.
    explicit PrivateFontConfig(const fs::path& fonts) {
        fs::create_directories(dir_ / "cache");
        test::write_text(dir_ / "fonts.conf", "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                              "<fontconfig><dir>" + fonts.string() + "</dir><cachedir>" +
                                                  (dir_ / "cache").string() + "</cachedir></fontconfig>\n");
        // Copied into a string before setenv runs, since the pointer from getenv may become
        // invalid when the variable changes.
        if (const char* old = ::getenv("FONTCONFIG_FILE")) old_ = old;
        ::setenv("FONTCONFIG_FILE", (dir_ / "fonts.conf").c_str(), 1);
    }
    // The body runs before dir_ is destroyed, so the variable stops naming fonts.conf before the
    // folder's owner goes.
    ~PrivateFontConfig() {
        if (old_)
            ::setenv("FONTCONFIG_FILE", old_->c_str(), 1);
        else
            ::unsetenv("FONTCONFIG_FILE");
    }

private:
    // Initialised before the constructor body, which already writes into it.
    test::TempDir dir_{"reelvane-fonts"};
    // Empty means the variable was not set at all, which differs from being set to an empty text
    // and is restored by unsetting it.
    std::optional<std::string> old_;
};

// Counts the lines of the process's memory map that end in this path. Matching from the blank on
// keeps a longer path with the same ending from counting. A file mapped twice, or in pieces, gives
// several lines.
int mappings_of(const fs::path& file) {
    std::ifstream maps("/proc/self/maps");
    // The path after the blank that ends the fields (built by appending:
    // g++ 12 misreads a prepend's bounds under the sanitizers at -O3).
    std::string suffix(1, ' ');
    suffix += file.string();
    int n = 0;
    for (std::string line; std::getline(maps, line);)
        if (line.ends_with(suffix)) ++n;
    return n;
}

// The two flags say whether the family's own font and the regular font exist. The regular font
// stands in second place or, if the own font is missing, in first; asking for "r" itself does not
// list it twice.
TEST(FontFamilyList, OwnFontThenRegularThenFallbacks) {
    const std::vector<std::string> both{"sym", "emo"};
    const std::vector<std::string> none;
    using L = std::vector<std::string>;
    EXPECT_EQ(font_family_list("s", true, true, both), (L{"s", "r", "sym", "emo"}));
    EXPECT_EQ(font_family_list("r", true, true, both), (L{"r", "sym", "emo"}));
    EXPECT_EQ(font_family_list("s", false, true, both), (L{"r", "sym", "emo"}));
    EXPECT_EQ(font_family_list("k", true, false, none), (L{"k"}));
    EXPECT_EQ(font_family_list("m", false, false, none), L{});
}

TEST(FontFiles, OnlyExactFamilyAndWeightCount) {
    // Must come before load(), and stays in scope to the end so that the later load_font_set calls
    // see the same fonts.
    PrivateFontConfig only_dejavu(kDejaVu);
    auto library = platform::FontLibrary::load();
    ASSERT_TRUE(library) << library.error();

    const FontSet set = load_font_set(*library);
    ASSERT_TRUE(set.has("r"));
    EXPECT_EQ(set.find("r")->path, fs::path(kDejaVu) / "DejaVuSans.ttf");
    EXPECT_FALSE(set.has("s"));  // Inter is not there, and DejaVu is no stand-in for it
    EXPECT_FALSE(set.has("k"));
    EXPECT_FALSE(set.has("emo"));
    // DejaVu Sans has a real bold face, so "b" is found, while semi-bold and black have no file of
    // that weight and stay empty.
    EXPECT_EQ(set.find("b")->path, fs::path(kDejaVu) / "DejaVuSans-Bold.ttf");
    EXPECT_EQ(set.find("sym")->path, fs::path(kDejaVu) / "DejaVuSans.ttf");
    EXPECT_EQ(set.find("m")->path, fs::path(kDejaVu) / "DejaVuSansMono.ttf");

    // Each file is mapped once per process, whoever asks for it again.
    const fs::path sans = fs::path(kDejaVu) / "DejaVuSans.ttf";
    EXPECT_EQ(mappings_of(sans), 1);
    // Two names that resolve to one file share the same bytes, hence the single mapping counted
    // above.
    EXPECT_EQ(set.find("r")->data, set.find("sym")->data);
    // A second set made while the first is alive must return the same pointer, not an equal copy.
    const FontSet again = load_font_set(*library);
    EXPECT_EQ(mappings_of(sans), 1);
    EXPECT_EQ(again.find("r")->data, set.find("r")->data);
}

TEST(FontFiles, SystemFontsGiveInterAndSkipTheBitmapEmojiFace) {
    auto library = platform::FontLibrary::load();
    ASSERT_TRUE(library) << library.error();
    const FontSet set = load_font_set(*library);
    const fs::path inter = "/usr/share/fonts/opentype/inter";
    // Ends the test with the likely cause before the entries below are dereferenced.
    ASSERT_TRUE(set.has("r")) << "fonts-inter is missing";
    EXPECT_EQ(set.find("r")->path, inter / "Inter-Regular.otf");
    EXPECT_EQ(set.find("s")->path, inter / "Inter-SemiBold.otf");
    EXPECT_EQ(set.find("b")->path, inter / "Inter-Bold.otf");
    EXPECT_EQ(set.find("k")->path, inter / "Inter-Black.otf");
    // Noto Color Emoji holds colour bitmaps only, which the atlas builder cannot scale.
    EXPECT_FALSE(set.has("emo"));
}

TEST(FontAtlas, EveryFamilyHoldsTheProgramsCharacters) {
    test::HeadlessUi ui;
    const std::u16string wanted = u"Aäöüß–…„“→↑↓·×•●★✓♪";
    for (FontFamily f : {FontFamily::Proportional, FontFamily::Semi, FontFamily::Bold, FontFamily::Black,
                         FontFamily::Monospace}) {
        SCOPED_TRACE(int(f));
        ImFont* font = kit_font({13, f});
        for (char16_t c : wanted) {
            // The NoFallback lookup returns null for a missing character; FindGlyph would hand
            // back the replacement glyph and hide the gap.
            const ImFontGlyph* g = font->FindGlyphNoFallback(ImWchar(c));
            ASSERT_NE(g, nullptr) << "U+" << std::hex << int(c);
            // A glyph can exist and still have nothing to draw, which this flag tells apart.
            EXPECT_TRUE(g->Visible) << "U+" << std::hex << int(c);
        }
    }
    // Sizes that are not baked come from the nearest baked one.
    EXPECT_EQ(kit_font(font_id(7.5f, FontWeight::Black)), kit_font(font_id(10, FontWeight::Black)));
    // 12.4 is not a baked size and 12.5 is the nearest one, so both requests give the same font
    // object.
    EXPECT_EQ(kit_font(font_id(12.4f, FontWeight::Semi)), kit_font(font_id(12.5f, FontWeight::Semi)));
    EXPECT_EQ(ImGui::GetIO().FontDefault, kit_font(font_id(13.5f, FontWeight::Regular)));
}

TEST(FontAtlas, TexelsArePremultiplied) {
    test::HeadlessUi ui;
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    // ImGui keeps this RGBA buffer once it is built and returns it again, so the pixels read here
    // are the ones the kit converted in place.
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    ASSERT_NE(px, nullptr);
    long partial = 0;
    // Widened to long before multiplying, so the byte count is not computed in int.
    for (long i = 0; i < long(w) * h * 4; i += 4) {
        ASSERT_EQ(px[i], px[i + 3]);  // (255, 255, 255, a) became (a, a, a, a)
        ASSERT_EQ(px[i + 1], px[i + 3]);
        ASSERT_EQ(px[i + 2], px[i + 3]);
        // Opaque texels look the same in both forms; partly covered ones tell premultiplied from
        // straight white.
        if (px[i + 3] > 0 && px[i + 3] < 255) ++partial;
    }
    EXPECT_GT(partial, 1000);  // anti-aliased glyph edges are there to check
}

TEST(FontAtlas, ContentScaleSharpensGlyphsButKeepsPoints) {
    float w1 = 0, w2 = 0;
    {
        // Each window has its own block, so the first is gone before the one with the other scale
        // is built.
        test::HeadlessUi ui({1280, 800}, 1.0f);
        DrawListPainter p(nullptr);
        w1 = p.text_width("Clip speichern", font_id(13, FontWeight::Semi));
    }
    {
        test::HeadlessUi ui({1280, 800}, 2.0f);
        ImFont* f = kit_font(font_id(13, FontWeight::Semi));
        // 13 points at scale 2 are baked at 26 pixels, and the font scale 0.5 brings them back to
        // 13 points in layout.
        EXPECT_FLOAT_EQ(f->FontSize, 26);
        EXPECT_FLOAT_EQ(f->Scale, 0.5f);
        DrawListPainter p(nullptr);
        w2 = p.text_width("Clip speichern", font_id(13, FontWeight::Semi));
    }
    // Without this lower bound two widths of 0 would pass the comparison below.
    EXPECT_GT(w1, 60);
    EXPECT_NEAR(w2, w1, w1 * 0.03);
}

TEST(FontAtlas, ASecondWindowReusesTheMappedFonts) {
    // The atlas of the first window must not free the mapped files: the
    // second window's atlas is built from the same views.
    for (int window = 0; window < 2; ++window) {
        SCOPED_TRACE(window);
        // An ImGui atlas frees its font data when it is marked as the owner; if that happened
        // here, the second round would read unmapped or freed memory.
        test::HeadlessUi ui;
        ui.frame([] {
            DrawListPainter p = window_painter();
            p.text({10, 10}, font_id(13, FontWeight::Bold), kWhite, "Reelvane");
        });
        // Eight letters with four vertices each make 32, so the text must have been drawn in full.
        EXPECT_GT(ui.window_draw_list("page")->VtxBuffer.Size, 4 * 8 - 1);
    }
}

TEST(FontAtlas, WithoutAnyFontTheBuiltInFontServesEveryFamily) {
    // Declared before the font configuration and therefore destroyed after it: the environment is
    // restored while this folder still exists.
    test::TempDir home("reelvane-home");
    fs::create_directories(home / "fonts-empty");
    PrivateFontConfig nothing(home / "fonts-empty");
    ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    {
        test::HeadlessUi ui;
        ImFont* f = kit_font(font_id(28, FontWeight::Bold));
        EXPECT_EQ(f, kit_font(font_id(12, FontWeight::Regular)));
        // One font object for all sizes and weights, so the 28-point bold request and the 12-point
        // regular one give the same pointer.
        EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 1);
        ui.frame([] {
            DrawListPainter p = window_painter();
            p.text({10, 10}, font_id(13, FontWeight::Semi), kWhite, "Ersatz");
        });
    }
    ::unsetenv("XDG_DATA_HOME");
    // Read after the window's block has ended; the data folder was redirected before the window
    // was built, so the message lands here.
    const std::string log = test::read_text(home / "data" / "app.tarnwick.desktop" / "recorder.log");
    EXPECT_NE(log.find("Keine Schrift gefunden – eingebaute Ersatzschrift wird verwendet"), std::string::npos) << log;
}

}  // namespace
}  // namespace reelvane::ui
