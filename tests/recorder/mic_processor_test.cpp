// Microphone processing with a scripted suppressor: the 80 Hz high-pass, the
// 10-ms delay, digital silence, the voice gate, mode changes and a suppressor
// that cannot be created.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "recorder/mic_processor.hpp"

namespace reelvane {
namespace {

// Replays a list of voice probabilities, one per frame (the last one
// repeats); passes the frame through, or a constant when `level` is set.
struct ScriptedSuppressor final : NoiseSuppressor {
    std::vector<float> probabilities;
    std::optional<float> level;
    int* calls;
    ScriptedSuppressor(std::vector<float> p, std::optional<float> l, int* c) : probabilities(std::move(p)), level(l), calls(c) {}
    float process(const DenoiseFrame& in, DenoiseFrame& out) override {
        const std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(*calls), probabilities.size() - 1);
        ++*calls;
        if (level)
            out.fill(*level);
        else
            out = in;
        return probabilities[i];
    }
};

MicProcessor scripted(std::vector<float> probabilities, int& calls, std::optional<float> level = std::nullopt) {
    MicProcessor p = mic_processor_new();
    p.make_denoiser = [=, &calls]() -> Result<std::unique_ptr<NoiseSuppressor>> {
        return std::make_unique<ScriptedSuppressor>(probabilities, level, &calls);
    };
    return p;
}

std::vector<float> stereo_sine(std::size_t frames, double hz, double amplitude) {
    std::vector<float> out;
    for (std::size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / 48000.0));
        out.push_back(v);
        out.push_back(v);
    }
    return out;
}

// Runs the samples through in mixer-sized blocks; returns the left channel.
std::vector<float> run(MicProcessor& p, std::vector<float> samples, std::uint32_t mode, std::size_t block = 1920) {
    for (std::size_t at = 0; at < samples.size(); at += block)
        mic_processor_process(p, std::span(samples).subspan(at, std::min(block, samples.size() - at)), mode);
    std::vector<float> left;
    for (std::size_t i = 0; i < samples.size(); i += 2) {
        EXPECT_EQ(samples[i], samples[i + 1]);
        left.push_back(samples[i]);
    }
    return left;
}

float peak_after(const std::vector<float>& v, std::size_t from) {
    float peak = 0;
    for (std::size_t i = from; i < v.size(); ++i) peak = std::max(peak, std::fabs(v[i]));
    return peak;
}

TEST(MicProcessor, HighPassKeepsVoiceAndCutsRumble) {
    int calls = 0;
    MicProcessor p = scripted({1.0f}, calls);
    const auto voice = run(p, stereo_sine(48000, 1000, 0.5), 1);
    EXPECT_NEAR(peak_after(voice, 24000), 0.5f, 0.02f);
    int calls2 = 0;
    MicProcessor q = scripted({1.0f}, calls2);
    const auto rumble = run(q, stereo_sine(48000, 20, 0.5), 1);
    EXPECT_LT(peak_after(rumble, 24000), 0.5f * 0.08f);  // second order: (20/80)² ≈ −24 dB
}

