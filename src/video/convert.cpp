/*
 * Turns captured BGRX pictures into NV12 pictures of one fixed output size, handed out from a
 * pool. A frame is checked, given a free pool entry and then drawn by GL shaders, converted
 * directly in memory or passed to libswscale. The shader path uploads the frame to a texture,
 * draws the luma and the chroma plane and ends with a finished VA surface or a queued read-back,
 * which read() later waits for. GL work needs the context made current by a DeviceScope first.
 * When shaders fail, while being built or while drawing, they are dropped for good and libswscale
 * takes over.
 */
#include "video/convert.hpp"

#include <EGL/egl.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "base/env.hpp"
#include "base/log.hpp"
#include "core/resources.hpp"
#include "platform/egl.hpp"
#include "platform/vaapi.hpp"
#include "video/bgrx_nv12.hpp"
#include "video/convert_internal.hpp"
#include "video/convert_plan.hpp"

namespace reelvane::video {
namespace detail {

// Empty means that the GPU cannot be used. If this thread already has the context current, the
// scope holds no guard, so a nested scope releases nothing when it ends; otherwise the guard lasts
// as long as the scope.
std::optional<DeviceScope> DeviceScope::enter(const GpuDevice& gpu) {
    if (!gpu.context) return std::nullopt;
    if (eglGetCurrentContext() == gpu.context->context()) return DeviceScope(std::nullopt);
    auto guard = enter_gpu_multithread(gpu);
    if (!guard) return std::nullopt;
    return DeviceScope(std::move(guard));
}

// One resource holds the text of all entry points, and the ENTRY_ define picks one: "ps_y"
// compiles it with ENTRY_ps_y as a fragment shader, and only "vs" gives a vertex shader. The
// caller owns the returned shader and needs the context current.
Result<GLuint> compile_shader(const platform::GlApi& gl, bool gles, const std::string& entry) {
    const auto text = resource_bytes("shaders/convert.glsl");
    if (!text) return std::unexpected(fmt::format("Shader {} Shader-Text fehlt", entry));
    // GLSL wants #version ahead of all other code, so this head must be the first of the two parts
    // and the resource must not bring a #version line of its own.
    const std::string head = fmt::format("{}\n#define ENTRY_{}\n",
                                         gles ? "#version 320 es\nprecision highp float;\nprecision highp int;"
                                              : "#version 450 core",
                                         entry);
    const std::string body(reinterpret_cast<const char*>(text->data()), text->size());
    const GLenum stage = entry == "vs" ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER;
    const GLuint shader = gl.CreateShader(stage);
    if (shader == 0) return std::unexpected(fmt::format("Shader {} {}", entry, platform::gl_error_text(gl.GetError())));
    const GLchar* parts[] = {head.c_str(), body.c_str()};
    // Explicit lengths, because the resource is a block of bytes and need not end in a null.
    const GLint lengths[] = {static_cast<GLint>(head.size()), static_cast<GLint>(body.size())};
    gl.ShaderSource(shader, 2, parts, lengths);
    gl.CompileShader(shader);
    GLint ok = GL_FALSE;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        gl.GetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
        // The reported length counts the closing null and is 0 when there is no log. At least one
        // byte keeps strlen below within the string, and the resize then cuts off the null.
        std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
        gl.GetShaderInfoLog(shader, length, nullptr, log.data());
        log.resize(std::strlen(log.c_str()));
        gl.DeleteShader(shader);
        return std::unexpected(fmt::format("Shader {} {}", entry, log));
    }
    return shader;
}

// Makes only what is still missing, so it can be called again for each frame, as convert() does on
// a CPU rasteriser. Textures that already exist are used as they are and only get framebuffers.
// The caller must have the context current.
Status PoolPicture::make_gl_planes(bool with_readback) {
    if (tex_y_ == 0) {
        GLuint textures[2] = {};
        gl_.GenTextures(2, textures);
        tex_y_ = textures[0];
        tex_uv_ = textures[1];
        gl_.BindTexture(GL_TEXTURE_2D, tex_y_);
        gl_.TexStorage2D(GL_TEXTURE_2D, 1, GL_R8, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
        gl_.BindTexture(GL_TEXTURE_2D, tex_uv_);
        // Texture storage of size 0 is a GL error, hence at least 1 in each direction.
        gl_.TexStorage2D(GL_TEXTURE_2D, 1, GL_RG8, static_cast<GLsizei>(std::max(chroma_width(), 1U)),
                         static_cast<GLsizei>(std::max(chroma_height(), 1U)));
        gl_.BindTexture(GL_TEXTURE_2D, 0);
    }
    if (fbo_y_ == 0) {
        GLuint framebuffers[2] = {};
        gl_.GenFramebuffers(2, framebuffers);
        fbo_y_ = framebuffers[0];
        fbo_uv_ = framebuffers[1];
        for (const auto& [fbo, tex] : {std::pair{fbo_y_, tex_y_}, std::pair{fbo_uv_, tex_uv_}}) {
            gl_.BindFramebuffer(GL_FRAMEBUFFER, fbo);
            gl_.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
            const GLenum status = gl_.CheckFramebufferStatus(GL_FRAMEBUFFER);
            if (status != GL_FRAMEBUFFER_COMPLETE) {
                gl_.BindFramebuffer(GL_FRAMEBUFFER, 0);
                return std::unexpected(fmt::format("NV12-Ebene nicht als Ziel nutzbar (0x{:04X})", status));
            }
        }
        gl_.BindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    if (with_readback && pbo_ == 0) {
        gl_.GenBuffers(1, &pbo_);
        gl_.BindBuffer(GL_PIXEL_PACK_BUFFER, pbo_);
        // Both planes lie in one buffer without gaps. At 1920×1080 with 960×540 chroma samples of
        // two bytes that is 2,073,600 + 1,036,800 = 3,110,400 bytes.
        const GLsizeiptr bytes = static_cast<GLsizeiptr>(width_) * height_ +
                                 static_cast<GLsizeiptr>(chroma_width()) * 2 * chroma_height();
        gl_.BufferData(GL_PIXEL_PACK_BUFFER, bytes, nullptr, GL_STREAM_READ);
        gl_.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    }
    // GL keeps an error until it is asked for, so this one query covers all the calls above.
    if (const GLenum e = gl_.GetError(); e != GL_NO_ERROR) return std::unexpected("NV12-Bild: " + platform::gl_error_text(e));
    return {};
}

// Called once both planes are drawn, with the context still current. It sets holds_, from which
// read() tells where the picture lies.
Status PoolPicture::finish_drawing() {
    if (va_) {
        // The encoder reads the surface without GL: it must be complete.
        gl_.Finish();
        holds_ = PictureHolds::va_surface;
        return {};
    }
    // Queued now, waited for when the encoder reads: the GPU copies while the
    // capture loop goes on.
    gl_.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl_.BindBuffer(GL_PIXEL_PACK_BUFFER, pbo_);
    gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo_y_);
    // With a pack buffer bound, the last argument is an offset into it, not an address: luma goes
    // to 0 and chroma, below, to width × height.
    gl_.ReadPixels(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), GL_RED, GL_UNSIGNED_BYTE, nullptr);
    gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, fbo_uv_);
    gl_.ReadPixels(0, 0, static_cast<GLsizei>(chroma_width()), static_cast<GLsizei>(chroma_height()), GL_RG,
                   GL_UNSIGNED_BYTE, reinterpret_cast<void*>(static_cast<std::uintptr_t>(width_) * height_));
    gl_.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    gl_.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    // The fence of this picture's previous round; it is replaced, or it would leak with each
    // reuse.
    if (fence_ != nullptr) gl_.DeleteSync(fence_);
    fence_ = gl_.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Sends the copy and the fence to the GPU now; without this they could sit in the command
    // queue until something else flushes it.
    gl_.Flush();
    if (const GLenum e = gl_.GetError(); e != GL_NO_ERROR) {
        // A failed read-back must not be served as a picture: read() then reports it as empty.
        holds_ = PictureHolds::nothing;
        return std::unexpected("Rücklesen: " + platform::gl_error_text(e));
    }
    holds_ = PictureHolds::gpu_readback;
    return {};
}

