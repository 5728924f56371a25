// The player's pictures in a GL texture of the window's context.

#include <span>

#include "base/log.hpp"
#include "media/player.hpp"
#include "platform/gl_texture.hpp"

namespace reelvane {

namespace {

std::span<const std::uint8_t> bytes_of(const PlayerFrame& frame) {
    return {reinterpret_cast<const std::uint8_t*>(frame.pixels.data()), frame.pixels.size() * 4};
}

class GlPlayerTexture final : public PlayerTexture {
public:
    explicit GlPlayerTexture(platform::GlTexture texture) : texture_(std::move(texture)) {}

    void replace(const PlayerFrame& frame) override { report(texture_.replace_rgba(bytes_of(frame))); }
    void respecify(const PlayerFrame& frame) override {
        report(texture_.respecify_rgba(static_cast<int>(frame.width), static_cast<int>(frame.height), bytes_of(frame)));
    }
    std::uint32_t width() const override { return static_cast<std::uint32_t>(texture_.width()); }
    std::uint32_t height() const override { return static_cast<std::uint32_t>(texture_.height()); }
    std::uintptr_t handle() const override { return texture_.id(); }

private:
    // Once per texture: a failing upload would otherwise log every frame.
    void report(const Status& upload) {
        if (!upload && !reported_) log_line(upload.error());
        reported_ = reported_ || !upload;
    }

    platform::GlTexture texture_;
    bool reported_ = false;
};

}  // namespace

Result<std::unique_ptr<PlayerTexture>> make_gl_player_texture(const PlayerFrame& first) {
    auto texture = platform::GlTexture::create_rgba(static_cast<int>(first.width), static_cast<int>(first.height),
                                                    bytes_of(first), true);
    if (!texture) return std::unexpected(texture.error());
    return std::make_unique<GlPlayerTexture>(std::move(*texture));
}

}  // namespace reelvane
