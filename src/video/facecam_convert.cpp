// Camera pictures to BGRA of the facecam's size. Camera buffers are
// untrusted: their length is checked against the picture they should hold
// before any library reads them.

#include <linux/videodev2.h>

#include <algorithm>

#include <fmt/format.h>

#include "platform/swscale.hpp"
#include "platform/turbojpeg.hpp"
#include "video/facecam_internal.hpp"

namespace reelvane::video {
namespace {

// Pictures larger than this come from no webcam; a JPEG header that says so
// is broken.
constexpr std::uint32_t kMaxJpegSide = 8192;

// One plane as the camera delivers it. The stride may include padding; row_bytes is the part that
// copy_picture_rows keeps.
struct Plane {
    std::size_t stride = 0;     // bytes from one row to the next in the camera buffer
    std::size_t row_bytes = 0;  // bytes of picture in a row
    std::size_t rows = 0;
};

struct RawLayout {
    AVPixelFormat format = AV_PIX_FMT_NONE;
    std::vector<Plane> planes;  // back to back in the buffer
};

std::optional<RawLayout> raw_layout(const StreamFormat& s) {
    const std::size_t w = s.width;
    const std::size_t h = s.height;
    // Rounded up, because a chroma sample or a packed pixel pair also covers a last odd column or
    // row: a YUYV row of 5 pixels has 3 pairs, or 12 bytes.
    const std::size_t half_w = (w + 1) / 2;
    const std::size_t half_h = (h + 1) / 2;
    auto stride = [&](std::size_t row_bytes) -> std::size_t {
        // The driver's stride counts only if a row fits into it; zero or too small a value falls
        // back to tightly packed rows.
        return s.bytes_per_line >= row_bytes ? s.bytes_per_line : row_bytes;
    };
    switch (s.fourcc) {
        case V4L2_PIX_FMT_YUYV: return RawLayout{AV_PIX_FMT_YUYV422, {{stride(half_w * 4), half_w * 4, h}}};
        case V4L2_PIX_FMT_UYVY: return RawLayout{AV_PIX_FMT_UYVY422, {{stride(half_w * 4), half_w * 4, h}}};
        case V4L2_PIX_FMT_BGR32:
        case V4L2_PIX_FMT_XBGR32: return RawLayout{AV_PIX_FMT_BGR0, {{stride(w * 4), w * 4, h}}};
        case V4L2_PIX_FMT_BGR24: return RawLayout{AV_PIX_FMT_BGR24, {{stride(w * 3), w * 3, h}}};
        case V4L2_PIX_FMT_RGB24: return RawLayout{AV_PIX_FMT_RGB24, {{stride(w * 3), w * 3, h}}};
        case V4L2_PIX_FMT_NV12: {
            const auto y = stride(w);
            // Chroma rows share the luma stride, except that an odd width may need one byte more:
            // width 5 packed tightly gives 5 for luma and 6 for chroma.
            return RawLayout{AV_PIX_FMT_NV12, {{y, w, h}, {std::max(y, half_w * 2), half_w * 2, half_h}}};
        }
        case V4L2_PIX_FMT_YUV420: {
            const auto y = stride(w);
            // Each chroma plane has half the luma stride, but never less than its own row: width 5
            // packed tightly gives max(2, 3) = 3.
            const auto c = std::max(y / 2, half_w);
            return RawLayout{AV_PIX_FMT_YUV420P, {{y, w, h}, {c, half_w, half_h}, {c, half_w, half_h}}};
        }
        default: return std::nullopt;
    }
}

bool is_jpeg(std::uint32_t fourcc) { return fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_JPEG; }

Result<platform::SwsContextPtr> make_scaler(std::uint32_t src_w, std::uint32_t src_h, AVPixelFormat src,
                                            PictureSize out) {
    // Shrinking in either direction averages over the source area; bicubic is for enlarging or
    // keeping the size. 1280×720 to 640×360 therefore uses SWS_AREA.
    const int flags = (out.width < src_w || out.height < src_h) ? SWS_AREA : SWS_BICUBIC;
    platform::SwsContextPtr ctx(sws_getContext(static_cast<int>(src_w), static_cast<int>(src_h), src,
                                               static_cast<int>(out.width), static_cast<int>(out.height),
                                               AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr));
    if (!ctx) return std::unexpected(fmt::format("libswscale kann {}×{} nicht in {}×{} BGRA umrechnen", src_w, src_h,
                                                 out.width, out.height));
    return ctx;
}

std::vector<std::uint8_t> scale(SwsContext* ctx, const std::uint8_t* const planes[], const int strides[],
                                std::uint32_t src_h, PictureSize out) {
    // The output rows have no padding, as FacecamFrame promises: 640×360 is 921600 bytes with a
    // stride of 2560.
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(out.width) * out.height * 4);
    std::uint8_t* dst[] = {picture.data()};
    const int dst_stride[] = {static_cast<int>(out.width * 4)};
    sws_scale(ctx, planes, strides, 0, static_cast<int>(src_h), dst, dst_stride);
    return picture;
}

// Handles the uncompressed formats. Layout and scaler are fixed when it is built, so it serves
// only the stream format it was created for.
class RawConverter final : public FacecamConverter {
public:
    RawConverter(PictureSize output, StreamFormat stream, RawLayout layout, platform::SwsContextPtr scaler)
        : FacecamConverter(output), stream_(stream), layout_(std::move(layout)), scaler_(std::move(scaler)) {}

