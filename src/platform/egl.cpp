/*
 * Gets an EGL display from an X server, the system default or an enumerated device, and creates
 * one context on it that is used without a surface. Both ways of opening run the same path: a
 * display helper picks the display, init then initialises it and creates the context, desktop GL
 * first and GLES second. Failures travel as text in the Result, built from the thread's EGL error
 * where an EGL call failed. The half-built object is owned by a shared_ptr from the start, so the
 * destructor cleans up after a failure at any step.
 */
#include "platform/egl.hpp"

#include <X11/Xlib.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <string_view>

#include <fmt/format.h>

#include "platform/driver_modules.hpp"
#include "platform/xlib_init.hpp"

namespace reelvane::platform {
namespace {

// Compares whole space-separated words, since a plain substring search would find
// EGL_EXT_device_drm inside EGL_EXT_device_drm_render_node. For the list "A_B A" and the name "A",
// the first word "A_B" differs, four characters are dropped, and the remaining "A" matches. A null
// list, which eglQueryString gives on failure, counts as having no extensions.
bool has_extension(const char* list, std::string_view name) {
    if (list == nullptr) return false;
    std::string_view rest(list);
    while (!rest.empty()) {
        const auto end = rest.find(' ');
        if (rest.substr(0, end) == name) return true;
        // The last word has no space after it; without this exit, end + 1 would wrap to 0 and the
        // loop would never advance.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return false;
}

// A non-null pointer does not prove that the function is supported, so callers check the extension
// string first and the pointer second.
template <class Fn>
Fn egl_proc(const char* name) {
    return reinterpret_cast<Fn>(eglGetProcAddress(name));
}

// Asks twice: first with no array to learn the count, then with an array of that size. No devices
// at all is a success with an empty vector.
Result<std::vector<EGLDeviceEXT>> egl_devices() {
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!has_extension(client, "EGL_EXT_device_enumeration") || !has_extension(client, "EGL_EXT_platform_device"))
        return std::unexpected(std::string("EGL ohne Geräteliste"));
    auto query_devices = egl_proc<PFNEGLQUERYDEVICESEXTPROC>("eglQueryDevicesEXT");
    EGLint count = 0;
    if (query_devices == nullptr || !query_devices(0, nullptr, &count))
        return std::unexpected("eglQueryDevicesEXT: " + egl_last_error_text());
    std::vector<EGLDeviceEXT> devices(static_cast<std::size_t>(std::max(count, 0)));
    if (count > 0 && !query_devices(count, devices.data(), &count))
        return std::unexpected("eglQueryDevicesEXT: " + egl_last_error_text());
    // The second call writes the number it really filled in, so entries beyond it are cut off if
    // the list shrank in between.
    devices.resize(static_cast<std::size_t>(std::max(count, 0)));
    return devices;
}

// The list is fetched anew on each call, so an index is checked against the devices present now.
// The display returned is not yet initialised; init does that.
Result<EGLDisplay> device_display(std::size_t index) {
    auto devices = egl_devices();
    if (!devices) return std::unexpected(devices.error());
    if (index >= devices->size()) return std::unexpected(std::string("kein EGL-Gerät"));
    EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, (*devices)[index], nullptr);
    if (d == EGL_NO_DISPLAY) return std::unexpected("eglGetPlatformDisplay: " + egl_last_error_text());
    return d;
}

// Only finds the display and leaves eglInitialize to init. x_display is written for the x11 source
// alone; for the others it stays as the caller set it.
Result<EGLDisplay> platform_display(EglSource source, void*& x_display) {
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    switch (source) {
        case EglSource::x11: {
            // Either extension will do: both define the same platform value, so the one call below
            // serves both.
            if (!has_extension(client, "EGL_KHR_platform_x11") && !has_extension(client, "EGL_EXT_platform_x11"))
                return std::unexpected(std::string("EGL ohne X11-Plattform"));
            Display* x = XOpenDisplay(nullptr);
            if (x == nullptr) return std::unexpected(std::string("X-Server nicht erreichbar"));
            // Handed to the owner before EGL is asked, so that the connection is still closed by
            // the destructor if eglGetPlatformDisplay fails.
            x_display = x;
            EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, x, nullptr);
            if (d == EGL_NO_DISPLAY) return std::unexpected("eglGetPlatformDisplay: " + egl_last_error_text());
            return d;
        }
        case EglSource::surfaceless: {
            if (has_extension(client, "EGL_MESA_platform_surfaceless")) {
                EGLDisplay d = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
                if (d != EGL_NO_DISPLAY) return d;
            }
            // Reached when Mesa's platform is not offered or gave no display; EGL then picks its
            // own default.
            EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
            if (d == EGL_NO_DISPLAY) return std::unexpected("eglGetDisplay: " + egl_last_error_text());
            return d;
        }
        case EglSource::first_device: return device_display(0);
    }
    return std::unexpected(std::string("unbekannte EGL-Quelle"));
}

}  // namespace