// Allocates on first use and then keeps the block, since the size stays the same. Luma and chroma
// share it, laid out as in the read-back buffer.
std::uint8_t* PoolPicture::cpu_luma() {
    const std::size_t bytes = static_cast<std::size_t>(width_) * height_ + static_cast<std::size_t>(chroma_width()) * 2 * chroma_height();
    if (cpu_.size() != bytes) cpu_.assign(bytes, 0);
    return cpu_.data();
}

// Goes through cpu_luma(), so the memory exists whichever of the two is called first.
std::uint8_t* PoolPicture::cpu_chroma() { return cpu_luma() + static_cast<std::size_t>(width_) * height_; }

// Direct pointers exist only for pictures written in memory; for the other kinds the result is
// empty and read() is the way to the planes.
std::optional<Nv12Planes> PoolPicture::memory_planes() const {
    if (holds_ != PictureHolds::cpu) return std::nullopt;
    return Nv12Planes{cpu_.data(), cpu_.data() + static_cast<std::size_t>(width_) * height_, width_, height_, width_,
                      chroma_width() * 2};
}

// Lends the planes to a callback instead of returning them, because a mapped buffer is only valid
// until it is unmapped. The callback must copy whatever it wants to keep.
Status PoolPicture::read(const std::function<void(const Nv12Planes&)>& use) const {
    Nv12Planes planes{nullptr, nullptr, width_, height_, width_, chroma_width() * 2};
    switch (holds_) {
        case PictureHolds::nothing: return std::unexpected(std::string("NV12-Bild ist leer"));
        case PictureHolds::cpu:
            use(*memory_planes());
            return {};
        case PictureHolds::va_surface: return read_va(use);
        case PictureHolds::gpu_readback: break;
    }
    // The reader need not be the thread that drew the picture, so the context is entered here
    // again.
    auto scope = DeviceScope::enter(gpu_);
    if (!scope) return std::unexpected("Rücklesen: GPU-Gerät nicht nutzbar: " + platform::egl_last_error_text());
    // The timeout is in nanoseconds, 2,000,000,000 being 2 s. Running out of time and a failed
    // wait both end in the error below.
    const GLenum waited = gl_.ClientWaitSync(fence_, GL_SYNC_FLUSH_COMMANDS_BIT, 2'000'000'000);
    if (waited != GL_ALREADY_SIGNALED && waited != GL_CONDITION_SATISFIED)
        return std::unexpected(std::string("Rücklesen: GPU antwortet nicht (2 s)"));
    const std::size_t bytes = static_cast<std::size_t>(width_) * height_ + static_cast<std::size_t>(chroma_width()) * 2 * chroma_height();
    gl_.BindBuffer(GL_PIXEL_PACK_BUFFER, pbo_);
    const auto* mapped = static_cast<const std::uint8_t*>(
        gl_.MapBufferRange(GL_PIXEL_PACK_BUFFER, 0, static_cast<GLsizeiptr>(bytes), GL_MAP_READ_BIT));
    if (mapped == nullptr) {
        // Fetched before the unbinding, so that the message belongs to the failed mapping.
        const GLenum e = gl_.GetError();
        gl_.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        return std::unexpected("Rücklesen: " + platform::gl_error_text(e));
    }
    planes.luma = mapped;
    planes.chroma = mapped + static_cast<std::size_t>(width_) * height_;
    use(planes);
    gl_.UnmapBuffer(GL_PIXEL_PACK_BUFFER);
    gl_.BindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    return {};
}

}  // namespace detail

