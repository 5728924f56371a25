// The player's pictures in a GL texture of the window's context: RGBA
// pictures uploaded as they are, YUV planes converted and scaled by a shader.

#include <functional>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/log.hpp"
#include "core/resources.hpp"
#include "media/player.hpp"
#include "platform/gl_api.hpp"
#include "video/gpu.hpp"

namespace reelvane {

namespace {

using platform::GlApi;

// A GL name and the call that deletes it, run when the owner goes.
class GlOwned {
public:
    GlOwned() = default;
    GlOwned(GLuint id, std::function<void(GLuint)> release) : id_(id), release_(std::move(release)) {}
    GlOwned(GlOwned&& other) noexcept : id_(std::exchange(other.id_, 0)), release_(std::move(other.release_)) {}
    GlOwned& operator=(GlOwned&& other) noexcept {
        // The temporary takes over the other's name, swaps it in and deletes our old name as it
        // goes. Assigning an owner to itself keeps its name.
        GlOwned(std::move(other)).swap(*this);
        return *this;
    }
    GlOwned(const GlOwned&) = delete;
    GlOwned& operator=(const GlOwned&) = delete;
    ~GlOwned() {
        // The deletion is a GL call, so an owner holding a name must go while its context is
        // current.
        if (id_ != 0 && release_) release_(id_);
    }
    GLuint id() const { return id_; }

private:
    void swap(GlOwned& other) noexcept {
        std::swap(id_, other.id_);
        std::swap(release_, other.release_);
    }
    GLuint id_ = 0;
    std::function<void(GLuint)> release_;
};

// Makes a texture without storage and leaves the active unit's binding as it was. The owner is
// empty when GL gives no name.
GlOwned make_texture(const GlApi& gl, GLint filter) {
    GLuint id = 0;
    gl.GenTextures(1, &id);
    if (id == 0) return {};
    GLint previous = 0;
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    gl.BindTexture(GL_TEXTURE_2D, id);
    // GL's default minifying filter expects mipmaps; without this setting a texture that has only
    // level 0 would be incomplete and could not be sampled.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    // The function pointer is copied into the deleter, so the owner may outlive this `gl`.
    return {id, [del = gl.DeleteTextures](GLuint name) { del(1, &name); }};
}

void drop_old_errors(const GlApi& gl) {
    // The bound ends the loop even where GetError keeps reporting an error, as it may without a
    // usable context.
    for (int i = 0; i < 32 && gl.GetError() != GL_NO_ERROR; ++i) {
        // errors left by earlier calls, so that the check after ours is ours
    }
}

// Reports the first error flag found, under the caller's label. It can speak for the caller's own
// calls only if old errors were dropped beforehand.
Status gl_status(const GlApi& gl, std::string_view what) {
    if (const GLenum e = gl.GetError(); e != GL_NO_ERROR)
        return std::unexpected(fmt::format("{}: {}", what, platform::gl_error_text(e)));
    return {};
}

// The state of the window's context that an upload or a conversion
// changes, put back afterwards: the GUI toolkit draws in the same context.
class SavedGlState {
public:
    // Holds a reference to `gl`, which must outlive this object.
    explicit SavedGlState(const GlApi& gl) : gl_(gl) {
        gl.GetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer_);
        gl.GetIntegerv(GL_VIEWPORT, viewport_);
        gl.GetIntegerv(GL_CURRENT_PROGRAM, &program_);
        gl.GetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertex_array_);
        // Read before the loop below, which switches the active unit to reach each unit's binding.
        gl.GetIntegerv(GL_ACTIVE_TEXTURE, &active_texture_);
        for (GLenum i = 0; i < 2; ++i) {
            gl.ActiveTexture(GL_TEXTURE0 + i);
            gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &textures_[i]);
        }
        gl.GetIntegerv(GL_BLEND, &blend_);
        gl.GetIntegerv(GL_SCISSOR_TEST, &scissor_);
        gl.GetIntegerv(GL_UNPACK_ALIGNMENT, &unpack_alignment_);
        gl.GetIntegerv(GL_UNPACK_ROW_LENGTH, &unpack_row_length_);
    }
    // Runs on every way out of fill, early error returns included, so a failed conversion also
    // leaves the toolkit's state in place.
    ~SavedGlState() {
        gl_.PixelStorei(GL_UNPACK_ROW_LENGTH, unpack_row_length_);
        gl_.PixelStorei(GL_UNPACK_ALIGNMENT, unpack_alignment_);
        blend_ ? gl_.Enable(GL_BLEND) : gl_.Disable(GL_BLEND);
        scissor_ ? gl_.Enable(GL_SCISSOR_TEST) : gl_.Disable(GL_SCISSOR_TEST);
        for (GLenum i = 0; i < 2; ++i) {
            gl_.ActiveTexture(GL_TEXTURE0 + i);
            gl_.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(textures_[i]));
        }
        // Comes after the loop, which leaves unit 1 active.
        gl_.ActiveTexture(static_cast<GLenum>(active_texture_));
        gl_.BindVertexArray(static_cast<GLuint>(vertex_array_));
        gl_.UseProgram(static_cast<GLuint>(program_));
        gl_.Viewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
        gl_.BindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(framebuffer_));
    }
    SavedGlState(const SavedGlState&) = delete;
    SavedGlState& operator=(const SavedGlState&) = delete;