// Pads the code to four hex digits and adds its name; a code not listed keeps the general word, so
// 0x1234 gives "0x1234 EGL-Fehler".
std::string egl_error_text(EGLint code) {
    const char* name = "EGL-Fehler";
    switch (code) {
        case EGL_SUCCESS: name = "EGL_SUCCESS"; break;
        case EGL_NOT_INITIALIZED: name = "EGL_NOT_INITIALIZED"; break;
        case EGL_BAD_ACCESS: name = "EGL_BAD_ACCESS"; break;
        case EGL_BAD_ALLOC: name = "EGL_BAD_ALLOC"; break;
        case EGL_BAD_ATTRIBUTE: name = "EGL_BAD_ATTRIBUTE"; break;
        case EGL_BAD_CONFIG: name = "EGL_BAD_CONFIG"; break;
        case EGL_BAD_CONTEXT: name = "EGL_BAD_CONTEXT"; break;
        case EGL_BAD_CURRENT_SURFACE: name = "EGL_BAD_CURRENT_SURFACE"; break;
        case EGL_BAD_DISPLAY: name = "EGL_BAD_DISPLAY"; break;
        case EGL_BAD_MATCH: name = "EGL_BAD_MATCH"; break;
        case EGL_BAD_NATIVE_PIXMAP: name = "EGL_BAD_NATIVE_PIXMAP"; break;
        case EGL_BAD_NATIVE_WINDOW: name = "EGL_BAD_NATIVE_WINDOW"; break;
        case EGL_BAD_PARAMETER: name = "EGL_BAD_PARAMETER"; break;
        case EGL_BAD_SURFACE: name = "EGL_BAD_SURFACE"; break;
        case EGL_CONTEXT_LOST: name = "EGL_CONTEXT_LOST"; break;
        default: break;
    }
    return fmt::format("0x{:04X} {}", static_cast<unsigned>(code), name);
}

// eglGetError also resets the thread's error to EGL_SUCCESS, so call this once per failure, before
// any other EGL call, and keep the text if it is needed later.
std::string egl_last_error_text() { return egl_error_text(eglGetError()); }

Result<std::size_t> egl_device_count() {
    auto devices = egl_devices();
    if (!devices) return std::unexpected(devices.error());
    return devices->size();
}

// The constructor is private, which rules out make_shared. A failed display is passed on to init,
// which returns its error and drops the object.
Result<std::shared_ptr<EglContext>> EglContext::open(EglSource source) {
    std::shared_ptr<EglContext> self(new EglContext());
    auto display = platform_display(source, self->x_display_);
    return init(std::move(self), display);
}

// x_display_ stays null here, which tells the destructor to leave the shared device display
// initialised.
Result<std::shared_ptr<EglContext>> EglContext::open_device(std::size_t index) {
    return init(std::shared_ptr<EglContext>(new EglContext()), device_display(index));
}