namespace {

using detail::DeviceScope;
using detail::PoolPicture;

constexpr const char* kModeShaders = "eigener Shader (BT.709)";
constexpr const char* kModeSws = "libswscale (BT.709)";
constexpr const char* kModeInMemoryUnlessOverlay =
    "eigene BT.709-Umrechnung der CPU, libswscale zum Skalieren, eigener Shader für Einblendungen (CPU-Rasterisierer)";

// GL ignores a uniform set at location -1, so a program without "crop" can still go through
// draw_planes().
struct Program {
    GLuint id = 0;
    GLint crop = -1;
};

}  // namespace

// Objects that can be made late, such as the overlay shaders, the scaler, the atlas and sws, stay
// at 0 or empty until a frame needs them; the destructor and drop_shaders() skip those that are 0.
struct GpuConverter::State {
    GpuDevice gpu;
    platform::GlApi gl;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps = 0;
    std::vector<std::shared_ptr<PoolPicture>> pool;
    // Runs parallel to pool: flag i belongs to picture i. The flags are shared with the frames
    // handed out, so a frame that outlives the converter still has its flag.
    std::vector<std::shared_ptr<std::atomic<bool>>> in_use;
    std::size_t next_index = 0;

    // Set in create() and cleared by drop_shaders(); nothing sets it again, so the change to
    // libswscale is final.
    bool shaders = false;  // own shaders in force
    bool cpu_rasteriser_rule = false;  // frames without an overlay are converted in memory
    GLuint vs = 0;
    Program ps_y, ps_uv;
    GLuint sampler = 0;
    GLuint vao = 0;

    // The captured picture as a texture; it only grows, so a shrunk source
    // lies in its top-left part.
    GLuint source = 0;
    // The size the texture was allocated with, not that of the last frame; convert_shaders()
    // derives the used part from the two.
    std::uint32_t source_width = 0, source_height = 0;
    // Together with the sequence number this tells which picture is in the texture. It is only
    // compared, never followed; null forces a new upload.
    const void* uploaded_hold = nullptr;
    std::uint64_t uploaded_sequence = 0;

    bool overlay_made = false;
    Program ps_y_ov, ps_uv_ov;
    GLuint constants = 0;
    GLuint atlas = 0;
    std::uint32_t atlas_width = 0, atlas_height = 0;
    // Empty means that the texture's content is unknown and must be uploaded, whatever version
    // comes next.
    std::optional<std::uint64_t> atlas_version;
    GLuint blank = 0;  // 1×1 transparent atlas while none is given

    bool scaler_made = false;
    Program ps_scale;
    GLuint intermediate = 0, intermediate_fbo = 0;

    std::unique_ptr<detail::SwsPath> sws;

    ~State();
    void drop_shaders();
    Result<Program> link(const std::string& entry);
    Status make_overlay_shaders();
    Status make_scaler();
    Status upload(const CapturedFrame& frame);
    Status upload_atlas(const OverlayAtlas& atlas);
    Status draw_planes(PoolPicture& picture, const Program& y, const Program& uv, float crop_x, float crop_y);
    void write_constants(const ShaderConstants& c);
    Status convert_shaders(const CapturedFrame& frame, const OverlayInput* overlay, PoolPicture& picture);
    Status convert_sws(const CapturedFrame& frame, PoolPicture& picture, const std::filesystem::path& log_path);
    Status convert_in_memory(const CapturedFrame& frame, PoolPicture& picture, const std::filesystem::path& log_path);
};

