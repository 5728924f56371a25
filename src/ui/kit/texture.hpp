#pragma once
// Textures as the kit sees them: a non-owning reference for drawing, and an
// owning handle made by the window's texture maker (OpenGL in the program,
// a fake in tests). Pixels handed to a maker are premultiplied RGBA.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include <imgui.h>

namespace reelvane::ui {

struct TextureRef {
    ImTextureID id = nullptr;
    int width = 0;
    int height = 0;

    explicit operator bool() const { return id != nullptr; }
};

class OwnedTexture {
public:
    virtual ~OwnedTexture() = default;
    virtual TextureRef ref() const = 0;
};

struct TextureImage {
    int width = 0;
    int height = 0;
    std::span<const std::uint8_t> rgba;  // premultiplied, rows back to back
};

// Makes a texture with linear filtering; null when it cannot.
using TextureMaker = std::function<std::unique_ptr<OwnedTexture>(const TextureImage&)>;

// Textures of the current OpenGL context.
TextureMaker gl_texture_maker();

}  // namespace reelvane::ui