    std::optional<std::vector<std::uint8_t>> convert(std::span<const std::uint8_t> buffer) override {
        // Four entries although at most three planes are used: libswscale works with up to four,
        // and the unused ones stay null and zero.
        const std::uint8_t* planes[4] = {};
        int strides[4] = {};
        if (fits(buffer)) {
            std::size_t offset = 0;
            for (std::size_t i = 0; i < layout_.planes.size(); ++i) {
                // A complete buffer is scaled in place, without a copy, by pointing at each plane
                // behind the previous one.
                planes[i] = buffer.data() + offset;
                strides[i] = static_cast<int>(layout_.planes[i].stride);
                offset += layout_.planes[i].stride * layout_.planes[i].rows;
            }
        } else {
            // A short buffer: the rows it holds, the rest black, packed tightly.
            std::size_t total = 0;
            for (const auto& p : layout_.planes) total += p.row_bytes * p.rows;
            // Refills the whole buffer with zeros each time, so rows missing from this picture do
            // not show those of an earlier one.
            staging_.assign(total, 0);
            std::size_t from = 0;
            std::size_t to = 0;
            for (std::size_t i = 0; i < layout_.planes.size(); ++i) {
                const auto& p = layout_.planes[i];
                // The start of a later plane can lie beyond a short buffer, where subspan would be
                // undefined, so such a plane gets an empty source and no row is copied.
                const auto src = from < buffer.size() ? buffer.subspan(from) : std::span<const std::uint8_t>();
                copy_picture_rows(src, static_cast<std::int64_t>(p.stride), p.row_bytes, p.rows,
                                  std::span(staging_).subspan(to, p.row_bytes * p.rows));
                planes[i] = staging_.data() + to;
                // The staging copy has lost its padding, so its stride is row_bytes and not the
                // camera's stride.
                strides[i] = static_cast<int>(p.row_bytes);
                from += p.stride * p.rows;
                to += p.row_bytes * p.rows;
            }
        }
        return scale(scaler_.get(), planes, strides, stream_.height, output_);
    }

private:
    bool fits(std::span<const std::uint8_t> buffer) const {
        std::size_t offset = 0;
        for (const auto& p : layout_.planes) {
            if (p.rows == 0) continue;
            // The last row of a plane needs only its picture bytes, not the padding after them.
            // NV12 at 640×480 with stride 704 passes from 506816 bytes on, although the full
            // planes would take 506880.
            const auto end = offset + p.stride * (p.rows - 1) + p.row_bytes;
            if (end > buffer.size()) return false;
            offset += p.stride * p.rows;
        }
        return true;
    }

    StreamFormat stream_;
    RawLayout layout_;
    platform::SwsContextPtr scaler_;
    std::vector<std::uint8_t> staging_;
};

// Takes the picture size from each JPEG header instead of the negotiated stream, so its scaler is
// made on demand and replaced when the decoded size changes.
class JpegConverter final : public FacecamConverter {
public:
    JpegConverter(PictureSize output, platform::TjHandle decoder) : FacecamConverter(output), decoder_(std::move(decoder)) {}