private:
    const GlApi& gl_;
    GLint framebuffer_ = 0;
    GLint viewport_[4] = {};
    GLint program_ = 0;
    GLint vertex_array_ = 0;
    GLint active_texture_ = GL_TEXTURE0;
    GLint textures_[2] = {};  // units 0 and 1
    GLint blend_ = 0;
    GLint scissor_ = 0;
    GLint unpack_alignment_ = 4;
    GLint unpack_row_length_ = 0;
};

// Compiles one stage of the shared shader text. The ENTRY_ define in the head, ENTRY_vs or
// ENTRY_fs, tells the text which stage it is built for. On success the caller owns the shader and
// must delete it.
Result<GLuint> compile(const GlApi& gl, bool gles, GLenum stage, std::string_view entry) {
    const auto text = resource_bytes("shaders/player.glsl");
    if (!text) return std::unexpected(std::string("Player-Shader: Shader-Text fehlt"));
    const std::string head = fmt::format(
        "{}\n#define ENTRY_{}\n", gles ? "#version 300 es\nprecision highp float;\nprecision highp int;" : "#version 330 core",
        entry);
    // The head goes first because GLSL wants #version ahead of all other code.
    const GLchar* parts[] = {head.c_str(), reinterpret_cast<const GLchar*>(text->data())};
    // Explicit lengths, so the resource's bytes need no terminating zero.
    const GLint lengths[] = {static_cast<GLint>(head.size()), static_cast<GLint>(text->size())};
    const GLuint shader = gl.CreateShader(stage);
    if (shader == 0) return std::unexpected(fmt::format("Player-Shader {}: {}", entry, platform::gl_error_text(gl.GetError())));
    gl.ShaderSource(shader, 2, parts, lengths);
    gl.CompileShader(shader);
    GLint ok = GL_FALSE;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    char log[1024] = {};
    gl.GetShaderInfoLog(shader, sizeof log, nullptr, log);
    gl.DeleteShader(shader);
    return std::unexpected(fmt::format("Player-Shader {}: {}", entry, log));
}

// The program of player.glsl and its uniforms.
struct YuvProgram {
    GlOwned program;
    GlOwned vertex_array;  // empty: the vertices come from gl_VertexID
    GLint rows[3] = {-1, -1, -1};

