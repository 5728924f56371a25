/*
 * Fills a table of OpenGL function pointers through EGL and turns GL error codes into text.
 * Loading is all or nothing for the required functions: one that cannot be found fails the whole
 * load, while the EGL image function may be absent.
 */
#include "platform/gl_api.hpp"

#include <EGL/egl.h>

#include <fmt/format.h>

namespace reelvane::platform {
namespace {

// Keeps only the first name that failed: if glFlush and glFinish are both absent, missing stays
// "glFlush", which is looked up earlier.
template <class Fn>
bool lookup(Fn& slot, const char* name, const char*& missing) {
    slot = reinterpret_cast<Fn>(eglGetProcAddress(name));
    if (slot == nullptr && missing == nullptr) missing = name;
    return slot != nullptr;
}

}  // namespace

Result<GlApi> GlApi::load() {
    GlApi gl;
    const char* missing = nullptr;
// One word gives both the member and the GL name, so they cannot drift apart: REELVANE_GL(Flush)
// becomes lookup(gl.Flush, "glFlush", missing). A new required function needs a member of that
// name and a line here.
#define REELVANE_GL(name) lookup(gl.name, "gl" #name, missing)
    REELVANE_GL(GetError);
    REELVANE_GL(GetString);
    REELVANE_GL(GetIntegerv);
    REELVANE_GL(Enable);
    REELVANE_GL(Disable);
    REELVANE_GL(Flush);
    REELVANE_GL(Finish);
    REELVANE_GL(PixelStorei);
    REELVANE_GL(Viewport);
    REELVANE_GL(GenTextures);
    REELVANE_GL(DeleteTextures);
    REELVANE_GL(BindTexture);
    REELVANE_GL(ActiveTexture);
    REELVANE_GL(TexStorage2D);
    REELVANE_GL(TexImage2D);
    REELVANE_GL(TexSubImage2D);
    REELVANE_GL(TexParameteri);
    REELVANE_GL(GenFramebuffers);
    REELVANE_GL(DeleteFramebuffers);
    REELVANE_GL(BindFramebuffer);
    REELVANE_GL(FramebufferTexture2D);
    REELVANE_GL(CheckFramebufferStatus);
    REELVANE_GL(ReadPixels);
    REELVANE_GL(CreateShader);
    REELVANE_GL(ShaderSource);
    REELVANE_GL(CompileShader);
    REELVANE_GL(GetShaderiv);
    REELVANE_GL(GetShaderInfoLog);
    REELVANE_GL(DeleteShader);
    REELVANE_GL(CreateProgram);
    REELVANE_GL(AttachShader);
    REELVANE_GL(LinkProgram);
    REELVANE_GL(GetProgramiv);
    REELVANE_GL(GetProgramInfoLog);
    REELVANE_GL(DeleteProgram);
    REELVANE_GL(UseProgram);
    REELVANE_GL(GetUniformLocation);
    REELVANE_GL(Uniform2f);
    REELVANE_GL(Uniform1i);
    REELVANE_GL(Uniform4fv);
    REELVANE_GL(GenVertexArrays);
    REELVANE_GL(DeleteVertexArrays);
    REELVANE_GL(BindVertexArray);
    REELVANE_GL(DrawArrays);
    REELVANE_GL(GenBuffers);
    REELVANE_GL(DeleteBuffers);
    REELVANE_GL(BindBuffer);
    REELVANE_GL(BindBufferBase);
    REELVANE_GL(BufferData);
    REELVANE_GL(BufferSubData);
    REELVANE_GL(MapBufferRange);
    REELVANE_GL(UnmapBuffer);
    REELVANE_GL(FenceSync);
    REELVANE_GL(ClientWaitSync);
    REELVANE_GL(DeleteSync);
    REELVANE_GL(GenSamplers);
    REELVANE_GL(DeleteSamplers);
    REELVANE_GL(SamplerParameteri);
    REELVANE_GL(SamplerParameterf);
    REELVANE_GL(BindSampler);
#undef REELVANE_GL
    // Checked once after all the look-ups, so the bool that lookup returns is not needed here.
    if (missing != nullptr) return std::unexpected(fmt::format("OpenGL-Funktion {} fehlt", missing));
    // Looked up without the macro so that its absence does not fail the load; the pointer can be
    // null and has to be tested before use.
    gl.EGLImageTargetTexture2DOES =
        reinterpret_cast<void (*)(GLenum, void*)>(eglGetProcAddress("glEGLImageTargetTexture2DOES"));
    return gl;
}

// Takes a code already fetched and does not call glGetError itself. 1282 gives "0x0502
// GL_INVALID_OPERATION"; a code not listed keeps its number with the general word.
std::string gl_error_text(GLenum code) {
    const char* name = "GL-Fehler";
    switch (code) {
        case GL_NO_ERROR: name = "GL_NO_ERROR"; break;
        case GL_INVALID_ENUM: name = "GL_INVALID_ENUM"; break;
        case GL_INVALID_VALUE: name = "GL_INVALID_VALUE"; break;
        case GL_INVALID_OPERATION: name = "GL_INVALID_OPERATION"; break;
        case GL_INVALID_FRAMEBUFFER_OPERATION: name = "GL_INVALID_FRAMEBUFFER_OPERATION"; break;
        case GL_OUT_OF_MEMORY: name = "GL_OUT_OF_MEMORY"; break;
        default: break;
    }
    return fmt::format("0x{:04X} {}", static_cast<unsigned>(code), name);
}

}  // namespace reelvane::platform
