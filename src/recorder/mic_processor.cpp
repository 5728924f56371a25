/*
 * Turns stereo microphone blocks into processed mono on both channels. mic_processor_process()
 * filters the samples into `frame`; each full frame goes through finish_frame() into `output`,
 * from which the block is refilled. The state lives in the MicProcessor, so the blocks of one
 * stream must pass in order through the same object.
 */
#include "recorder/mic_processor.hpp"

#include <algorithm>
#include <cmath>

namespace reelvane {
namespace {

void reset_for_mode(MicProcessor& p, std::uint32_t mode) {
    p.mode = mode;
    p.frame.clear();
    p.output.clear();
    p.hold = 0;
    p.z1 = p.z2 = 0.0;
    p.gain = 1.0f;
    if (mode == 0) {
        p.denoiser.reset();
        return;
    }
    // A working suppressor survives a change between modes 1 and 2, and a failed creation is not
    // tried again.
    if (!p.denoiser && !p.denoiser_failed) {
        auto made = p.make_denoiser ? p.make_denoiser() : Result<std::unique_ptr<NoiseSuppressor>>(nullptr);
        if (made && *made) {
            p.denoiser = std::move(*made);
        } else {
            p.denoiser_failed = true;
            if (p.log)
                p.log("Rauschunterdrückung aus: " +
                      (made ? std::string("keine Rauschunterdrückung vorhanden") : made.error()));
        }
    }
    // One frame of silence in advance keeps the queue from running dry: with a first block of 500
    // samples, 960 are queued and 500 handed out, and the 460 left plus 20 in `frame` make 480
    // again.
    p.output.insert(p.output.end(), kDenoiseFrame, 0.0f);
}

void finish_frame(MicProcessor& p) {
    const bool silent = std::all_of(p.frame.begin(), p.frame.end(), [](float v) { return std::fabs(v) < 1e-7f; });
    // A silent frame skips suppressor and gate, so hold and gain stay as they were.
    if (silent) {
        p.output.insert(p.output.end(), kDenoiseFrame, 0.0f);
        return;
    }
    for (std::size_t i = 0; i < kDenoiseFrame; ++i) p.in_frame[i] = p.frame[i] * 32768.0f;
    float probability = 1.0f;
    if (p.denoiser)
        probability = p.denoiser->process(p.in_frame, p.out_frame);
    else
        p.out_frame = p.in_frame;  // no suppressor: the filtered signal passes
    if (p.mode == 2 && p.denoiser) {
        float target = 0.03f;
        if (probability > 0.55f) {
            // Keeps the gate open for 25 more frames, 250 ms, after the last voiced one.
            p.hold = 25;
            target = 1.0f;
        } else if (p.hold > 0) {
            --p.hold;
            target = 1.0f;
        }
        for (float& s : p.out_frame) {
            // The gain follows its target sample by sample, with a time constant of about 50
            // samples (1 ms) when opening and 2500 (52 ms) when closing, so it never jumps.
            const float k = p.gain < target ? 0.02f : 0.0004f;
            p.gain += (target - p.gain) * k;
            s *= p.gain;
        }
    }
    for (float s : p.out_frame) p.output.push_back(std::clamp(s * (1.0f / 32768.0f), -1.0f, 1.0f));
}

}  // namespace

MicProcessor mic_processor_new() { return MicProcessor{}; }

void mic_processor_process(MicProcessor& p, std::span<float> samples, std::uint32_t mode) {
    mode = std::min<std::uint32_t>(mode, 2);
    if (mode != p.mode) reset_for_mode(p, mode);
    if (mode == 0) return;
    const std::size_t frames = samples.size() / 2;
    for (std::size_t f = 0; f < frames; ++f) {
        const double x = (static_cast<double>(samples[2 * f]) + static_cast<double>(samples[2 * f + 1])) * 0.5;
        const double y = p.b0 * x + p.z1;
        // z1 needs the previous z2, so it is updated first.
        p.z1 = p.b1 * x - p.a1 * y + p.z2;
        p.z2 = p.b2 * x - p.a2 * y;
        p.frame.push_back(static_cast<float>(y));
        if (p.frame.size() == kDenoiseFrame) {
            finish_frame(p);
            p.frame.clear();
        }
    }
    for (std::size_t f = 0; f < frames; ++f) {
        float v = 0.0f;
        if (!p.output.empty()) {
            v = p.output.front();
            p.output.pop_front();
        }
        samples[2 * f] = v;
        samples[2 * f + 1] = v;
    }
}

}  // namespace reelvane
