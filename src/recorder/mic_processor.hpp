#pragma once
// Microphone processing of the mixer: mono from both channels, an 80 Hz
// high-pass, speech noise suppression in 10-ms frames and, in mode 2, a voice
// gate. The result (delayed by one frame, 10 ms) replaces the block's samples
// on both channels. Filter, gate and delay carry over between blocks and are
// reset when the mode changes.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "recorder/denoise.hpp"

namespace reelvane {

struct MicProcessor {
    std::vector<float> frame;  // filtered mono samples towards the next suppressor frame
    std::deque<float> output;  // processed samples waiting to be handed out
    DenoiseFrame in_frame{};
    DenoiseFrame out_frame{};
    std::unique_ptr<NoiseSuppressor> denoiser;  // absent while the mode is 0
    std::uint32_t mode = 0;
    std::uint32_t hold = 0;  // frames the gate stays open
    // Second-order high-pass, 80 Hz, Q 0.7071 at 48000 Hz.
    double b0 = 0.99262255, b1 = -1.9852451, b2 = 0.99262255, a1 = -1.9851906, a2 = 0.98529947;
    double z1 = 0.0, z2 = 0.0;
    float gain = 1.0f;

    NoiseSuppressorFactory make_denoiser = make_noise_suppressor;
    // Told once when the suppressor cannot be created (the filtered signal then passes).
    std::function<void(const std::string&)> log;
    bool denoiser_failed = false;
};

MicProcessor mic_processor_new();
// Replaces the interleaved stereo samples of one block by the processed microphone.
void mic_processor_process(MicProcessor& processor, std::span<float> samples, std::uint32_t mode);

}  // namespace reelvane