// Gives up the pool's share of the pictures first; those a frame still holds live on. The names
// below can only be deleted with the context current, so without a scope they are left alone.
GpuConverter::State::~State() {
    pool.clear();
    auto scope = DeviceScope::enter(gpu);
    if (!scope) return;
    drop_shaders();
    if (source != 0) gl.DeleteTextures(1, &source);
    if (atlas != 0) gl.DeleteTextures(1, &atlas);
    if (blank != 0) gl.DeleteTextures(1, &blank);
    if (constants != 0) gl.DeleteBuffers(1, &constants);
    if (intermediate_fbo != 0) gl.DeleteFramebuffers(1, &intermediate_fbo);
    if (intermediate != 0) gl.DeleteTextures(1, &intermediate);
    if (vao != 0) gl.DeleteVertexArrays(1, &vao);
    if (sampler != 0) gl.DeleteSamplers(1, &sampler);
}

// Besides deleting the programs, this switches the converter to libswscale through the cleared
// flag. Textures, buffers and the sampler stay until the destructor. The context must be current;
// a repeated call finds nothing to delete.
void GpuConverter::State::drop_shaders() {
    for (Program* p : {&ps_y, &ps_uv, &ps_y_ov, &ps_uv_ov, &ps_scale})
        if (p->id != 0) {
            gl.DeleteProgram(p->id);
            *p = {};
        }
    if (vs != 0) gl.DeleteShader(vs);
    vs = 0;
    shaders = false;
    overlay_made = false;
    scaler_made = false;
}

// Pairs the given fragment shader with the shared vertex shader, so vs has to be compiled before
// the first call. The caller stores the program; on failure nothing is left behind.
Result<Program> GpuConverter::State::link(const std::string& entry) {
    auto fs = detail::compile_shader(gl, gpu.gles, entry);
    if (!fs) return std::unexpected(fs.error());
    Program p;
    p.id = gl.CreateProgram();
    gl.AttachShader(p.id, vs);
    gl.AttachShader(p.id, *fs);
    gl.LinkProgram(p.id);
    // While attached, the shader is only marked for deletion; it goes away together with the
    // program.
    gl.DeleteShader(*fs);
    GLint ok = GL_FALSE;
    gl.GetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        GLint length = 0;
        gl.GetProgramiv(p.id, GL_INFO_LOG_LENGTH, &length);
        std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
        gl.GetProgramInfoLog(p.id, length, nullptr, log.data());
        log.resize(std::strlen(log.c_str()));
        gl.DeleteProgram(p.id);
        return std::unexpected(fmt::format("Shader {} {}", entry, log));
    }
    p.crop = gl.GetUniformLocation(p.id, "crop");
    return p;
}

// Runs in full only for the first frame that takes the overlay path; the flag is set last, after
// everything has worked.
Status GpuConverter::State::make_overlay_shaders() {
    if (overlay_made) return {};
    auto y = link("ps_y_ov");
    if (!y) return std::unexpected(y.error());
    // Stored at once rather than at the end: if the second program fails, drop_shaders() can still
    // find and delete this one.
    ps_y_ov = *y;
    auto uv = link("ps_uv_ov");
    if (!uv) return std::unexpected(uv.error());
    ps_uv_ov = *uv;
    gl.GenBuffers(1, &constants);
    gl.BindBuffer(GL_UNIFORM_BUFFER, constants);
    gl.BufferData(GL_UNIFORM_BUFFER, sizeof(ShaderConstants), nullptr, GL_DYNAMIC_DRAW);
    gl.BindBuffer(GL_UNIFORM_BUFFER, 0);
    gl.GenTextures(1, &blank);
    gl.BindTexture(GL_TEXTURE_2D, blank);
    gl.TexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 1, 1);
    const std::uint8_t clear[4] = {0, 0, 0, 0};
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, clear);
    gl.BindTexture(GL_TEXTURE_2D, 0);
    if (const GLenum e = gl.GetError(); e != GL_NO_ERROR) return std::unexpected("Einblendungs-Shader: " + platform::gl_error_text(e));
    overlay_made = true;
    return {};
}

// The intermediate picture has the output size, which is fixed, so it is made once and serves all
// source sizes.
Status GpuConverter::State::make_scaler() {
    if (scaler_made) return {};
    auto p = link("ps_scale");
    if (!p) return std::unexpected(p.error());
    ps_scale = *p;
    gl.GenTextures(1, &intermediate);
    gl.BindTexture(GL_TEXTURE_2D, intermediate);
    gl.TexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    gl.BindTexture(GL_TEXTURE_2D, 0);
    gl.GenFramebuffers(1, &intermediate_fbo);
    gl.BindFramebuffer(GL_FRAMEBUFFER, intermediate_fbo);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, intermediate, 0);
    const GLenum status = gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        return std::unexpected(fmt::format("Zwischenbild nicht als Ziel nutzbar (0x{:04X})", status));
    scaler_made = true;
    return {};
}

