#pragma once
// Pieces of the converter shared by its GL, libswscale and VA-API files.


#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.hpp"
#include "platform/gl_api.hpp"
#include "platform/vaapi.hpp"
#include "video/convert.hpp"
#include "video/gpu.hpp"

namespace reelvane::video::detail {

// The device current on this thread for a scope: the guard when this thread
// does not hold the device yet, nothing when it does (the guard is not
// reentrant, and the capture loop may already hold it for the overlay).
class DeviceScope {
public:
    static std::optional<DeviceScope> enter(const GpuDevice& gpu);

private:
    explicit DeviceScope(std::optional<GpuGuard> guard) : guard_(std::move(guard)) {}
    std::optional<GpuGuard> guard_;
};

// Where the last conversion into a pool picture put its bytes.
enum class PictureHolds { nothing, gpu_readback, cpu, va_surface };

struct VaPlanes;  // the VA-API surface and its GL images (convert_va.cpp)

// One pool picture: GL planes (luma R8, chroma RG8) with their framebuffers
// and an asynchronous read-back buffer, or the same planes imported from a
// VA-API surface; plus a CPU copy for the libswscale mode.
class PoolPicture final : public Nv12Picture {
public:
    PoolPicture(GpuDevice gpu, const platform::GlApi& gl, std::uint32_t width, std::uint32_t height);
    ~PoolPicture() override;

    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }
    Status read(const std::function<void(const Nv12Planes&)>& use) const override;
    const DmaBufNv12* dma_buf() const override;
    std::optional<Nv12Planes> memory_planes() const override;

    // GL planes of their own (needs the device current).
    Status make_gl_planes(bool with_readback);
    // GL planes in a VA-API surface of that display (convert_va.cpp; needs
    // the device current).
    Status make_va_planes(std::shared_ptr<platform::VaDisplay> display);

    GLuint luma_framebuffer() const { return fbo_y_; }
    GLuint chroma_framebuffer() const { return fbo_uv_; }
    // After drawing: queue the read-back (plain GL planes) or wait for the GPU
    // (VA-API planes, which an encoder reads without GL).
    Status finish_drawing();
    // The libswscale mode's buffer, sized on first use.
    std::uint8_t* cpu_luma();
    bool has_cpu_memory() const noexcept { return !cpu_.empty(); }
    std::uint8_t* cpu_chroma();
    void mark_cpu() { holds_ = PictureHolds::cpu; }

    std::uint32_t chroma_width() const { return width_ / 2; }
    std::uint32_t chroma_height() const { return height_ / 2; }

private:
    Status read_va(const std::function<void(const Nv12Planes&)>& use) const;
    void destroy_va();

    GpuDevice gpu_;
    platform::GlApi gl_;
    std::uint32_t width_;
    std::uint32_t height_;
    GLuint tex_y_ = 0, tex_uv_ = 0, fbo_y_ = 0, fbo_uv_ = 0, pbo_ = 0;
    GLsync fence_ = nullptr;
    std::vector<std::uint8_t> cpu_;
    std::unique_ptr<VaPlanes> va_;
    PictureHolds holds_ = PictureHolds::nothing;
};

// The libswscale mode: B,G,R,X → NV12, BT.709, full range in, limited range
// out, scaled to the output size.
class SwsPath {
public:
    SwsPath(std::uint32_t output_width, std::uint32_t output_height);
    ~SwsPath();
    SwsPath(const SwsPath&) = delete;
    SwsPath& operator=(const SwsPath&) = delete;

    // Converts the frame's valid content into the picture's CPU planes;
    // rebuilds the scaler (and logs it) when the content size changed.
    Status convert(const CapturedFrame& frame, PoolPicture& picture, const std::filesystem::path& log_path);

private:
    struct Context;
    std::uint32_t width_;
    std::uint32_t height_;
    std::unique_ptr<Context> ctx_;
};

// A GL shader of the embedded shader text: entry "vs" is the vertex shader,
// the others fragment shaders. Error "{} {}": what failed and the compiler's
// messages.
Result<GLuint> compile_shader(const platform::GlApi& gl, bool gles, const std::string& entry);

}  // namespace reelvane::video::detail
