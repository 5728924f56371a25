#pragma once
// The own shaders' plain path (same size, no overlay) as native code: B,G,R,X
// bytes to NV12, BT.709 limited range, every chroma sample the mean of its
// 2 × 2 block, each code rounded to the nearest. On a device whose GL runs on
// the CPU (llvmpipe) this is the same maths for a small part of the cost.

#include <cstdint>

namespace reelvane::video {

struct BgrxImage {
    const std::uint8_t* pixels = nullptr;  // row 0 at the top, 4 bytes per pixel
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t stride = 0;
};

struct Nv12Target {
    std::uint8_t* luma = nullptr;    // height rows of width bytes
    std::uint8_t* chroma = nullptr;  // height / 2 rows of width bytes (Cb, Cr pairs)
    std::uint32_t luma_pitch = 0;
    std::uint32_t chroma_pitch = 0;
};

// Whether the native path takes this picture: even width and height, at least 2.
bool bgrx_nv12_fits(std::uint32_t width, std::uint32_t height);

// Converts the whole image; the target has the image's size. Uses AVX2 where
// the processor has it; the result is the same either way.
void bgrx_to_nv12(const BgrxImage& src, const Nv12Target& dst);

}  // namespace reelvane::video
