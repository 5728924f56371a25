/*
 * Creates an OpenGL context through EGL with no surface at all and ties its life to an object.
 * create works through display, API, context and activation, and returns a text naming the step
 * that failed. As no surface is bound, there is no default framebuffer and drawing needs a
 * framebuffer object.
 */
#include "support/gl_context.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <utility>

namespace reelvane::test {

std::expected<HeadlessGl, std::string> HeadlessGl::create() {
    auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!get_display) return std::unexpected(std::string("EGL ohne eglGetPlatformDisplayEXT (libegl-mesa0 fehlt?)"));
    // EGL returns the same display for the same arguments, so several contexts in one process
    // share it; initialising it again does no harm.
    EGLDisplay display = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
        return std::unexpected(std::string("EGL surfaceless nicht verfügbar (libegl-mesa0, libgl1-mesa-dri)"));
    // EGL starts out with OpenGL ES for each thread, so desktop OpenGL has to be chosen before the
    // context is created.
    if (!eglBindAPI(EGL_OPENGL_API)) return std::unexpected(std::string("EGL: kein Desktop-OpenGL"));
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) return std::unexpected(std::string("EGL: kein OpenGL-3.3-Kontext"));
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        // No HeadlessGl owns the context yet, so this path has to destroy it itself.
        eglDestroyContext(display, context);
        return std::unexpected(std::string("EGL: Kontext nicht aktivierbar"));
    }
    HeadlessGl gl;
    gl.display_ = display;
    gl.context_ = context;
    return gl;
}

// The emptied source has a null context, which makes its destructor return early.
HeadlessGl::HeadlessGl(HeadlessGl&& o) noexcept
    : display_(std::exchange(o.display_, nullptr)), context_(std::exchange(o.context_, nullptr)) {}

HeadlessGl::~HeadlessGl() {
    if (!context_) return;
    // A context that is still current is merely marked for deletion, so it is released first. That
    // works on the calling thread, so the object should end on the thread that created it.
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
}

}  // namespace reelvane::test