    // Compiles and links both stages, then looks up what convert sets for each picture. Whatever
    // was made before a failure is deleted on the way out.
    static Result<YuvProgram> make(const GlApi& gl) {
        const auto* version = reinterpret_cast<const char*>(gl.GetString(GL_VERSION));
        // OpenGL ES needs another #version line and default precisions; a missing version string
        // is taken as desktop GL.
        const bool gles = version != nullptr && std::string_view(version).starts_with("OpenGL ES");
        auto vs = compile(gl, gles, GL_VERTEX_SHADER, "vs");
        if (!vs) return std::unexpected(vs.error());
        auto fs = compile(gl, gles, GL_FRAGMENT_SHADER, "fs");
        if (!fs) {
            // Shaders are bare names without an owner here, so the finished vertex shader is
            // deleted by hand.
            gl.DeleteShader(*vs);
            return std::unexpected(fs.error());
        }
        YuvProgram p;
        p.program = GlOwned(gl.CreateProgram(), gl.DeleteProgram);
        gl.AttachShader(p.program.id(), *vs);
        gl.AttachShader(p.program.id(), *fs);
        gl.LinkProgram(p.program.id());
        // The program is linked by now and no longer needs the shader objects; GL frees them once
        // nothing has them attached.
        gl.DeleteShader(*vs);
        gl.DeleteShader(*fs);
        GLint ok = GL_FALSE;
        gl.GetProgramiv(p.program.id(), GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) {
            char log[1024] = {};
            gl.GetProgramInfoLog(p.program.id(), sizeof log, nullptr, log);
            return std::unexpected(fmt::format("Player-Shader: {}", log));
        }
        GLint previous = 0;
        gl.GetIntegerv(GL_CURRENT_PROGRAM, &previous);
        // Uniform1i acts on the program in use, so ours is made current for a moment and the
        // previous one put back.
        gl.UseProgram(p.program.id());
        // The samplers are tied to units 0 and 1 for good; convert must upload luma on unit 0 and
        // chroma on unit 1 to match.
        gl.Uniform1i(gl.GetUniformLocation(p.program.id(), "plane_y"), 0);
        gl.Uniform1i(gl.GetUniformLocation(p.program.id(), "plane_uv"), 1);
        gl.UseProgram(static_cast<GLuint>(previous));
        const char* rows[] = {"to_r", "to_g", "to_b"};
        // A name the linked program does not have gives -1, and GL ignores a uniform set at that
        // location.
        for (int i = 0; i < 3; ++i) p.rows[i] = gl.GetUniformLocation(p.program.id(), rows[i]);
        GLuint vao = 0;
        // A core profile draws nothing without a vertex array bound, even when no attributes are
        // read.
        gl.GenVertexArrays(1, &vao);
        p.vertex_array = GlOwned(vao, [del = gl.DeleteVertexArrays](GLuint name) { del(1, &name); });
        if (auto s = gl_status(gl, "Player-Shader"); !s) return std::unexpected(s.error());
        return p;
    }
};

// One plane as a texture: R8 samples, or RG8 for U, V pairs.
struct PlaneTexture {
    explicit PlaneTexture(bool two) : pairs(two) {}
    const bool pairs;
    GlOwned texture;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    // Into the texture bound to the active unit.
    void upload(const GlApi& gl, const std::uint8_t* data, std::uint32_t stride, std::uint32_t w, std::uint32_t h) {
        // Made at the first picture, with linear filtering, which smooths the planes when they are
        // scaled.
        if (texture.id() == 0) texture = make_texture(gl, GL_LINEAR);
        gl.BindTexture(GL_TEXTURE_2D, texture.id());
        const GLenum format = pairs ? GL_RG : GL_RED;
        // Rows may start at any byte; GL's default alignment of 4 would round the row step up.
        gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // GL counts the row length in pixels, not bytes: a stride of 1920 bytes is 1920 luma
        // samples but 960 U, V pairs.
        gl.PixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(stride / (pairs ? 2 : 1)));
        // Width and height start at 0, so the first upload takes this branch and creates the
        // storage. Later pictures of the same size only replace its contents.
        if (w != width || h != height) {
            gl.TexImage2D(GL_TEXTURE_2D, 0, pairs ? GL_RG8 : GL_R8, static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0,
                          format, GL_UNSIGNED_BYTE, data);
            width = w;
            height = h;
        } else {
            gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), format,
                             GL_UNSIGNED_BYTE, data);
        }
    }
};

