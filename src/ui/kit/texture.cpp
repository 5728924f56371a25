/*
 * Uploads premultiplied RGBA pixels as OpenGL textures for the kit. The maker logs a failed
 * creation and returns null, so callers must check the handle before asking for its reference.
 */
#include "ui/kit/texture.hpp"

#include <cstdint>

#include "base/log.hpp"
#include "platform/gl_texture.hpp"

namespace reelvane::ui {
namespace {

class GlOwnedTexture final : public OwnedTexture {
public:
    explicit GlOwnedTexture(platform::GlTexture t) : texture_(std::move(t)) {}
    // The reference only copies id and size, so it must not outlive this handle.
    TextureRef ref() const override {
        return {reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture_.id())), texture_.width(),
                texture_.height()};
    }

private:
    platform::GlTexture texture_;
};

}  // namespace

TextureMaker gl_texture_maker() {
    return [](const TextureImage& image) -> std::unique_ptr<OwnedTexture> {
        auto t = platform::GlTexture::create_rgba(image.width, image.height, image.rgba, true);
        if (!t) {
            log_line(t.error());
            return nullptr;
        }
        return std::make_unique<GlOwnedTexture>(std::move(*t));
    };
}

}  // namespace reelvane::ui
