#pragma once
// The colour converter of a recording: every captured picture (B,G,R,X in
// memory) becomes an NV12 picture of the output size, BT.709 limited range,
// scaled with the chosen filter, optionally sharpened, with the overlay tiles
// and the mouse dot composited in the same pass. Two engines: the program's
// own GL shaders (the default), and libswscale ("Videoprozessor" mode, taken
// with TW_CONV_VP, when the shaders cannot be built, and for good after any
// later shader failure; it draws no overlay).
//
// The NV12 pictures come from a small fixed pool. A picture handed out stays
// "in use" until the encoder clears its flag; with every picture in use a
// frame gets no picture and is dropped by the caller.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/errors.hpp"
#include "video/capture.hpp"
#include "video/gpu.hpp"

namespace reelvane::video {

// NV12 bytes: `luma` has height rows of width bytes, `chroma` height / 2 rows
// of width bytes (Cb, Cr pairs), each row `pitch` bytes after the previous.
struct Nv12Planes {
    const std::uint8_t* luma = nullptr;
    const std::uint8_t* chroma = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t luma_pitch = 0;
    std::uint32_t chroma_pitch = 0;
};

// A DMA-BUF of a VA-API surface on the device's render node, for encoders
// that take pictures without a copy (one object, two layers R8 and GR88).
struct DmaBufNv12 {
    int fd = -1;               // owned by the picture
    std::uint64_t size = 0;    // bytes of the object
    std::uint64_t modifier = 0;
    std::uint32_t luma_offset = 0, luma_pitch = 0;
    std::uint32_t chroma_offset = 0, chroma_pitch = 0;
};

// One pool picture as an encoder sees it.
class Nv12Picture {
public:
    virtual ~Nv12Picture() = default;
    virtual std::uint32_t width() const = 0;
    virtual std::uint32_t height() const = 0;
    // Lends the NV12 bytes of the last conversion into this picture to `use`.
    // A GPU picture is read back first (waits for its asynchronous read-back
    // and takes the device unless this thread holds it already).
    virtual Status read(const std::function<void(const Nv12Planes&)>& use) const = 0;
    // The picture's DMA-BUF when it lies in a VA-API surface and the last
    // conversion drew into it; none otherwise.
    virtual const DmaBufNv12* dma_buf() const { return nullptr; }
};

// The result of one conversion: the pool picture and the flag that keeps it
// from being drawn into again. The encoder side clears the flag as soon as
// it no longer needs the picture.
struct ConvertedFrame {
    std::shared_ptr<const Nv12Picture> picture;
    std::shared_ptr<std::atomic<bool>> in_use;
};

// The overlay atlas of the input overlay and facecam: premultiplied ARGB32
// as cairo draws it (B, G, R, A bytes in memory), row 0 at the top.
struct OverlayAtlas {
    const std::uint8_t* pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
    std::uint64_t version = 0;  // changes whenever the pixels change; the atlas is uploaded again then
};

// The overlay of one frame: the atlas (none when only the mouse dot is
// drawn) and the 44 floats of the tile block (d0, s0, d1, s1) and the mouse
// block (m0, m1, m2, trail points tr0…tr7, two per quadruple).
struct OverlayInput {
    std::optional<OverlayAtlas> atlas;
    std::array<float, 44> blocks{};
};

enum class ConverterMode {
    own_shaders,
    video_processor,
    // A CPU rasteriser (llvmpipe): libswscale is cheaper there than shaders
    // run on the CPU, so frames without an overlay go through libswscale and
    // only overlay frames through the shaders.
    video_processor_unless_overlay,
};

struct ConverterOptions {
    // Keeps every frame on the shaders even on a CPU rasteriser.
    bool shaders_on_cpu_rasteriser = false;
};

class GpuConverter {
public:
    // Builds the pool and, unless TW_CONV_VP is set, the shaders; logs the
    // set-up lines. `b_frames` (from text_says_b_frames of the encoder's
    // settings) only sizes the pool. On a CPU rasteriser frames without an
    // overlay take libswscale (see ConverterMode) unless the options say not to.
    static Result<std::unique_ptr<GpuConverter>> create(const GpuDevice& gpu, std::uint32_t width, std::uint32_t height,
                                                        std::uint32_t fps, bool b_frames,
                                                        const std::filesystem::path& log_path,
                                                        ConverterOptions options = {});
    ~GpuConverter();
    GpuConverter(const GpuConverter&) = delete;
    GpuConverter& operator=(const GpuConverter&) = delete;

    // One frame: a picture; none when every pool picture is in use (the
    // frame is to be dropped; nothing else changes); or an error text. The
    // overlay is drawn only by the own shaders. Takes the device unless this
    // thread holds it already (the capture loop holds it while it also
    // draws overlays).
    Result<std::optional<ConvertedFrame>> convert(const CapturedFrame& frame, const OverlayInput* overlay,
                                                  const std::filesystem::path& log_path);

    ConverterMode mode() const noexcept;
    std::uint32_t pool_size() const noexcept;
    std::size_t next_index() const noexcept;  // where the search for a free picture starts
    std::uint32_t width() const noexcept;
    std::uint32_t height() const noexcept;

    struct State;

private:
    explicit GpuConverter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The converter's calls in the capture loop's words.
inline Result<std::unique_ptr<GpuConverter>> converter_new(const GpuDevice& gpu, std::uint32_t width,
                                                           std::uint32_t height, std::uint32_t fps, bool b_frames,
                                                           const std::filesystem::path& log_path,
                                                           ConverterOptions options = {}) {
    return GpuConverter::create(gpu, width, height, fps, b_frames, log_path, options);
}
inline Result<std::optional<ConvertedFrame>> converter_convert(GpuConverter& converter, const CapturedFrame& frame,
                                                               const OverlayInput* overlay,
                                                               const std::filesystem::path& log_path) {
    return converter.convert(frame, overlay, log_path);
}

}  // namespace reelvane::video
