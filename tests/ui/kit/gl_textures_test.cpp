/*
 * Runs the texture code against a real OpenGL context without a window, where the other kit tests
 * use fakes. Textures are uploaded, read back byte for byte, and checked for deletion by asking
 * OpenGL whether the name still exists. The fixture's context must be current for all of this,
 * including the release of the kit's textures.
 */
#include <gtest/gtest.h>

#include <GL/gl.h>

#include <vector>

#include "platform/gl_texture.hpp"
#include "platform/egl.hpp"
#include "ui/kit/game_icon.hpp"
#include "ui/kit/kit.hpp"
#include "ui/kit/painter.hpp"

namespace reelvane::ui {
namespace {

// Copies level 0 of a texture into memory. OpenGL is given no buffer size, so w and h must be the
// texture's real size. The binding is left at 0 afterwards.
std::vector<std::uint8_t> read_back(unsigned id, int w, int h) {
    std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
}

// The reference carries the OpenGL texture name in a pointer-sized id; this turns it back into the
// number.
unsigned gl_id(TextureRef t) { return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(t.id)); }

class GlTextures : public ::testing::Test {
protected:
    void SetUp() override {
        auto gl = platform::EglContext::open(platform::EglSource::surfaceless);
        // A fatal failure in SetUp skips the test body but still runs TearDown, which therefore
        // checks gl_ for null.
        ASSERT_TRUE(gl) << gl.error() << " (libegl-mesa0, libgl1-mesa-dri)";
        gl_ = *gl;
        ASSERT_TRUE(gl_->make_current());
    }
    void TearDown() override {
        if (gl_) gl_->release_current();
    }
    std::shared_ptr<platform::EglContext> gl_;
};

TEST_F(GlTextures, UploadKeepsThePixelsAndDeletesWithItsOwner) {
    // Six different pixels, some translucent: equal bytes on reading back show that the upload
    // neither reorders nor premultiplies.
    const std::vector<std::uint8_t> px = {255, 0, 0, 255, 0, 128, 0, 128, 0, 0, 0, 0, 7, 7, 7, 7, 1, 2, 3, 4, 9, 9, 9, 9};
    unsigned id = 0;
    {
        auto t = platform::GlTexture::create_rgba(3, 2, px);
        ASSERT_TRUE(t) << t.error();
        id = t->id();
        EXPECT_EQ(read_back(id, 3, 2), px);
        EXPECT_TRUE(glIsTexture(id));
    }
    EXPECT_FALSE(glIsTexture(id));
    // 3 * 2 * 4 = 24 bytes are needed; 20 must be refused, or the upload would read past the end.
    EXPECT_FALSE(platform::GlTexture::create_rgba(3, 2, std::span(px).first(20)));
}

TEST_F(GlTextures, IconsAreRasterisedAtPixelSizeAndReleasedWithTheWindow) {
    ImGuiContext* ctx = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    install_kit({2.0f, {}});  // the program's own GL textures
    DrawListPainter p(nullptr);
    const TextureRef tex = icon_texture("check", 32, 32);  // a 16-point icon at content scale 2
    ASSERT_TRUE(tex);
    const auto px = read_back(gl_id(tex), 32, 32);
    long ink = 0;
    for (std::size_t i = 0; i < px.size(); i += 4) {
        ASSERT_EQ(px[i], px[i + 3]);  // white, premultiplied
        ink += px[i + 3];
    }
    // At least as much coverage as 20 opaque pixels, so an empty texture fails although its
    // channels are all equal.
    EXPECT_GT(ink, 255L * 20);
    EXPECT_EQ(icon_texture("check", 32, 32).id, tex.id);  // cached per id and size
    EXPECT_NE(icon_texture("check", 16, 16).id, tex.id);

    GameIconTextures::Loader grey = [](std::string_view) {
        // Straight grey at half opacity, so premultiplying visibly changes the colour bytes but
        // not the alpha.
        return std::optional(std::vector<std::uint8_t>(64 * 64 * 4, 128));
    };
    const auto game = GAME_ICON_TEXTURES.lookup("g", {}, grey, make_kit_texture);
    ASSERT_TRUE(game);
    const auto game_px = read_back(gl_id(*game), 64, 64);
    EXPECT_EQ(game_px[3], 128);
    EXPECT_EQ(game_px[0], from_rgba_unmultiplied(128, 128, 128, 128).r);  // premultiplied in linear light: 93

    // Must run while the OpenGL context is current and before the ImGui context is destroyed
    // below.
    release_kit_textures();
    EXPECT_FALSE(glIsTexture(gl_id(tex)));
    EXPECT_FALSE(glIsTexture(gl_id(*game)));
    ImGui::DestroyContext(ctx);
}

}  // namespace
}  // namespace reelvane::ui
