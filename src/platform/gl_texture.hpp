#pragma once
// An OpenGL 2D texture of the current context, deleted with its owner.

#include <cstdint>
#include <span>

#include "base/errors.hpp"

namespace reelvane::platform {

class GlTexture {
public:
    GlTexture() = default;
    // RGBA8 from tightly packed rows; linear or nearest filtering, clamped edges, no mipmaps.
    static Result<GlTexture> create_rgba(int width, int height, std::span<const std::uint8_t> rgba, bool linear = true);

    // New pixels of the same size (glTexSubImage2D: the storage stays).
    Status replace_rgba(std::span<const std::uint8_t> rgba);
    // New pixels of another size (glTexImage2D: the storage is made anew).
    Status respecify_rgba(int width, int height, std::span<const std::uint8_t> rgba);

    GlTexture(GlTexture&& other) noexcept { swap(other); }
    GlTexture& operator=(GlTexture&& other) noexcept {
        GlTexture(std::move(other)).swap(*this);
        return *this;
    }
    GlTexture(const GlTexture&) = delete;
    GlTexture& operator=(const GlTexture&) = delete;
    ~GlTexture();

    unsigned id() const { return id_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    void swap(GlTexture& o) noexcept {
        std::swap(id_, o.id_);
        std::swap(width_, o.width_);
        std::swap(height_, o.height_);
    }
    unsigned id_ = 0;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace reelvane::platform
