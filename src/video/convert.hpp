#pragma once
// The colour converter of a recording: every captured picture (B,G,R,X in
// memory) becomes an NV12 picture of the output size, BT.709 limited range,
// scaled with the chosen filter, optionally sharpened, with the overlay tiles
// and the mouse dot composited in the same pass. Two engines: the program's
// own GL shaders (the default), and libswscale ("Videoprozessor" mode, taken
// with TW_CONV_VP, when the shaders cannot be built, and for good after any
// later shader failure; it draws no overlay).
//
// The NV12 pictures come from a small fixed pool. A picture handed out is on
// loan (ConvertedFrame) until the encoder lets the loan go; with every
// picture on loan a frame gets no picture and is dropped by the caller.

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
    // The planes when the last conversion left the bytes in plain memory: an
    // encoder may read them in place for as long as it holds the picture's
    // ConvertedFrame. None for pictures that must be read back first.
    virtual std::optional<Nv12Planes> memory_planes() const { return std::nullopt; }
};

// The result of one conversion: a pool picture on loan. Move-only; while it
// lives the converter draws nothing into the picture, and destroying (or
// releasing) it gives the picture back to the pool. The encoder side lets it
// go as soon as it no longer needs the bytes.
class ConvertedFrame {
public:
    ConvertedFrame() = default;
    // Takes the pool entry `in_use` (set by the caller) until destroyed.
    ConvertedFrame(std::shared_ptr<const Nv12Picture> picture, std::shared_ptr<std::atomic<bool>> in_use) noexcept
        : picture_(std::move(picture)), in_use_(std::move(in_use)) {}
    ConvertedFrame(ConvertedFrame&& o) noexcept = default;
    ConvertedFrame& operator=(ConvertedFrame&& o) noexcept {
        if (this != &o) {
            release();
            picture_ = std::move(o.picture_);
            in_use_ = std::move(o.in_use_);
        }
        return *this;
    }
    ConvertedFrame(const ConvertedFrame&) = delete;
    ConvertedFrame& operator=(const ConvertedFrame&) = delete;
    ~ConvertedFrame() { release(); }

    explicit operator bool() const noexcept { return picture_ != nullptr; }
    const Nv12Picture& picture() const noexcept { return *picture_; }
    const Nv12Picture* operator->() const noexcept { return picture_.get(); }

    // Gives the picture back to the pool now; the loan is empty afterwards.
    void release() noexcept {
        if (in_use_) in_use_->store(false, std::memory_order_release);
        in_use_.reset();
        picture_.reset();
    }

private:
    std::shared_ptr<const Nv12Picture> picture_;
    std::shared_ptr<std::atomic<bool>> in_use_;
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
    // A CPU rasteriser (llvmpipe) runs shaders on the CPU at many times the
    // cost of plain code, so frames without an overlay are converted in
    // memory: the shaders' maths as native code where the size stays
    // (bgrx_nv12.hpp), libswscale where it is scaled. Only overlay frames go
    // through the shaders, and their GL pictures are made on first need.
    in_memory_unless_overlay,
};

struct ConverterOptions {
    // Keeps every frame on the shaders even on a CPU rasteriser.
    bool shaders_on_cpu_rasteriser = false;
};

// What a capture run converts with: the GpuConverter, or a test's stand-in.
class PictureConverter {
public:
    virtual ~PictureConverter() = default;
    // One frame: a picture; none when every pool picture is on loan (the
    // frame is to be dropped; nothing else changes); or an error text.
    virtual Result<std::optional<ConvertedFrame>> convert(const CapturedFrame& frame, const OverlayInput* overlay,
                                                          const std::filesystem::path& log_path) = 0;
};

class GpuConverter final : public PictureConverter {
public:
    // Builds the pool and, unless TW_CONV_VP is set, the shaders; logs the
    // set-up lines. `b_frames` (from text_says_b_frames of the encoder's
    // settings) only sizes the pool. On a CPU rasteriser frames without an
    // overlay are converted in memory (see ConverterMode) unless the options
    // say not to.
    static Result<std::unique_ptr<GpuConverter>> create(const GpuDevice& gpu, std::uint32_t width, std::uint32_t height,
                                                        std::uint32_t fps, bool b_frames,
                                                        const std::filesystem::path& log_path,
                                                        ConverterOptions options = {});
    ~GpuConverter() override;
    GpuConverter(const GpuConverter&) = delete;
    GpuConverter& operator=(const GpuConverter&) = delete;

    // The overlay is drawn only by the own shaders. Takes the device unless
    // this thread holds it already (the capture loop holds it while it also
    // draws overlays).
    Result<std::optional<ConvertedFrame>> convert(const CapturedFrame& frame, const OverlayInput* overlay,
                                                  const std::filesystem::path& log_path) override;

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

}  // namespace reelvane::video
