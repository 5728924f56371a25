// Pool pictures inside VA-API surfaces: the surface is exported as a DMA-BUF
// and each of its two layers imported into GL as an EGLImage, so the shaders
// draw straight into memory that a VA-API encoder reads without a copy.

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <drm_fourcc.h>
#include <unistd.h>
#include <va/va_drmcommon.h>

#include <cstring>

#include <fmt/format.h>

#include "platform/egl.hpp"
#include "video/convert_internal.hpp"

namespace reelvane::video::detail {

// Everything one surface needs for its release, in one place. There is no destructor here:
// PoolPicture::destroy_va frees the handles by hand, so dropping a filled VaPlanes without it
// would leak the images, the descriptor and the surface. The display reference keeps the VA
// connection open for as long as the surface exists.
struct VaPlanes {
    std::shared_ptr<platform::VaDisplay> display;
    VASurfaceID surface = VA_INVALID_SURFACE;
    EGLDisplay egl = EGL_NO_DISPLAY;
    EGLImage images[2] = {EGL_NO_IMAGE, EGL_NO_IMAGE};
    DmaBufNv12 dma;
};

namespace {

// Matches whole names only, because one extension name can begin another: a list with just
// "EGL_EXT_image_dma_buf_import_modifiers" must not count as having
// "EGL_EXT_image_dma_buf_import". There the byte after the match is '_', so the search goes on one
// character further. A null list, which eglQueryString returns on failure, has no extensions.
bool has_extension(const char* list, const char* name) {
    if (list == nullptr) return false;
    const std::size_t n = std::strlen(name);
    for (const char* p = std::strstr(list, name); p != nullptr; p = std::strstr(p + 1, name))
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
    return false;
}

}  // namespace

PoolPicture::PoolPicture(GpuDevice gpu, const platform::GlApi& gl, std::uint32_t width, std::uint32_t height)
    : gpu_(std::move(gpu)), gl_(gl), width_(width), height_(height) {}

PoolPicture::~PoolPicture() {
    // A picture that never got any GL or VA objects is dropped without taking the device.
    if (tex_y_ == 0 && tex_uv_ == 0 && pbo_ == 0 && !va_) return;
    // An encoder may drop the last reference on its own thread: take the
    // device there, or use it as it is when that thread holds it already.
    auto scope = DeviceScope::enter(gpu_);
    if (!scope) return;
    if (fence_ != nullptr) gl_.DeleteSync(fence_);
    // GL ignores the name 0 in these calls, so a half-built picture needs no check for each name.
    const GLuint framebuffers[] = {fbo_y_, fbo_uv_};
    gl_.DeleteFramebuffers(2, framebuffers);
    const GLuint textures[] = {tex_y_, tex_uv_};
    gl_.DeleteTextures(2, textures);
    if (pbo_ != 0) gl_.DeleteBuffers(1, &pbo_);
    destroy_va();
}

// Builds the picture on a new NV12 surface; the GL context must be current. An error return undoes
// nothing itself: whatever was already made sits in the members, and the destructor releases it.
Status PoolPicture::make_va_planes(std::shared_ptr<platform::VaDisplay> display) {
    if (!display) return std::unexpected(std::string("kein VA-API-Gerät"));
    if (gl_.EGLImageTargetTexture2DOES == nullptr) return std::unexpected(std::string("GL_OES_EGL_image fehlt"));
    const EGLDisplay egl = gpu_.context->display();
    const char* ext = eglQueryString(egl, EGL_EXTENSIONS);
    if (!has_extension(ext, "EGL_EXT_image_dma_buf_import")) return std::unexpected(std::string("EGL_EXT_image_dma_buf_import fehlt"));
    // Optional, unlike the import extension: without it the modifier is left out of the import and
    // the driver applies its own idea of the layout.
    const bool modifiers = has_extension(ext, "EGL_EXT_image_dma_buf_import_modifiers");

    auto va = std::make_unique<VaPlanes>();
    va->display = std::move(display);
    va->egl = egl;
    // VA_RT_FORMAT_YUV420 names only the subsampling, so the attribute pins the exact layout to
    // NV12.
    VASurfaceAttrib format{};
    format.type = VASurfaceAttribPixelFormat;
    format.flags = VA_SURFACE_ATTRIB_SETTABLE;
    format.value.type = VAGenericValueTypeInteger;
    format.value.value.i = VA_FOURCC_NV12;
    if (const VAStatus st = vaCreateSurfaces(va->display->get(), VA_RT_FORMAT_YUV420, width_, height_, &va->surface, 1,
                                             &format, 1);
        st != VA_STATUS_SUCCESS)
        return std::unexpected("vaCreateSurfaces: " + platform::va_status_text(st));
    // Stored only once the surface exists. From here on destroy_va cleans up after each failing
    // step.
    va_ = std::move(va);

    VADRMPRIMESurfaceDescriptor desc{};
    // SEPARATE_LAYERS describes luma and chroma as two single-plane layers, which is what two
    // textures need; a composed export would describe one NV12 layer. The exported descriptors
    // belong to the caller and have to be closed.
    if (const VAStatus st = vaExportSurfaceHandle(va_->display->get(), va_->surface, VA_SURFACE_ATTRIB_MEM_TYPE_DRM_PRIME_2,
                                                  VA_EXPORT_SURFACE_READ_WRITE | VA_EXPORT_SURFACE_SEPARATE_LAYERS, &desc);
        st != VA_STATUS_SUCCESS)
        return std::unexpected("vaExportSurfaceHandle: " + platform::va_status_text(st));
    // Only one descriptor is kept. With two objects, number 1 is closed here and number 0 goes
    // into dma.fd before the layout check below, so that destroy_va closes it even when that check
    // rejects the surface.
    for (std::uint32_t i = 1; i < desc.num_objects; ++i) ::close(desc.objects[i].fd);
    va_->dma.fd = desc.objects[0].fd;
    if (desc.num_objects != 1 || desc.num_layers != 2 || desc.layers[0].num_planes != 1 || desc.layers[1].num_planes != 1)
        return std::unexpected(fmt::format("VA-API-Oberfläche mit {} Objekten und {} Ebenen", desc.num_objects, desc.num_layers));
    va_->dma.size = desc.objects[0].size;
    va_->dma.modifier = desc.objects[0].drm_format_modifier;
    va_->dma.luma_offset = desc.layers[0].offset[0];
    va_->dma.luma_pitch = desc.layers[0].pitch[0];
    va_->dma.chroma_offset = desc.layers[1].offset[0];
    va_->dma.chroma_pitch = desc.layers[1].pitch[0];

    // Both planes lie in the same DMA-BUF and differ in offset and pitch. Luma has one byte per
    // texel; chroma has two, with U in the red and V in the green channel.
    const struct {
        std::uint32_t fourcc, width, height, offset, pitch;
    } layers[2] = {{DRM_FORMAT_R8, width_, height_, va_->dma.luma_offset, va_->dma.luma_pitch},
                   {DRM_FORMAT_GR88, chroma_width(), chroma_height(), va_->dma.chroma_offset, va_->dma.chroma_pitch}};
    GLuint textures[2] = {};
    gl_.GenTextures(2, textures);
    // Kept in the members before the imports, so that a failed import still gets its textures
    // deleted.
    tex_y_ = textures[0];
    tex_uv_ = textures[1];
    for (int i = 0; i < 2; ++i) {
        // The attribute list describes the whole buffer, hence no context and no client buffer in
        // the call below. EGL does not take over the descriptor, so both imports can use the same
        // one.
        std::vector<EGLAttrib> attribs = {EGL_WIDTH, layers[i].width, EGL_HEIGHT, layers[i].height,
                                          EGL_LINUX_DRM_FOURCC_EXT, layers[i].fourcc, EGL_DMA_BUF_PLANE0_FD_EXT,
                                          va_->dma.fd, EGL_DMA_BUF_PLANE0_OFFSET_EXT, layers[i].offset,
                                          EGL_DMA_BUF_PLANE0_PITCH_EXT, layers[i].pitch};
        // The 64-bit modifier travels as two 32-bit halves: 0x0200000000000001 becomes LO
        // 0x00000001 and HI 0x02000000. DRM_FORMAT_MOD_INVALID means that the driver named no
        // layout, so none is passed on.
        if (modifiers && va_->dma.modifier != DRM_FORMAT_MOD_INVALID) {
            attribs.insert(attribs.end(), {EGL_DMA_BUF_PLANE0_MODIFIER_LO_EXT,
                                           static_cast<EGLAttrib>(va_->dma.modifier & 0xFFFFFFFFU),
                                           EGL_DMA_BUF_PLANE0_MODIFIER_HI_EXT,
                                           static_cast<EGLAttrib>(va_->dma.modifier >> 32)});
        }
        attribs.push_back(EGL_NONE);
        va_->images[i] = eglCreateImage(egl, EGL_NO_CONTEXT, EGL_LINUX_DMA_BUF_EXT, nullptr, attribs.data());
        if (va_->images[i] == EGL_NO_IMAGE) return std::unexpected("eglCreateImage: " + platform::egl_last_error_text());
        gl_.BindTexture(GL_TEXTURE_2D, textures[i]);
        gl_.EGLImageTargetTexture2DOES(GL_TEXTURE_2D, va_->images[i]);
    }
    gl_.BindTexture(GL_TEXTURE_2D, 0);
    // Attaching an image to a texture returns no status; a refusal shows up only in the GL error
    // state, asked once for both planes.
    if (const GLenum e = gl_.GetError(); e != GL_NO_ERROR) return std::unexpected("VA-API-Bild in GL: " + platform::gl_error_text(e));
    return make_gl_planes(false);
}

// Does nothing when there are no planes, so a second call is harmless. The surface goes before
// reset() drops the display reference it depends on.
void PoolPicture::destroy_va() {
    if (!va_) return;
    for (EGLImage image : va_->images)
        if (image != EGL_NO_IMAGE) eglDestroyImage(va_->egl, image);
    if (va_->dma.fd >= 0) ::close(va_->dma.fd);
    if (va_->surface != VA_INVALID_SURFACE) vaDestroySurfaces(va_->display->get(), &va_->surface, 1);
    va_.reset();
}

// Null unless the picture's current content lies in the VA surface. The descriptor stays the
// picture's own: a caller must not close it or use it after the picture is gone.
const DmaBufNv12* PoolPicture::dma_buf() const {
    return holds_ == PictureHolds::va_surface && va_ ? &va_->dma : nullptr;
}

// Needs the VA planes to exist. The plane pointers given to `use` are valid only during that call,
// since the buffer is unmapped right after it.
Status PoolPicture::read_va(const std::function<void(const Nv12Planes&)>& use) const {
    VADisplay dpy = va_->display->get();
    if (const VAStatus st = vaSyncSurface(dpy, va_->surface); st != VA_STATUS_SUCCESS)
        return std::unexpected("vaSyncSurface: " + platform::va_status_text(st));
    VAImage image{};
    // A derived image is a view of the surface's own memory, so nothing is copied and destroying
    // it leaves the surface intact. Its pitches come from the driver and can exceed the picture's
    // width.
    if (const VAStatus st = vaDeriveImage(dpy, va_->surface, &image); st != VA_STATUS_SUCCESS)
        return std::unexpected("vaDeriveImage: " + platform::va_status_text(st));
    void* mapped = nullptr;
    const VAStatus st = vaMapBuffer(dpy, image.buf, &mapped);
    if (st != VA_STATUS_SUCCESS) {
        vaDestroyImage(dpy, image.image_id);
        return std::unexpected("vaMapBuffer: " + platform::va_status_text(st));
    }
    const auto* base = static_cast<const std::uint8_t*>(mapped);
    use(Nv12Planes{base + image.offsets[0], base + image.offsets[1], width_, height_, image.pitches[0], image.pitches[1]});
    vaUnmapBuffer(dpy, image.buf);
    vaDestroyImage(dpy, image.image_id);
    return {};
}

}  // namespace reelvane::video::detail
