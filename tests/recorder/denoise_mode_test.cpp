// "--denoise-test" on speech made by espeak-ng with noise from sox: the noise
// between the words must come out much lower while the speech stays, and the
// report names the share of one core. sox measures the levels.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/process.hpp"
#include "recorder/audio_modes.hpp"
#include "support/harness.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;

platform::RunResult run(std::vector<std::string> argv) {
    platform::SpawnOptions o;
    o.argv = std::move(argv);
    auto r = platform::run_process(o, 60s);
    EXPECT_TRUE(r.has_value());
    EXPECT_EQ(r->exit_code, 0) << r->err;
    return r ? *r : platform::RunResult{};
}

// RMS amplitude of a stretch of a raw 48 kHz stereo float file, from sox's "stat".
double rms(const std::filesystem::path& raw, double from, double length) {
    const auto r = run({"sox", "-t", "raw", "-r", "48000", "-c", "2", "-e", "floating-point", "-b", "32", raw.string(), "-n",
                        "trim", fmt::format("{}", from), fmt::format("{}", length), "stat"});
    const auto at = r.err.find("RMS     amplitude:");
    EXPECT_NE(at, std::string::npos) << r.err;
    return at == std::string::npos ? -1.0 : std::stod(r.err.substr(at + 18));
}

TEST(DenoiseMode, NoiseBetweenWordsGoesDownAndSpeechStays) {
    ASSERT_TRUE(test::require_program("espeak-ng").has_value());
    ASSERT_TRUE(test::require_program("sox").has_value());
    test::TempDir dir;
    const auto speech = dir / "speech.wav", speech48 = dir / "speech48.wav", noise = dir / "noise.wav";
    const auto mixed = dir / "mixed.raw", clean = dir / "clean.raw";
    run({"espeak-ng", "-v", "de", "-s", "130", "-w", speech.string(),
         "Hallo. Dies ist ein Test. Wir sprechen einige Worte, mit Pausen dazwischen. Ende."});
    // 1.5 s of noise alone before and after the words.
    run({"sox", speech.string(), "-r", "48000", "-c", "2", "-b", "32", "-e", "floating-point", speech48.string(), "pad", "1.5",
         "1.5"});
    const double length = std::stod(run({"soxi", "-D", speech48.string()}).out);
    run({"sox", "-n", "-r", "48000", "-c", "2", "-b", "32", "-e", "floating-point", noise.string(), "synth",
         fmt::format("{}", length), "whitenoise", "vol", "0.05"});
    run({"sox", "-m", speech48.string(), noise.string(), "-t", "raw", "-r", "48000", "-c", "2", "-e", "floating-point", "-b",
         "32", mixed.string()});

    ASSERT_EQ(run_denoise_test_mode({"Reelvane", "--denoise-test", mixed.string(), clean.string(), "2"}, 1), 0);
    ASSERT_EQ(std::filesystem::file_size(clean), std::filesystem::file_size(mixed));
    const std::string report = test::read_text(clean.string() + ".txt");
    EXPECT_TRUE(report.starts_with(fmt::format("Ok(\"{:.1f} s Ton in ", length))) << report;
    EXPECT_TRUE(report.ends_with(" % eines Kerns\")")) << report;

    const double noise_in = rms(mixed, length - 1.2, 1.0);
    const double noise_out = rms(clean, length - 1.2, 1.0);
    const double speech_in = rms(mixed, 1.5, length - 3.0);
    const double speech_out = rms(clean, 1.5, length - 3.0);
    RecordProperty("noise_in", fmt::format("{:.5f}", noise_in));
    RecordProperty("noise_out", fmt::format("{:.5f}", noise_out));
    EXPECT_LT(noise_out, noise_in * 0.2) << noise_in << " -> " << noise_out;
    EXPECT_GT(speech_out, speech_in * 0.4) << speech_in << " -> " << speech_out;
    // Mode 1 (no gate) lowers the noise too, less deeply.
    ASSERT_EQ(run_denoise_test_mode({"Reelvane", "--denoise-test", mixed.string(), clean.string(), "1"}, 1), 0);
    const double noise_ns = rms(clean, length - 1.2, 1.0);
    EXPECT_LT(noise_ns, noise_in * 0.7) << noise_in << " -> " << noise_ns;
    RecordProperty("noise_suppression_only", fmt::format("{:.5f}", noise_ns));
}

}  // namespace
}  // namespace reelvane
