/*
 * Uploads RGBA8 pixels into 2D textures of the current OpenGL context and returns GL errors as
 * text. create_rgba, replace_rgba and respecify_rgba first check the byte count, then pass their
 * own GL calls to upload_into, which does the binding, the unpack state and the error check around
 * them. The object remembers its width and height, and replace_rgba measures new pixels against
 * them.
 */
#include "platform/gl_texture.hpp"

#include <GL/gl.h>
#include <fmt/format.h>

namespace reelvane::platform {

namespace {

void drop_old_errors() {
    // The bound ends the loop even where glGetError keeps reporting an error.
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
        // errors left by earlier calls, so the check after ours is ours
    }
}

bool size_fits(int width, int height, std::span<const std::uint8_t> rgba) {
    // The sign tests come first, since a negative int cast to size_t would become huge. A 2 × 3
    // texture needs exactly 24 bytes.
    return width > 0 && height > 0 && rgba.size() == std::size_t(width) * std::size_t(height) * 4;
}

std::string wrong_size(int width, int height, std::size_t bytes) {
    return fmt::format("Textur {}×{}: falsche Pixelmenge ({} Bytes)", width, height, bytes);
}

// Binds the texture for one upload and puts the previous binding back.
template <class Upload>
Status upload_into(unsigned id, int width, int height, Upload upload) {
    drop_old_errors();
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // A row length left by other code would make GL step through the pixels with the wrong stride;
    // 0 means rows of exactly `width` pixels.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    upload();
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    if (const GLenum err = glGetError(); err != GL_NO_ERROR)
        return std::unexpected(fmt::format("Textur {}×{} hochladen: GL-Fehler 0x{:x}", width, height, err));
    return {};
}

}  // namespace

Result<GlTexture> GlTexture::create_rgba(int width, int height, std::span<const std::uint8_t> rgba, bool linear) {
    if (!size_fits(width, height, rgba)) return std::unexpected(wrong_size(width, height, rgba.size()));
    drop_old_errors();
    GlTexture t;
    glGenTextures(1, &t.id_);
    if (t.id_ == 0) return std::unexpected(std::string("Textur anlegen: kein OpenGL-Kontext"));
    t.width_ = width;
    t.height_ = height;
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    auto up = upload_into(t.id_, width, height, [&] {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    });
    // On this path the destructor of t deletes the texture name again.
    if (!up) return std::unexpected(up.error());
    return t;
}

Status GlTexture::replace_rgba(std::span<const std::uint8_t> rgba) {
    if (id_ == 0 || !size_fits(width_, height_, rgba)) return std::unexpected(wrong_size(width_, height_, rgba.size()));
    return upload_into(id_, width_, height_, [&] {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    });
}

Status GlTexture::respecify_rgba(int width, int height, std::span<const std::uint8_t> rgba) {
    if (id_ == 0 || !size_fits(width, height, rgba)) return std::unexpected(wrong_size(width, height, rgba.size()));
    auto up = upload_into(id_, width, height, [&] {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    });
    // The recorded size changes only when GL reported no error for the new storage.
    if (up) {
        width_ = width;
        height_ = height;
    }
    return up;
}

GlTexture::~GlTexture() {
    if (id_ != 0) glDeleteTextures(1, &id_);
}

}  // namespace reelvane::platform
