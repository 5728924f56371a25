#pragma once
// Decoding loops shared by the thumbnail, waveform and sound-import
// functions: the first audio stream as mono float at a chosen rate, the
// first video stream as pictures. Errors are the failing step's text; each
// caller wraps it in its own words.

extern "C" {
#include <libavutil/frame.h>
}

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "base/errors.hpp"

namespace reelvane {

// A block of mono values and the time of its first one (100 ns on the
// stream's clock; may be negative). Return false to stop reading.
using MonoBlockFn = std::function<bool(std::span<const float> samples, std::int64_t start)>;

Status decode_first_audio_mono(const std::filesystem::path& path, int rate, const MonoBlockFn& on_block);

// One decoded picture and its time (100 ns; 0 when the stream gives none).
// Return false to stop reading.
using PictureFn = std::function<bool(const AVFrame& picture, std::int64_t time)>;

Status decode_first_video(const std::filesystem::path& path, const PictureFn& on_picture);

}  // namespace reelvane