// Turns away pictures GL could not upload: an empty size, missing planes, or a pixel count other
// than width × height. GL itself would read through the pointer without knowing the buffer's size.
bool frame_fits(const PlayerFrame& f) {
    if (f.width == 0 || f.height == 0) return false;
    if (f.planes) {
        const PlayerPlanes& p = *f.planes;
        return p.luma && p.chroma && p.width > 0 && p.height > 0 && p.chroma_width > 0 && p.chroma_height > 0;
    }
    // Multiplied as size_t, so that a large size does not wrap in 32 bits.
    return f.pixels.size() == std::size_t(f.width) * f.height;
}

class GlPlayerTexture final : public PlayerTexture {
public:
    GlPlayerTexture(GlApi gl, GlOwned texture, bool software)
        : gl_(gl), texture_(std::move(texture)), software_(software) {}

    // Storage of the picture's size, then its pixels.
    Status fill(const PlayerFrame& frame, bool new_size) {
        if (!frame_fits(frame))
            return std::unexpected(fmt::format("Textur {}×{}: Bild ohne passende Pixel", frame.width, frame.height));
        // Must precede our own calls: gl_status would otherwise blame this upload for an error the
        // toolkit left behind.
        drop_old_errors(gl_);
        // Lives until fill returns, so it covers convert as well, which changes state without
        // restoring it.
        const SavedGlState saved(gl_);
        gl_.ActiveTexture(GL_TEXTURE0);
        gl_.BindTexture(GL_TEXTURE_2D, texture_.id());
        gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl_.PixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        // Null for planes: TexImage2D then only reserves the storage, and the shader draws the
        // pixels into it afterwards.
        const void* rgba = frame.planes ? nullptr : frame.pixels.data();
        const auto w = static_cast<GLsizei>(frame.width);
        const auto h = static_cast<GLsizei>(frame.height);
        // Planes of an unchanged size take neither branch, since the storage is there already and
        // convert overwrites it.
        if (new_size)
            gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        else if (rgba)
            gl_.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        if (auto s = gl_status(gl_, fmt::format("Textur {}×{} hochladen", frame.width, frame.height)); !s) return s;
        // Recorded only after a successful upload, and before convert, which takes its viewport
        // from these fields.
        width_ = frame.width;
        height_ = frame.height;
        return frame.planes ? convert(*frame.planes) : Status{};
    }

    void replace(const PlayerFrame& frame) override { report(fill(frame, false)); }
    void respecify(const PlayerFrame& frame) override { report(fill(frame, true)); }
    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }
    std::uintptr_t handle() const override { return texture_.id(); }
    bool takes_planes() const override { return !software_; }

