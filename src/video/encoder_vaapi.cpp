// h264_vaapi: the hardware encoder of AMD and Intel devices (and any other
// with a VA-API driver that encodes H.264). It takes only VA-API surfaces:
// a converter picture that lies in one is mapped through its DMA-BUF without
// a copy, anything else is uploaded.

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/hwcontext_drm.h>
#include <libavutil/hwcontext_vaapi.h>
}

#include <drm_fourcc.h>

#include <fmt/format.h>

#include "video/encoder_internal.hpp"

namespace reelvane::video::detail {
namespace {

// The shared options hold every picture type to one QP and qp supplies its value. rc_mode is left
// alone here, so a plain qp setting keeps whatever mode was chosen before it, while frame_type_qp
// adds CQP itself.
std::vector<AvOption> constant_qp(std::uint64_t qp) {
    auto options = same_qp_for_every_picture_type();
    options.push_back({"qp", std::to_string(qp)});
    return options;
}

Result<std::vector<AvOption>> options(CodecSetting setting, std::uint64_t value) {
    switch (setting) {
        case CodecSetting::rate_control_mode:
            switch (value) {
                case 0: return std::vector<AvOption>{{"rc_mode", "CBR"}};
                case 1:
                // Modes 1 and 2 both become VBR; nothing in this option tells the peak-constrained
                // kind from the unconstrained one.
                case 2: return std::vector<AvOption>{{"rc_mode", "VBR"}};
                case kRateControlQuality: return std::vector<AvOption>{{"rc_mode", "CQP"}};
                default: return std::unexpected(fmt::format("Modus {} gibt es bei VA-API nicht", value));
            }
        case CodecSetting::qp: return constant_qp(value);
        case CodecSetting::common_quality:
            return std::vector<AvOption>{{"rc_mode", "ICQ"}, {"global_quality", std::to_string(qp_scale_of_quality(value, 1))}};
        case CodecSetting::frame_type_qp: {
            // The value carries the same QP three times, 16 bits apart, so the low 16 bits are
            // enough: 19 + 19 × 2^16 + 19 × 2^32 gives 19.
            auto options = constant_qp(value & 0xFFFF);
            options.push_back({"rc_mode", "CQP"});
            return options;
        }
        // VA-API's quality level: 1 is the best, larger numbers are faster.
        case CodecSetting::quality_vs_speed:
            // Turns the 0 … 100 scale round into levels 7 … 1 with integer division: 100 gives 1,
            // 70 gives 1 + 180 / 100 = 2, 33 gives 1 + 402 / 100 = 5 and 0 gives 7. Values above
            // 100 are capped first, since the unsigned subtraction would wrap.
            return std::vector<AvOption>{{"compression_level", std::to_string(1 + (100 - std::min<std::uint64_t>(value, 100)) * 6 / 100)}};
        // One picture in flight instead of the default queue.
        case CodecSetting::low_latency: return std::vector<AvOption>{{"async_depth", value != 0 ? "1" : "2"}};
        default: break;
    }
    // Reached only by settings without a case above; an empty result here means that the shared
    // table has no options for the setting either.
    if (auto common = common_options(setting, value)) return *common;
    return std::unexpected(std::string("unbekannte Einstellung"));
}

std::vector<AvOption> fixed(const EncoderProfile&, const EncoderParams&) {
    // Every I picture an IDR picture, each with SPS and PPS before it.
    return {{"profile", "high"}, {"idr_interval", "0"}};
}

// The DMA-BUF descriptor of a converter picture, kept alive (with the
// picture's loan) until the encoder releases the mapped surface.
struct MappedPicture {
    // The DRM frame's data[0] points at this member, so the struct has to stay at one heap address
    // for as long as that frame or a mapping of it lives.
    AVDRMFrameDescriptor desc{};
    ConvertedFrame frame;
};

// Runs when the last reference to the buffer goes. The opaque pointer is the whole MappedPicture,
// so taking it back into a unique_ptr frees the descriptor and the converter picture together.
void release_mapped(void* opaque, std::uint8_t*) { const std::unique_ptr<MappedPicture> mapped(static_cast<MappedPicture*>(opaque)); }

}  // namespace

const Backend& vaapi_backend() {
    static const Backend b{"h264_vaapi", true, true, false, true, &options, &fixed, ""};
    return b;
}

Status vaapi_prepare(AVCodecContext* ctx, const GpuDevice& gpu, std::uint32_t width, std::uint32_t height) {
    if (gpu.render_node.empty()) return std::unexpected(std::string("kein DRM-Gerät"));
    AVBufferRef* device = nullptr;
    if (const int rc = av_hwdevice_ctx_create(&device, AV_HWDEVICE_TYPE_VAAPI, gpu.render_node.c_str(), nullptr, 0); rc < 0)
        return std::unexpected(fmt::format("{}: {}", gpu.render_node, platform::av_error_text(rc)));
    // Takes over the local reference, so each return below drops it. The frames context holds a
    // device reference of its own, and the codec context gets new ones at the end.
    platform::BufferRefPtr device_ref(device);
    platform::BufferRefPtr frames(av_hwframe_ctx_alloc(device));
    if (!frames) return std::unexpected(platform::av_error_text(AVERROR(ENOMEM)));
    auto* fc = reinterpret_cast<AVHWFramesContext*>(frames->data);
    // Format, software format and size must be set before av_hwframe_ctx_init, which builds the
    // surface pool from them. NV12 is also the layout that vaapi_input_frame uploads.
    fc->format = AV_PIX_FMT_VAAPI;
    fc->sw_format = AV_PIX_FMT_NV12;
    fc->width = static_cast<int>(width);
    fc->height = static_cast<int>(height);
    if (const int rc = av_hwframe_ctx_init(frames.get()); rc < 0)
        return std::unexpected("Bildpuffer: " + platform::av_error_text(rc));
    ctx->hw_frames_ctx = av_buffer_ref(frames.get());
    ctx->hw_device_ctx = av_buffer_ref(device);
    return {};
}

Result<platform::FramePtr> vaapi_input_frame(AVCodecContext* ctx, ConvertedFrame frame) {
    platform::FramePtr hw(av_frame_alloc());
    const Nv12Picture& picture = frame.picture();
    if (const DmaBufNv12* dma = picture.dma_buf()) {
        auto mapped = std::make_unique<MappedPicture>();
        // The converter picture moves in with the descriptor, because the encoder reads the
        // DMA-BUF itself and the picture must not be reused before that has ended.
        mapped->frame = std::move(frame);
        AVDRMFrameDescriptor& d = mapped->desc;
        d.nb_objects = 1;
        d.objects[0] = {dma->fd, static_cast<std::size_t>(dma->size), dma->modifier};
        // NV12 is described as two layers over the one object: luma as R8 and the interleaved
        // chroma as GR88. Each plane entry is object index, offset and pitch, hence the 0 in front
        // of both.
        d.nb_layers = 2;
        d.layers[0].format = DRM_FORMAT_R8;
        d.layers[0].nb_planes = 1;
        d.layers[0].planes[0] = {0, static_cast<std::ptrdiff_t>(dma->luma_offset), static_cast<std::ptrdiff_t>(dma->luma_pitch)};
        d.layers[1].format = DRM_FORMAT_GR88;
        d.layers[1].nb_planes = 1;
        d.layers[1].planes[0] = {0, static_cast<std::ptrdiff_t>(dma->chroma_offset), static_cast<std::ptrdiff_t>(dma->chroma_pitch)};
        platform::FramePtr drm(av_frame_alloc());
        drm->format = AV_PIX_FMT_DRM_PRIME;
        drm->width = static_cast<int>(picture.width());
        drm->height = static_cast<int>(picture.height());
        drm->data[0] = reinterpret_cast<std::uint8_t*>(&d);
        // Ownership passes to the buffer only if this succeeds. On failure the unique_ptr still
        // holds the picture and frees it on return, which is why release() comes after the null
        // check.
        drm->buf[0] = av_buffer_create(reinterpret_cast<std::uint8_t*>(&d), sizeof d, &release_mapped, mapped.get(), 0);
        if (drm->buf[0] == nullptr) return std::unexpected(platform::av_error_text(AVERROR(ENOMEM)));
        (void)mapped.release();  // owned by the buffer now
        hw->format = AV_PIX_FMT_VAAPI;
        hw->hw_frames_ctx = av_buffer_ref(ctx->hw_frames_ctx);
        // The mapped surface keeps a reference to the DRM frame, so the local drm may go out of
        // scope. If mapping fails, dropping drm runs release_mapped.
        if (const int rc = av_hwframe_map(hw.get(), drm.get(), AV_HWFRAME_MAP_READ); rc < 0)
            return std::unexpected("VA-API-Oberfläche übernehmen: " + platform::av_error_text(rc));
        return hw;
    }
    if (const int rc = av_hwframe_get_buffer(ctx->hw_frames_ctx, hw.get(), 0); rc < 0)
        return std::unexpected("VA-API-Oberfläche: " + platform::av_error_text(rc));
    int rc = 0;
    auto read = picture.read([&](const Nv12Planes& p) {
        platform::FramePtr sw(av_frame_alloc());
        sw->format = AV_PIX_FMT_NV12;
        sw->width = static_cast<int>(p.width);
        sw->height = static_cast<int>(p.height);
        // The planes are only borrowed: the frame has no buffer reference and must not outlive
        // this callback. The cast drops const for AVFrame's sake; the transfer only reads from
        // them.
        sw->data[0] = const_cast<std::uint8_t*>(p.luma);
        sw->data[1] = const_cast<std::uint8_t*>(p.chroma);
        sw->linesize[0] = static_cast<int>(p.luma_pitch);
        sw->linesize[1] = static_cast<int>(p.chroma_pitch);
        rc = av_hwframe_transfer_data(hw.get(), sw.get(), 0);
    });
    frame.release();
    // The read result comes first, because rc is still 0 if the callback never ran and would then
    // look like a finished upload.
    if (!read) return std::unexpected(read.error());
    if (rc < 0) return std::unexpected("VA-API hochladen: " + platform::av_error_text(rc));
    return hw;
}

}  // namespace reelvane::video::detail