Result<std::shared_ptr<EglContext>> EglContext::init(std::shared_ptr<EglContext> self, Result<EGLDisplay> display) {
    if (!display) return std::unexpected(display.error());
    EGLint major = 0;
    EGLint minor = 0;
    if (!eglInitialize(*display, &major, &minor)) return std::unexpected("eglInitialize: " + egl_last_error_text());
    // Set only once eglInitialize has succeeded, so the destructor never touches a display that
    // was not initialised.
    self->display_ = *display;
    keep_driver_modules_loaded();

    const char* ext = eglQueryString(self->display_, EGL_EXTENSIONS);
    // make_current binds the context with EGL_NO_SURFACE, which needs this extension.
    if (!has_extension(ext, "EGL_KHR_surfaceless_context"))
        return std::unexpected(std::string("EGL_KHR_surfaceless_context fehlt"));
    const bool configless = has_extension(ext, "EGL_KHR_no_config_context") || has_extension(ext, "EGL_MESA_configless_context");

    // eglBindAPI sets per-thread state that decides which kind of context eglCreateContext makes,
    // so it has to come first. With a configless extension EGL_NO_CONFIG_KHR is passed on as it
    // is; otherwise the first config that can render with the wanted API is taken.
    const auto create = [&](EGLenum api, const EGLint* attribs, EGLint renderable) -> EGLContext {
        if (!eglBindAPI(api)) return EGL_NO_CONTEXT;
        EGLConfig config = EGL_NO_CONFIG_KHR;
        if (!configless) {
            const EGLint wanted[] = {EGL_RENDERABLE_TYPE, renderable, EGL_NONE};
            EGLint n = 0;
            if (!eglChooseConfig(self->display_, wanted, &config, 1, &n) || n < 1) return EGL_NO_CONTEXT;
        }
        return eglCreateContext(self->display_, config, EGL_NO_CONTEXT, attribs);
    };
    const EGLint core45[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
                             EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    self->context_ = create(EGL_OPENGL_API, core45, EGL_OPENGL_BIT);
    if (self->context_ == EGL_NO_CONTEXT) {
        // Saved now because the GLES attempt makes further EGL calls, which replace the error; the
        // final message reports both attempts.
        const std::string gl_error = egl_last_error_text();
        const EGLint es32[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 2, EGL_NONE};
        self->context_ = create(EGL_OPENGL_ES_API, es32, EGL_OPENGL_ES3_BIT);
        if (self->context_ == EGL_NO_CONTEXT)
            return std::unexpected(fmt::format("OpenGL 4.5: {}, OpenGL ES 3.2: {}", gl_error, egl_last_error_text()));
        self->gles_ = true;
    }
    return self;
}

// Also runs for objects that init gave up on, hence the check of each handle. The order matters:
// the context belongs to the display, and the display uses the X connection, so they go in that
// sequence.
EglContext::~EglContext() {
    if (display_ != EGL_NO_DISPLAY) {
        if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
        // Surfaceless and device displays are one per process and may serve
        // another context; only the display of our own X connection is ours to end.
        if (x_display_ != nullptr) eglTerminate(display_);
    }
    // A Display whose server went away is left open: closing it writes to
    // the dead socket, which ends in the I/O-error handler, and that keeps
    // this thread until the process has ended with its session.
    if (x_display_ != nullptr && !xlib_server_gone(x_display_)) XCloseDisplay(static_cast<Display*>(x_display_));
}

// On false the reason is still in the thread's EGL error, for egl_last_error_text to read.
bool EglContext::make_current() const noexcept {
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

void EglContext::release_current() const noexcept {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

// Every early return hands back the defaults, so queried == false means that software and drm_node
// say nothing about the device.
EglContext::DeviceFacts EglContext::device_facts() const {
    DeviceFacts facts;
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // EGL_EXT_device_base is the older extension that includes the device query, so either name is
    // enough.
    if (!has_extension(client, "EGL_EXT_device_query") && !has_extension(client, "EGL_EXT_device_base")) return facts;
    auto query_display = egl_proc<PFNEGLQUERYDISPLAYATTRIBEXTPROC>("eglQueryDisplayAttribEXT");
    auto query_string = egl_proc<PFNEGLQUERYDEVICESTRINGEXTPROC>("eglQueryDeviceStringEXT");
    if (query_display == nullptr || query_string == nullptr) return facts;
    EGLAttrib attrib = 0;
    if (!query_display(display_, EGL_DEVICE_EXT, &attrib) || attrib == 0) return facts;
    // The attribute is an integer wide enough for a pointer and carries the device handle itself.
    auto* device = reinterpret_cast<EGLDeviceEXT>(attrib);
    facts.queried = true;
    // These are the device's own extensions, a different list from the client's above and the
    // display's in init.
    const char* ext = query_string(device, EGL_EXTENSIONS);
    facts.software = has_extension(ext, "EGL_MESA_device_software");
    const char* node = nullptr;
    if (has_extension(ext, "EGL_EXT_device_drm_render_node")) node = query_string(device, EGL_DRM_RENDER_NODE_FILE_EXT);
    // The primary node is asked for only if the render node is not offered or came back null.
    if (node == nullptr && has_extension(ext, "EGL_EXT_device_drm")) node = query_string(device, EGL_DRM_DEVICE_FILE_EXT);
    // Assigning a null pointer to a std::string is undefined, so a device without a node leaves
    // the string empty.
    if (node != nullptr) facts.drm_node = node;
    return facts;
}

}  // namespace reelvane::platform