private:
    // The planes into their textures, and the shader's picture into ours.
    Status convert(const PlayerPlanes& p) {
        // Made once and kept. If it cannot be built, program_ stays empty and the next picture
        // with planes tries again.
        if (!program_) {
            auto made = YuvProgram::make(gl_);
            if (!made) return std::unexpected(made.error());
            program_ = std::move(*made);
        }
        // Attached once: a later change of size gives the same texture name new storage, so the
        // framebuffer still points at it.
        if (framebuffer_.id() == 0) {
            GLuint fbo = 0;
            gl_.GenFramebuffers(1, &fbo);
            framebuffer_ = GlOwned(fbo, [del = gl_.DeleteFramebuffers](GLuint name) { del(1, &name); });
            gl_.BindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
            gl_.FramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_.id(), 0);
            const GLenum status = gl_.CheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
            if (status != GL_FRAMEBUFFER_COMPLETE) {
                // Dropped so that the next picture builds and checks a new one instead of drawing
                // into an incomplete target.
                framebuffer_ = {};
                return std::unexpected(fmt::format("Player-Textur nicht als Ziel nutzbar (0x{:04X})", status));
            }
        }
        gl_.ActiveTexture(GL_TEXTURE0);
        luma_.upload(gl_, p.luma, p.luma_stride, p.width, p.height);
        gl_.ActiveTexture(GL_TEXTURE1);
        chroma_.upload(gl_, p.chroma, p.chroma_stride, p.chroma_width, p.chroma_height);
        if (auto s = gl_status(gl_, "YUV-Ebenen hochladen"); !s) return s;
        gl_.BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_.id());
        // The viewport has the size of the picture as shown, not of the planes, and this does the
        // scaling: planes of 1920 × 1080 can fill a texture of 1280 × 720.
        gl_.Viewport(0, 0, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
        // Blending or a scissor box left on by the toolkit would mix the picture with the old one
        // or cut it off.
        gl_.Disable(GL_BLEND);
        gl_.Disable(GL_SCISSOR_TEST);
        gl_.UseProgram(program_->program.id());
        // Each row of the matrix goes to its own uniform, in the order to_r, to_g, to_b, so no
        // transposing is involved.
        for (std::size_t i = 0; i < 3; ++i) gl_.Uniform4fv(program_->rows[i], 1, p.to_rgb[i].data());
        gl_.BindVertexArray(program_->vertex_array.id());
        // Three vertices make one triangle; no vertex buffer feeds them.
        gl_.DrawArrays(GL_TRIANGLES, 0, 3);
        return gl_status(gl_, "YUV-Bild umrechnen");
    }

    // Once per texture: a failing upload would otherwise log every frame.
    void report(const Status& upload) {
        if (!upload && !reported_) log_line(upload.error());
        reported_ = reported_ || !upload;
    }

    GlApi gl_;
    GlOwned texture_;
    bool software_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    std::optional<YuvProgram> program_;  // made with the first planes
    GlOwned framebuffer_;                // texture_ as the shader's target
    PlaneTexture luma_{false};   // unit 0
    PlaneTexture chroma_{true};  // unit 1
    bool reported_ = false;
};

// A software rasteriser runs the conversion shader on the CPU, where it costs
// more than libswscale's. The program's windows share one OpenGL driver, so
// the renderer is asked once per process (with the first texture) and said
// once when it is a software one.
bool gl_runs_on_cpu(const GlApi& gl) {
    // Initialised by the first call only; later calls return the stored answer without looking at
    // their `gl`.
    static const bool software = [&gl] {
        const GLubyte* text = gl.GetString(GL_RENDERER);
        // Without a renderer string, the classification works on an empty one.
        const std::string_view renderer = text ? reinterpret_cast<const char*>(text) : "";
        const bool on_cpu = video::classify_adapter(std::nullopt, false, renderer).vendor == video::GpuVendor::software;
        if (on_cpu)
            log_line(fmt::format("Player: OpenGL läuft in Software ({}) – Bilder werden mit libswscale umgerechnet",
                                 renderer));
        return on_cpu;
    }();
    return software;
}

}  // namespace

// Builds the texture and uploads the first picture in one go, so a texture that is returned
// already shows something. Needs the window's GL context to be current. On an error the owners
// delete what was made so far.
Result<std::unique_ptr<PlayerTexture>> make_gl_player_texture(const PlayerFrame& first) {
    if (!frame_fits(first))
        return std::unexpected(fmt::format("Textur {}×{}: Bild ohne passende Pixel", first.width, first.height));
    auto gl = GlApi::load();
    if (!gl) return std::unexpected(gl.error());
    GlOwned texture = make_texture(*gl, GL_LINEAR);
    // A name of 0 is how GenTextures shows that there was no context to make it in.
    if (texture.id() == 0) return std::unexpected(std::string("Textur anlegen: kein OpenGL-Kontext"));
    auto t = std::make_unique<GlPlayerTexture>(*gl, std::move(texture), gl_runs_on_cpu(*gl));
    // Passed as a new size because the texture has no storage yet. The error goes to the caller
    // and not through report, so nothing is logged here.
    if (auto filled = t->fill(first, true); !filled) return std::unexpected(filled.error());
    return t;
}

}  // namespace reelvane