    std::optional<std::vector<std::uint8_t>> convert(std::span<const std::uint8_t> buffer) override {
        if (buffer.empty() || buffer.size() > static_cast<std::size_t>(std::numeric_limits<unsigned long>::max()))
            return std::nullopt;
        int w = 0;
        int h = 0;
        int subsampling = 0;
        int colorspace = 0;
        if (tjDecompressHeader3(decoder_.get(), buffer.data(), static_cast<unsigned long>(buffer.size()), &w, &h,
                                &subsampling, &colorspace) != 0)
            return std::nullopt;
        // Checked before the allocation below, whose size comes from the camera's data: at most
        // 8192 × 8192 × 4 bytes, or 256 MiB.
        if (w <= 0 || h <= 0 || static_cast<std::uint32_t>(w) > kMaxJpegSide || static_cast<std::uint32_t>(h) > kMaxJpegSide)
            return std::nullopt;
        const auto [dw, dh] = decode_size(w, h);
        decoded_.assign(static_cast<std::size_t>(dw) * static_cast<std::size_t>(dh) * 4, 0);
        // The fourth byte of TJPF_BGRX is undefined after decoding; run_facecam sets it to 255
        // through make_opaque.
        if (tjDecompress2(decoder_.get(), buffer.data(), static_cast<unsigned long>(buffer.size()), decoded_.data(), dw,
                          dw * 4, dh, TJPF_BGRX, 0) != 0 &&
            tjGetErrorCode(decoder_.get()) != TJERR_WARNING)
            // Warnings (stray bytes before a marker, common with webcams) still
            // leave a whole picture; anything else does not.
            return std::nullopt;
        if (static_cast<std::uint32_t>(dw) == output_.width && static_cast<std::uint32_t>(dh) == output_.height)
            return std::move(decoded_);
        if (!scaler_ || scaler_w_ != dw || scaler_h_ != dh) {
            auto scaler = make_scaler(static_cast<std::uint32_t>(dw), static_cast<std::uint32_t>(dh), AV_PIX_FMT_BGR0,
                                      output_);
            if (!scaler) return std::nullopt;
            scaler_ = std::move(*scaler);
            // Stored only after the new scaler exists, so the remembered size describes the scaler
            // that is held. After a failure, the next picture of that size tries again.
            scaler_w_ = dw;
            scaler_h_ = dh;
        }
        const std::uint8_t* planes[4] = {decoded_.data()};
        const int strides[4] = {dw * 4};
        return scale(scaler_.get(), planes, strides, static_cast<std::uint32_t>(dh), output_);
    }

private:
    // The smallest size libjpeg-turbo can decode to directly that still
    // covers the output, which saves most of the work for a large camera.
    std::pair<int, int> decode_size(int w, int h) const {
        int count = 0;
        const tjscalingfactor* factors = tjGetScalingFactors(&count);
        // Starts from full size, which also remains when the library lists no factors or the JPEG
        // is smaller than the output. Enlarging factors cannot win, since only a smaller width
        // replaces it.
        std::pair<int, int> best{w, h};
        for (int i = 0; factors != nullptr && i < count; ++i) {
            const int sw = TJSCALED(w, factors[i]);
            const int sh = TJSCALED(h, factors[i]);
            // Both sides must cover the output, so the scaler only has to shrink. For 640×360 from
            // 1920×1080, 3/8 gives 720×405 and is taken, while 1/4 gives 480×270 and is too small.
            // From 1280×720, 1/2 fits exactly and needs no scaler.
            if (sw < static_cast<int>(output_.width) || sh < static_cast<int>(output_.height)) continue;
            if (sw < best.first) best = {sw, sh};
        }
        return best;
    }

    platform::TjHandle decoder_;
    std::vector<std::uint8_t> decoded_;
    platform::SwsContextPtr scaler_;
    int scaler_w_ = 0;
    int scaler_h_ = 0;
};

}  // namespace

bool facecam_format_supported(std::uint32_t fourcc) {
    // Asks raw_layout with a dummy 2×2 size, so the answer follows the same switch that create
    // uses and a new format is added in one place.
    return is_jpeg(fourcc) || raw_layout(StreamFormat{.fourcc = fourcc, .width = 2, .height = 2}).has_value();
}

Result<std::unique_ptr<FacecamConverter>> FacecamConverter::create(const StreamFormat& stream, PictureSize output) {
    // Zero sizes are refused first; further down, the row arithmetic and both libraries can count
    // on at least one pixel.
    if (stream.width == 0 || stream.height == 0 || output.width == 0 || output.height == 0)
        return std::unexpected(fmt::format("Bildgröße {}×{}", stream.width, stream.height));
    if (is_jpeg(stream.fourcc)) {
        platform::TjHandle decoder(tjInitDecompress());
        // There is no handle to ask after a failed init, hence the null argument for the library's
        // general error text.
        if (!decoder) return std::unexpected(fmt::format("libjpeg-turbo: {}", tjGetErrorStr2(nullptr)));
        return std::unique_ptr<FacecamConverter>(new JpegConverter(output, std::move(decoder)));
    }
    auto layout = raw_layout(stream);
    if (!layout) return std::unexpected(fmt::format("Pixelformat 0x{:08X} wird nicht unterstützt", stream.fourcc));
    // A conversion that libswscale refuses fails here, before the stream starts, which lets
    // run_facecam try again with the camera's own size.
    auto scaler = make_scaler(stream.width, stream.height, layout->format, output);
    if (!scaler) return std::unexpected(scaler.error());
    return std::unique_ptr<FacecamConverter>(new RawConverter(output, stream, std::move(*layout), std::move(*scaler)));
}

}  // namespace reelvane::video