// Leaves the frame in the top-left part of the source texture. The context must be current, and
// texture unit 0 is expected to be active, since the binding here applies to the active unit.
Status GpuConverter::State::upload(const CapturedFrame& frame) {
    if (frame.width > source_width || frame.height > source_height) {
        if (source != 0) gl.DeleteTextures(1, &source);
        // Each direction grows on its own: 1920×1080 followed by 1280×1440 gives 1920×1440.
        // Storage made with TexStorage2D cannot be resized, hence the new texture.
        source_width = std::max(source_width, frame.width);
        source_height = std::max(source_height, frame.height);
        gl.GenTextures(1, &source);
        gl.BindTexture(GL_TEXTURE_2D, source);
        gl.TexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, static_cast<GLsizei>(source_width), static_cast<GLsizei>(source_height));
        // The bytes are B, G, R, X: swapped back on sampling, and the fourth
        // byte is not alpha.
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_BLUE);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
        // The new texture is empty, so even an unchanged picture has to be uploaded again.
        uploaded_hold = nullptr;
    } else {
        gl.BindTexture(GL_TEXTURE_2D, source);
    }
    // The capture loop converts an unchanged picture again now and then: it
    // is in the texture already.
    if (uploaded_hold != frame.hold.get() || uploaded_sequence != frame.sequence || frame.hold == nullptr) {
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
        // The row length counts pixels, not bytes: a stride of 7680 gives 1920. convert() has
        // already refused strides that are not a multiple of 4.
        gl.PixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(frame.stride / 4));
        gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(frame.width), static_cast<GLsizei>(frame.height),
                         GL_RGBA, GL_UNSIGNED_BYTE, frame.pixels);
        gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        uploaded_hold = frame.hold.get();
        uploaded_sequence = frame.sequence;
    }
    gl.BindTexture(GL_TEXTURE_2D, 0);
    if (const GLenum e = gl.GetError(); e != GL_NO_ERROR) {
        // After an error the content is uncertain, so the same picture must not be skipped next
        // time.
        uploaded_hold = nullptr;
        return std::unexpected("Bild hochladen: " + platform::gl_error_text(e));
    }
    return {};
}

// Uploads only when version or size differ from the last time, so the overlay must raise or change
// its version whenever its pixels change.
Status GpuConverter::State::upload_atlas(const OverlayAtlas& a) {
    if (a.pixels == nullptr || a.width == 0 || a.height == 0 || a.stride < a.width * 4 || a.stride % 4 != 0)
        return std::unexpected(std::string("Einblendungs-Atlas ist nicht lesbar"));
    if (atlas != 0 && atlas_version == a.version && atlas_width == a.width && atlas_height == a.height) return {};
    if (atlas == 0 || atlas_width != a.width || atlas_height != a.height) {
        if (atlas != 0) gl.DeleteTextures(1, &atlas);
        gl.GenTextures(1, &atlas);
        gl.BindTexture(GL_TEXTURE_2D, atlas);
        gl.TexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, static_cast<GLsizei>(a.width), static_cast<GLsizei>(a.height));
        // Red and blue are swapped as for the source, but the fourth byte stays alpha here,
        // because the atlas needs its transparency.
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_BLUE);
        gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
        atlas_width = a.width;
        atlas_height = a.height;
    } else {
        gl.BindTexture(GL_TEXTURE_2D, atlas);
    }
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(a.stride / 4));
    gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(a.width), static_cast<GLsizei>(a.height), GL_RGBA,
                     GL_UNSIGNED_BYTE, a.pixels);
    gl.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Clears the binding of the active unit, which is unit 1 during a conversion; the caller
    // therefore binds the atlas again afterwards.
    gl.BindTexture(GL_TEXTURE_2D, 0);
    atlas_version = a.version;
    if (const GLenum e = gl.GetError(); e != GL_NO_ERROR) {
        atlas_version.reset();
        return std::unexpected("Einblendungs-Atlas: " + platform::gl_error_text(e));
    }
    return {};
}

// Can be called several times in one frame: GL runs its commands in order, so a draw issued before
// the next write still sees the earlier values. The block is attached to uniform binding point 0.
void GpuConverter::State::write_constants(const ShaderConstants& c) {
    gl.BindBuffer(GL_UNIFORM_BUFFER, constants);
    gl.BufferSubData(GL_UNIFORM_BUFFER, 0, sizeof c, &c);
    gl.BindBuffer(GL_UNIFORM_BUFFER, 0);
    gl.BindBufferBase(GL_UNIFORM_BUFFER, 0, constants);
}

// Draws the same source into both planes; the viewport follows the plane's size, so the smaller
// chroma plane is filled as completely as luma. Textures, samplers, vertex array and constants
// must be bound by the caller.
Status GpuConverter::State::draw_planes(PoolPicture& picture, const Program& y, const Program& uv, float crop_x,
                                        float crop_y) {
    const struct {
        GLuint fbo;
        const Program& program;
        std::uint32_t w, h;
    } planes[] = {{picture.luma_framebuffer(), y, width, height},
                  {picture.chroma_framebuffer(), uv, picture.chroma_width(), picture.chroma_height()}};
    for (const auto& p : planes) {
        gl.BindFramebuffer(GL_FRAMEBUFFER, p.fbo);
        gl.Viewport(0, 0, static_cast<GLsizei>(p.w), static_cast<GLsizei>(p.h));
        gl.UseProgram(p.program.id);
        gl.Uniform2f(p.program.crop, crop_x, crop_y);
        // One triangle of three vertices. The vertex array has no attributes set up, so the vertex
        // shader has to work out the positions by itself.
        gl.DrawArrays(GL_TRIANGLES, 0, 3);
    }
    gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    gl.UseProgram(0);
    if (const GLenum e = gl.GetError(); e != GL_NO_ERROR) return std::unexpected("Zeichnen: " + platform::gl_error_text(e));
    return {};
}

