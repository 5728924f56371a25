// The player's GL texture on Mesa's software rasteriser: the first picture,
// a picture of the same size and one of another size, read back from GL.

#include <gtest/gtest.h>

#include <GL/gl.h>

#include "media/player.hpp"
#include "platform/egl.hpp"

namespace reelvane {
namespace {

std::vector<std::uint32_t> read_back(const PlayerTexture& t) {
    std::vector<std::uint32_t> px(std::size_t(t.width()) * t.height());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(t.handle()));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
}

PlayerFrame picture(std::uint32_t w, std::uint32_t h, std::uint32_t first) {
    PlayerFrame f;
    f.width = w;
    f.height = h;
    for (std::uint32_t i = 0; i < w * h; ++i) f.pixels.push_back(first + i * 0x01010101u);
    return f;
}

TEST(PlayerGlTexture, KeepsEachPictureAndFollowsItsSize) {
    auto gl = platform::EglContext::open(platform::EglSource::surfaceless);
    ASSERT_TRUE(gl) << gl.error() << " (libegl-mesa0, libgl1-mesa-dri)";
    ASSERT_TRUE((*gl)->make_current());
    unsigned name = 0;
    {
        const PlayerFrame first = picture(3, 2, 0xff000010u);
        auto made = make_gl_player_texture(first);
        ASSERT_TRUE(made) << made.error();
        auto& t = *made;
        name = static_cast<unsigned>(t->handle());
        EXPECT_EQ(read_back(*t), first.pixels);
        GLint filter = 0;
        glBindTexture(GL_TEXTURE_2D, name);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        EXPECT_EQ(filter, GL_LINEAR);
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &filter);
        EXPECT_EQ(filter, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_2D, 0);

        const PlayerFrame same = picture(3, 2, 0xff200000u);
        t->replace(same);
        EXPECT_EQ(read_back(*t), same.pixels);
        const PlayerFrame larger = picture(4, 4, 0xff003000u);
        t->respecify(larger);
        EXPECT_EQ(t->width(), 4u);
        EXPECT_EQ(t->height(), 4u);
        EXPECT_EQ(read_back(*t), larger.pixels);
        EXPECT_EQ(t->handle(), name);
        EXPECT_TRUE(glIsTexture(name));
    }
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_FALSE(make_gl_player_texture(PlayerFrame{}));  // no pixels: refused, not uploaded
    (*gl)->release_current();
}

}  // namespace
}  // namespace reelvane
