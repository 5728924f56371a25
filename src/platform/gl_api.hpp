#pragma once
// The OpenGL entry points the converter uses, looked up through EGL so that
// they answer for the context's API (desktop GL 4.5 core or GLES 3.2) and
// not for whatever libGL happens to be linked first.

#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1  // only for decltype of the entry points; nothing calls them directly
#endif
#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

#include "base/errors.hpp"

namespace reelvane::platform {

struct GlApi {
    decltype(&::glGetError) GetError = nullptr;
    decltype(&::glGetString) GetString = nullptr;
    decltype(&::glGetIntegerv) GetIntegerv = nullptr;
    decltype(&::glEnable) Enable = nullptr;
    decltype(&::glDisable) Disable = nullptr;
    decltype(&::glFlush) Flush = nullptr;
    decltype(&::glFinish) Finish = nullptr;
    decltype(&::glPixelStorei) PixelStorei = nullptr;
    decltype(&::glViewport) Viewport = nullptr;

    decltype(&::glGenTextures) GenTextures = nullptr;
    decltype(&::glDeleteTextures) DeleteTextures = nullptr;
    decltype(&::glBindTexture) BindTexture = nullptr;
    decltype(&::glActiveTexture) ActiveTexture = nullptr;
    decltype(&::glTexStorage2D) TexStorage2D = nullptr;
    decltype(&::glTexImage2D) TexImage2D = nullptr;
    decltype(&::glTexSubImage2D) TexSubImage2D = nullptr;
    decltype(&::glTexParameteri) TexParameteri = nullptr;

    decltype(&::glGenFramebuffers) GenFramebuffers = nullptr;
    decltype(&::glDeleteFramebuffers) DeleteFramebuffers = nullptr;
    decltype(&::glBindFramebuffer) BindFramebuffer = nullptr;
    decltype(&::glFramebufferTexture2D) FramebufferTexture2D = nullptr;
    decltype(&::glCheckFramebufferStatus) CheckFramebufferStatus = nullptr;
    decltype(&::glReadPixels) ReadPixels = nullptr;

    decltype(&::glCreateShader) CreateShader = nullptr;
    decltype(&::glShaderSource) ShaderSource = nullptr;
    decltype(&::glCompileShader) CompileShader = nullptr;
    decltype(&::glGetShaderiv) GetShaderiv = nullptr;
    decltype(&::glGetShaderInfoLog) GetShaderInfoLog = nullptr;
    decltype(&::glDeleteShader) DeleteShader = nullptr;
    decltype(&::glCreateProgram) CreateProgram = nullptr;
    decltype(&::glAttachShader) AttachShader = nullptr;
    decltype(&::glLinkProgram) LinkProgram = nullptr;
    decltype(&::glGetProgramiv) GetProgramiv = nullptr;
    decltype(&::glGetProgramInfoLog) GetProgramInfoLog = nullptr;
    decltype(&::glDeleteProgram) DeleteProgram = nullptr;
    decltype(&::glUseProgram) UseProgram = nullptr;
    decltype(&::glGetUniformLocation) GetUniformLocation = nullptr;
    decltype(&::glUniform2f) Uniform2f = nullptr;
    decltype(&::glUniform1i) Uniform1i = nullptr;
    decltype(&::glUniform4fv) Uniform4fv = nullptr;

    decltype(&::glGenVertexArrays) GenVertexArrays = nullptr;
    decltype(&::glDeleteVertexArrays) DeleteVertexArrays = nullptr;
    decltype(&::glBindVertexArray) BindVertexArray = nullptr;
    decltype(&::glDrawArrays) DrawArrays = nullptr;

    decltype(&::glGenBuffers) GenBuffers = nullptr;
    decltype(&::glDeleteBuffers) DeleteBuffers = nullptr;
    decltype(&::glBindBuffer) BindBuffer = nullptr;
    decltype(&::glBindBufferBase) BindBufferBase = nullptr;
    decltype(&::glBufferData) BufferData = nullptr;
    decltype(&::glBufferSubData) BufferSubData = nullptr;
    decltype(&::glMapBufferRange) MapBufferRange = nullptr;
    decltype(&::glUnmapBuffer) UnmapBuffer = nullptr;

    decltype(&::glFenceSync) FenceSync = nullptr;
    decltype(&::glClientWaitSync) ClientWaitSync = nullptr;
    decltype(&::glDeleteSync) DeleteSync = nullptr;

    decltype(&::glGenSamplers) GenSamplers = nullptr;
    decltype(&::glDeleteSamplers) DeleteSamplers = nullptr;
    decltype(&::glSamplerParameteri) SamplerParameteri = nullptr;
    decltype(&::glSamplerParameterf) SamplerParameterf = nullptr;
    decltype(&::glBindSampler) BindSampler = nullptr;

    // GL_OES_EGL_image: a texture whose storage is an EGLImage (a DMA-BUF
    // plane of a VA-API surface); none when the driver lacks it.
    void (*EGLImageTargetTexture2DOES)(GLenum target, void* image) = nullptr;

    // Every entry point but the optional ones, or the name of the first
    // missing one.
    static Result<GlApi> load();
};

// "0x0506 GL_INVALID_FRAMEBUFFER_OPERATION" of a glGetError code.
std::string gl_error_text(GLenum code);

}  // namespace reelvane::platform
