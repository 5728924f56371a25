#pragma once
// The speech noise suppressor behind the microphone processing: frames of
// 480 samples (10 ms at 48 kHz) in the 16-bit range, giving the cleaned frame
// and a voice probability for the gate. Built on WebRTC's audio processing
// noise suppression, with its own filters, gain control and echo
// cancellation off (the microphone processing has its own high-pass and gate).

#include <array>
#include <functional>
#include <memory>

#include "base/errors.hpp"

namespace reelvane {

inline constexpr std::size_t kDenoiseFrame = 480;
using DenoiseFrame = std::array<float, kDenoiseFrame>;

class NoiseSuppressor {
public:
    virtual ~NoiseSuppressor() = default;
    // Returns the voice probability of the frame, 0 to 1.
    virtual float process(const DenoiseFrame& in, DenoiseFrame& out) = 0;
};

using NoiseSuppressorFactory = std::function<Result<std::unique_ptr<NoiseSuppressor>>()>;

Result<std::unique_ptr<NoiseSuppressor>> make_noise_suppressor();

}  // namespace reelvane
