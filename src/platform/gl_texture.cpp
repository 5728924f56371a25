#include "platform/gl_texture.hpp"

#include <GL/gl.h>
#include <fmt/format.h>

namespace reelvane::platform {

Result<GlTexture> GlTexture::create_rgba(int width, int height, std::span<const std::uint8_t> rgba, bool linear) {
    if (width <= 0 || height <= 0 || rgba.size() != std::size_t(width) * std::size_t(height) * 4)
        return std::unexpected(fmt::format("Textur {}×{}: falsche Pixelmenge ({} Bytes)", width, height, rgba.size()));
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
        // drop errors left by earlier calls, so the check below is ours
    }
    GlTexture t;
    glGenTextures(1, &t.id_);
    if (t.id_ == 0) return std::unexpected(std::string("Textur anlegen: kein OpenGL-Kontext"));
    t.width_ = width;
    t.height_ = height;
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, t.id_);
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    if (const GLenum err = glGetError(); err != GL_NO_ERROR)
        return std::unexpected(fmt::format("Textur {}×{} hochladen: GL-Fehler 0x{:x}", width, height, err));
    return t;
}

GlTexture::~GlTexture() {
    if (id_ != 0) glDeleteTextures(1, &id_);
}

}  // namespace reelvane::platform