TEST(MicProcessor, OutputIsDelayedByOneFrame) {
    int calls = 0;
    MicProcessor p = scripted({1.0f}, calls);
    // A step to 0.5: its first filtered sample is b0 × 0.5, and it must come
    // out exactly 480 samples later, whatever the block sizes.
    const auto out = run(p, std::vector<float>(2 * 4800, 0.5f), 1, 100);
    for (std::size_t i = 0; i < 480; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_NEAR(out[480], 0.99262255f * 0.5f, 1e-6f);
}

TEST(MicProcessor, DigitalSilenceSkipsTheSuppressor) {
    int calls = 0;
    MicProcessor p = scripted({1.0f}, calls);
    const auto out = run(p, std::vector<float>(2 * 4800, 0.0f), 2);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(peak_after(out, 0), 0.0f);
}

TEST(MicProcessor, GateOpensFastAndClosesSlowlyAfterItsHold) {
    int calls = 0;
    // 100 frames without voice, 20 with, then none again; the suppressor
    // answers 0.5 full scale so the output is the gate's gain / 2.
    std::vector<float> script(100, 0.1f);
    script.insert(script.end(), 20, 0.9f);
    script.push_back(0.1f);
    MicProcessor p = scripted(script, calls, 16384.0f);
    const auto out = run(p, stereo_sine(48000 * 4, 1000, 0.5), 2);
    auto gain_at = [&](std::size_t frame, std::size_t sample = 0) { return out[480 + frame * 480 + sample] * 2.0f; };

    EXPECT_NEAR(gain_at(0, 0), 1.0f, 0.01f);  // starts open
    EXPECT_LT(gain_at(99, 479), 0.05f);        // 1 s without voice: nearly 0.03
    EXPECT_GT(gain_at(99, 479), 0.029f);
    EXPECT_GT(gain_at(100, 50), 0.6f);  // speech: about 50 samples to follow
    EXPECT_GT(gain_at(119, 479), 0.99f);
    // 25 frames of hold after the last voice frame, then a slow fall.
    EXPECT_GT(gain_at(120 + 24, 479), 0.99f);
    EXPECT_LT(gain_at(120 + 25, 479), 0.99f);
    EXPECT_GT(gain_at(120 + 25, 479), 0.8f);
}

TEST(MicProcessor, NoGateInModeOne) {
    int calls = 0;
    MicProcessor p = scripted({0.0f}, calls, 16384.0f);
    const auto out = run(p, stereo_sine(48000, 1000, 0.5), 1);
    EXPECT_NEAR(out[480 + 48000 - 481], 0.5f, 1e-6f);
}

TEST(MicProcessor, ModeChangesResetAndModeZeroPassesUnchanged) {
    int calls = 0;
    MicProcessor p = scripted({1.0f}, calls);
    run(p, stereo_sine(4800, 1000, 0.5), 2);
    const auto in = stereo_sine(960, 1000, 0.5);
    auto plain = in;
    mic_processor_process(p, plain, 0);
    EXPECT_EQ(plain, in);
    EXPECT_EQ(p.denoiser, nullptr);
    // Back on: a new 10-ms delay and a fresh filter.
    const auto out = run(p, stereo_sine(960, 1000, 0.5), 1);
    for (std::size_t i = 0; i < 480; ++i) ASSERT_EQ(out[i], 0.0f);
    // Modes above 2 count as 2.
    mic_processor_process(p, plain, 7);
    EXPECT_EQ(p.mode, 2u);
}

TEST(MicProcessor, SuppressorThatCannotBeCreatedPassesTheFilteredSignalAndLogsOnce) {
    MicProcessor p = mic_processor_new();
    p.make_denoiser = []() -> Result<std::unique_ptr<NoiseSuppressor>> { return std::unexpected(std::string("kaputt")); };
    std::vector<std::string> lines;
    p.log = [&](const std::string& l) { lines.push_back(l); };
    const auto out = run(p, stereo_sine(48000, 1000, 0.5), 2);
    EXPECT_NEAR(peak_after(out, 24000), 0.5f, 0.02f);
    run(p, stereo_sine(960, 1000, 0.5), 1);
    run(p, stereo_sine(960, 1000, 0.5), 2);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Rauschunterdrückung aus: kaputt");
}

TEST(WebRtcSuppressor, LowersSteadyNoise) {
    auto made = make_noise_suppressor();
    ASSERT_TRUE(made.has_value()) << made.error();
    // White-ish noise from a fixed generator, 2 s: after the suppressor has
    // learned it, it comes out much quieter.
    std::uint32_t seed = 12345;
    DenoiseFrame in{}, out{};
    double energy_in = 0, energy_out = 0;
    for (int frame = 0; frame < 200; ++frame) {
        for (auto& s : in) {
            seed = seed * 1664525u + 1013904223u;
            s = (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f) * 3000.0f;
        }
        const float p = (*made)->process(in, out);
        EXPECT_GE(p, 0.0f);
        EXPECT_LE(p, 1.0f);
        if (frame >= 100)
            for (std::size_t i = 0; i < kDenoiseFrame; ++i) {
                energy_in += in[i] * in[i];
                energy_out += out[i] * out[i];
            }
    }
    EXPECT_LT(energy_out, energy_in * 0.25);
}

}  // namespace
}  // namespace reelvane