// Takes one of three routes chosen by plan_frame(): a direct draw, the overlay shaders in one
// pass, or scaling into the intermediate picture first and drawing from there. The caller holds
// the DeviceScope and drops the shaders if this fails.
Status GpuConverter::State::convert_shaders(const CapturedFrame& frame, const OverlayInput* overlay, PoolPicture& picture) {
    const auto& switches = stretch_env_switches();
    const FramePlan plan = plan_frame(frame.width, frame.height, width, height, overlay != nullptr, switches);
    // Everything that creates GL objects comes before the bindings below.
    if (plan.overlay_path) {
        if (auto made = make_overlay_shaders(); !made) return made;
    }
    if (plan.two_pass) {
        if (auto made = make_scaler(); !made) return made;
    }
    if (auto up = upload(frame); !up) return up;

    // The share of the texture that the frame covers. A 1280×720 frame in a 1920×1080 texture
    // gives 0.667 in both directions, and osc below is the inverse, 1.5.
    const float crop_x = static_cast<float>(frame.width) / static_cast<float>(source_width);
    const float crop_y = static_cast<float>(frame.height) / static_cast<float>(source_height);
    // Any of these four left enabled in the context could blend, clip or discard the triangle.
    gl.Disable(GL_BLEND);
    gl.Disable(GL_DEPTH_TEST);
    gl.Disable(GL_SCISSOR_TEST);
    gl.Disable(GL_CULL_FACE);
    gl.BindVertexArray(vao);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, source);
    // A bound sampler overrides a texture's own filter and wrap settings, which is why none are
    // set where the textures are made.
    gl.BindSampler(0, sampler);

    Status drawn;
    if (!plan.overlay_path) {
        drawn = draw_planes(picture, ps_y, ps_uv, crop_x, crop_y);
    } else {
        ShaderConstants c;
        c.osc[0] = 1.0F / crop_x;
        c.osc[1] = 1.0F / crop_y;
        c.cr = static_cast<float>(static_cast<int>(plan.filter));
        if (overlay != nullptr) c.overlay = overlay->blocks;
        // The overlay path can also run without an overlay; the shader is then told through useov,
        // and the blocks keep their defaults.
        const float useov = overlay != nullptr ? 1.0F : 0.0F;
        gl.ActiveTexture(GL_TEXTURE1);
        if (overlay != nullptr && overlay->atlas) {
            if (auto up = upload_atlas(*overlay->atlas); !up) return up;
            gl.BindTexture(GL_TEXTURE_2D, atlas);
        } else {
            // Unit 1 thus has a readable texture bound even when no atlas came with the frame.
            gl.BindTexture(GL_TEXTURE_2D, blank);
        }
        gl.BindSampler(1, sampler);
        gl.ActiveTexture(GL_TEXTURE0);
        if (!plan.two_pass) {
            c.useov = useov;
            write_constants(c);
            drawn = draw_planes(picture, ps_y_ov, ps_uv_ov, crop_x, crop_y);
        } else {
            // The first pass only scales. The overlay waits for the second, so it is drawn at
            // output size and not scaled along with the picture.
            c.useov = 0;
            write_constants(c);
            gl.BindFramebuffer(GL_FRAMEBUFFER, intermediate_fbo);
            gl.Viewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
            gl.UseProgram(ps_scale.id);
            gl.Uniform2f(ps_scale.crop, crop_x, crop_y);
            gl.DrawArrays(GL_TRIANGLES, 0, 3);
            gl.BindFramebuffer(GL_FRAMEBUFFER, 0);

            // Replaces the source on unit 0; the sampler bound there stays in use.
            gl.BindTexture(GL_TEXTURE_2D, intermediate);
            ShaderConstants b = c;
            // The intermediate picture is filled completely and already has the output size, so
            // crop and scale are 1 here. px is the width and height of one texel, such as 1/1920.
            b.osc[0] = b.osc[1] = 1;
            b.cr = 0;
            b.useov = useov;
            b.cas = switches.cas;
            b.px[0] = 1.0F / static_cast<float>(width);
            b.px[1] = 1.0F / static_cast<float>(height);
            write_constants(b);
            drawn = draw_planes(picture, ps_y_ov, ps_uv_ov, 1, 1);
        }
    }
    gl.ActiveTexture(GL_TEXTURE1);
    gl.BindTexture(GL_TEXTURE_2D, 0);
    gl.BindSampler(1, 0);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, 0);
    gl.BindSampler(0, 0);
    gl.BindVertexArray(0);
    // Checked only after the unbinding, so a failed draw does not leave its textures and samplers
    // bound.
    if (!drawn) return drawn;
    return picture.finish_drawing();
}

// The libswscale path is tied to the output size only and made at first use; the source size comes
// with each frame.
Status GpuConverter::State::convert_sws(const CapturedFrame& frame, PoolPicture& picture,
                                        const std::filesystem::path& log_path) {
    if (!sws) sws = std::make_unique<detail::SwsPath>(width, height);
    return sws->convert(frame, picture, log_path);
}

