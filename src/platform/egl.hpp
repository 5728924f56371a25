#pragma once
// EGL: an initialised display with one OpenGL 4.5 core (or OpenGL ES 3.2)
// context and no surface. The context is current on at most one thread at a
// time; whoever uses it takes the mutex, makes it current, and releases it
// before unlocking (video/gpu.hpp has the guard that does both).

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "base/errors.hpp"
#include "base/fair_mutex.hpp"

namespace reelvane::platform {

// "0x3003 EGL_BAD_ALLOC" of an eglGetError code.
std::string egl_error_text(EGLint code);
// The text of the calling thread's last EGL error.
std::string egl_last_error_text();

enum class EglSource {
    x11,          // the display of the X server of $DISPLAY (the GPU that drives the screen)
    surfaceless,  // Mesa's surfaceless platform: the system's default render device
    first_device  // the first device that EGL_EXT_device_enumeration lists
};

// The EGL devices of the machine (EGL_EXT_device_enumeration); an error
// when EGL cannot list them.
Result<std::size_t> egl_device_count();

class EglContext {
public:
    // Opens the display, initialises it, and creates the context (GL 4.5 core,
    // else GLES 3.2). The error text names the failing step.
    static Result<std::shared_ptr<EglContext>> open(EglSource source);
    // The same on one of the machine's EGL devices (EGL_EXT_device_enumeration order).
    static Result<std::shared_ptr<EglContext>> open_device(std::size_t index);

    ~EglContext();
    EglContext(const EglContext&) = delete;
    EglContext& operator=(const EglContext&) = delete;

    EGLDisplay display() const noexcept { return display_; }
    EGLContext context() const noexcept { return context_; }
    bool gles() const noexcept { return gles_; }
    // Serialises every use of the context between threads.
    FairMutex& mutex() noexcept { return mutex_; }

    // Binds the context to the calling thread without a surface (hold the mutex).
    bool make_current() const noexcept;
    void release_current() const noexcept;

    // What EGL_EXT_device_query says about the device behind the display.
    struct DeviceFacts {
        bool queried = false;   // the display answered EGL_DEVICE_EXT
        bool software = false;  // EGL_MESA_device_software: a CPU rasteriser
        std::string drm_node;   // render node, else primary node; empty when none
    };
    DeviceFacts device_facts() const;

private:
    EglContext() = default;
    static Result<std::shared_ptr<EglContext>> init(std::shared_ptr<EglContext> self, Result<EGLDisplay> display);

    void* x_display_ = nullptr;  // Xlib Display of the x11 source; closed after eglTerminate
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    bool gles_ = false;
    FairMutex mutex_;
};

}  // namespace reelvane::platform