// The direct conversion cannot scale: it needs a frame of exactly the output size that
// bgrx_nv12_fits() accepts. Everything else goes through libswscale.
Status GpuConverter::State::convert_in_memory(const CapturedFrame& frame, PoolPicture& picture,
                                             const std::filesystem::path& log_path) {
    if (frame.width != width || frame.height != height || !bgrx_nv12_fits(width, height))
        return convert_sws(frame, picture, log_path);
    // A chroma sample is a pair of bytes, so 960 samples make a row of 1920 bytes.
    bgrx_to_nv12({frame.pixels, frame.width, frame.height, frame.stride},
                 {picture.cpu_luma(), picture.cpu_chroma(), width, picture.chroma_width() * 2});
    // Marks the picture as lying in memory, without which read() would not look there.
    picture.mark_cpu();
    return {};
}

GpuConverter::GpuConverter(std::unique_ptr<State> state) : state_(std::move(state)) {}
GpuConverter::~GpuConverter() = default;

// Fails only for a size that is too small, an unusable GPU or planes that cannot be made. Shaders
// that do not build are no error: the converter then starts with libswscale.
Result<std::unique_ptr<GpuConverter>> GpuConverter::create(const GpuDevice& gpu, std::uint32_t width,
                                                           std::uint32_t height, std::uint32_t fps, bool b_frames,
                                                           const std::filesystem::path& log_path, ConverterOptions options) {
    if (width < 2 || height < 2) return std::unexpected(fmt::format("Ausgabegröße {}×{} ist zu klein", width, height));
    const std::uint32_t count = converter_pool_size(env_text("TW_POOL"), b_frames);

    auto scope = DeviceScope::enter(gpu);
    if (!scope) return std::unexpected("GPU-Gerät nicht nutzbar: " + platform::egl_last_error_text());
    auto gl = platform::GlApi::load();
    if (!gl) return std::unexpected(gl.error());

    auto s = std::make_unique<State>();
    s->gpu = gpu;
    s->gl = *gl;
    s->width = width;
    s->height = height;
    s->fps = fps;
    // Setting TW_CONV_VP turns the shaders off from the start, which leaves libswscale.
    s->shaders = !env_set("TW_CONV_VP");
    const bool cpu_rasteriser = gpu.vendor == GpuVendor::software && !options.shaders_on_cpu_rasteriser;

    // Pictures in VA-API surfaces let a hardware encoder take them without a
    // copy; where the device has none, plain GL planes read back to memory.
    // On a CPU rasteriser the GL planes wait for the first overlay frame.
    std::shared_ptr<platform::VaDisplay> va_display;
    bool va = s->shaders && !cpu_rasteriser;
    if (va) {
        // A missing render node is turned into the same kind of error as a failed open, so both
        // end in the one fallback below.
        auto opened = gpu.render_node.empty() ? Result<std::shared_ptr<platform::VaDisplay>>(std::unexpected(std::string("kein DRM-Gerät")))
                                              : platform::VaDisplay::open(gpu.render_node);
        if (opened) va_display = *opened;
        else {
            recorder_log(log_path, "Umrechnung: NV12 als VA-API-Oberfläche nicht möglich, ohne weiter");
            va = false;
        }
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        auto picture = std::make_shared<PoolPicture>(gpu, *gl, width, height);
        if (s->shaders && !cpu_rasteriser) {
            if (va) {
                if (auto made = picture->make_va_planes(va_display); !made) {
                    // Only the first picture may decide against VA surfaces, so that the pool
                    // stays uniform: a failure at i = 0 moves all pictures to GL planes, one at i
                    // = 2 ends create().
                    if (i > 0) return std::unexpected(made.error());
                    recorder_log(log_path, "Umrechnung: NV12 als VA-API-Oberfläche nicht möglich, ohne weiter");
                    va = false;
                    // Starts over with a fresh picture instead of building GL planes on one whose
                    // VA set-up failed partway.
                    picture = std::make_shared<PoolPicture>(gpu, *gl, width, height);
                }
            }
            if (!va) {
                if (auto made = picture->make_gl_planes(true); !made) return std::unexpected(made.error());
            }
        }
        s->pool.push_back(std::move(picture));
        s->in_use.push_back(std::make_shared<std::atomic<bool>>(false));
    }

    if (s->shaders) {
        // Gathers all steps so that a failure in any of them meets the same fallback. Results go
        // into the state at once, where drop_shaders() finds them. On a CPU rasteriser this runs
        // too, ready for the first overlay frame.
        const auto build = [&]() -> Status {
            auto vs = detail::compile_shader(s->gl, gpu.gles, "vs");
            if (!vs) return std::unexpected(vs.error());
            s->vs = *vs;
            auto y = s->link("ps_y");
            if (!y) return std::unexpected(y.error());
            s->ps_y = *y;
            auto uv = s->link("ps_uv");
            if (!uv) return std::unexpected(uv.error());
            s->ps_uv = *uv;
            s->gl.GenSamplers(1, &s->sampler);
            s->gl.SamplerParameteri(s->sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            s->gl.SamplerParameteri(s->sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            for (const GLenum axis : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
                s->gl.SamplerParameteri(s->sampler, axis, GL_CLAMP_TO_EDGE);
            s->gl.SamplerParameterf(s->sampler, GL_TEXTURE_MIN_LOD, 0.0F);
            // A core profile draws nothing without a vertex array bound, even if that array is
            // empty.
            s->gl.GenVertexArrays(1, &s->vao);
            if (const GLenum e = s->gl.GetError(); e != GL_NO_ERROR) return std::unexpected(platform::gl_error_text(e));
            return {};
        };
        if (auto built = build(); !built) {
            recorder_log(log_path, fmt::format("Umrechnung: eigener Shader geht nicht ({}) – nehme libswscale", built.error()));
            s->drop_shaders();
        }
    }
    // Must follow the build above, which may have cleared shaders.
    s->cpu_rasteriser_rule = s->shaders && cpu_rasteriser;
    const bool on_gpu = s->shaders && !s->cpu_rasteriser_rule;
    recorder_log(log_path, fmt::format("Umrechnung: {} NV12-Bilder {}×{} {}, {}", count, width, height,
                                       on_gpu ? "auf der GPU" : "im Arbeitsspeicher",
                                       on_gpu ? kModeShaders : s->shaders ? kModeInMemoryUnlessOverlay : kModeSws));
    return std::unique_ptr<GpuConverter>(new GpuConverter(std::move(s)));
}

// An empty optional is not an error: it means that all pool pictures are still in use. On success
// the returned frame shares the picture and its flag.
Result<std::optional<ConvertedFrame>> GpuConverter::convert(const CapturedFrame& frame, const OverlayInput* overlay,
                                                           const std::filesystem::path& log_path) {
    State& s = *state_;
    // Four bytes per pixel: a 1920 wide frame needs a stride of at least 7680. The uploads and
    // their row length rely on this check.
    if (frame.pixels == nullptr || frame.width == 0 || frame.height == 0 || frame.stride < frame.width * 4 ||
        frame.stride % 4 != 0)
        return std::unexpected(fmt::format("Bild {}×{} mit Zeilenabstand {} ist nicht lesbar", frame.width,
                                           frame.height, frame.stride));
    // Pictures written in memory are reused before untouched ones; on the GPU
    // the pool goes round, so that a picture whose read-back may still be
    // under way is the last to be drawn into again.
    const bool in_memory = !s.shaders || (s.cpu_rasteriser_rule && overlay == nullptr);
    const auto index = in_memory ? next_free_entry(s.in_use, s.next_index,
                                                   [&s](std::size_t i) { return s.pool[i]->has_cpu_memory(); })
                                 : next_free_entry(s.in_use, s.next_index);
    if (!index) return std::optional<ConvertedFrame>{};
    // The next search starts behind this entry and wraps round: after index 3 of 4 comes 0. It
    // moves on even if the conversion then fails.
    s.next_index = (*index + 1) % s.pool.size();
    PoolPicture& picture = *s.pool[*index];

    // This route draws nothing with GL, so no scope is entered.
    if (s.cpu_rasteriser_rule && overlay == nullptr) {
        if (auto done = s.convert_in_memory(frame, picture, log_path); !done) return std::unexpected(done.error());
    } else {
        if (s.shaders) {
            auto scope = DeviceScope::enter(s.gpu);
            if (!scope) return std::unexpected("GPU-Gerät nicht nutzbar: " + platform::egl_last_error_text());
            // On a CPU rasteriser a picture gets its GL planes the first time it is drawn with an
            // overlay; later calls find them there. A default Status counts as success.
            auto done = s.cpu_rasteriser_rule ? picture.make_gl_planes(true) : Status();
            if (done) done = s.convert_shaders(frame, overlay, picture);
            if (!done) {
                recorder_log(log_path, fmt::format("Umrechnung: Shader-Fehler ({}) – wechsle auf libswscale", done.error()));
                s.drop_shaders();
                // Otherwise later frames without an overlay would keep going to
                // convert_in_memory() instead of taking the same path as all others.
                s.cpu_rasteriser_rule = false;
            }
        }
        // Asked again instead of an else, so a frame whose shaders have just failed is still
        // converted and not lost.
        if (!s.shaders) {
            if (auto done = s.convert_sws(frame, picture, log_path); !done) return std::unexpected(done.error());
        }
    }
    // Set last, so the error returns above leave the entry free for the next frame. The release
    // order makes the finished picture visible to a thread that reads the flag with acquire.
    s.in_use[*index]->store(true, std::memory_order_release);
    return std::optional<ConvertedFrame>(std::in_place, s.pool[*index], s.in_use[*index]);
}

// The answer can change while running: after a shader failure in convert() it becomes
// video_processor, which here stands for libswscale.
ConverterMode GpuConverter::mode() const noexcept {
    if (!state_->shaders) return ConverterMode::video_processor;
    return state_->cpu_rasteriser_rule ? ConverterMode::in_memory_unless_overlay : ConverterMode::own_shaders;
}
std::uint32_t GpuConverter::pool_size() const noexcept { return static_cast<std::uint32_t>(state_->pool.size()); }
std::size_t GpuConverter::next_index() const noexcept { return state_->next_index; }
std::uint32_t GpuConverter::width() const noexcept { return state_->width; }
std::uint32_t GpuConverter::height() const noexcept { return state_->height; }

}  // namespace reelvane::video
