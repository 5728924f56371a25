// Device samples to 48 kHz stereo float: formats, downmix, resampling, and the
// sample queue between a source and the mixer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "recorder/audio_convert.hpp"
#include "recorder/sample_queue.hpp"

namespace reelvane {
namespace {

template <class T>
std::vector<std::uint8_t> bytes_of(std::initializer_list<T> values) {
    std::vector<std::uint8_t> out(values.size() * sizeof(T));
    std::memcpy(out.data(), std::data(values), out.size());
    return out;
}

TEST(SampleFormats, ConvertToFloatByTheirScale) {
    std::vector<float> out;
    samples_to_float(SampleFormat::s16, bytes_of<std::int16_t>({-32768, 16384, 0, 32767}), out);
    EXPECT_EQ(out, (std::vector<float>{-1.0f, 0.5f, 0.0f, 32767.0f / 32768.0f}));
    samples_to_float(SampleFormat::s32, bytes_of<std::int32_t>({std::numeric_limits<std::int32_t>::min(), 1 << 30}), out);
    EXPECT_EQ(out, (std::vector<float>{-1.0f, 0.5f}));
    samples_to_float(SampleFormat::u16, bytes_of<std::uint16_t>({0, 32768, 49152}), out);
    EXPECT_EQ(out, (std::vector<float>{-1.0f, 0.0f, 0.5f}));
    samples_to_float(SampleFormat::f32, bytes_of<float>({0.25f, -2.0f}), out);
    EXPECT_EQ(out, (std::vector<float>{0.25f, -2.0f}));

    // A buffer that ends inside a sample: the partial sample is not read.
    auto odd = bytes_of<std::int16_t>({16384, 16384});
    odd.pop_back();
    samples_to_float(SampleFormat::s16, odd, out);
    EXPECT_EQ(out, (std::vector<float>{0.5f}));
}

TEST(Downmix, EveryChannelCountTakesItsRow) {
    // Each channel a distinct power of two, so a wrong or missing channel shows.
    const std::vector<float> s = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512};
    const float g = 0.70710677f;
    const struct {
        std::size_t channels;
        float left, right;
    } cases[] = {
        {1, 1, 1},
        {2, 1, 2},
        {3, 1 + g * 4, 2 + g * 4},
        {4, 1 + g * 4, 2 + g * 8},
        {5, 1 + g * 4 + g * 8, 2 + g * 4 + g * 16},
        {6, 1 + g * 4 + g * 16, 2 + g * 4 + g * 32},  // s3 (LFE) is left out
        {7, 1 + g * 4 + g * 16 + g * 64, 2 + g * 4 + g * 32},  // no s7: it counts as 0
        {8, 1 + g * 4 + g * 16 + g * 64, 2 + g * 4 + g * 32 + g * 128},
        {10, 1 + g * 4 + g * 16 + g * 64, 2 + g * 4 + g * 32 + g * 128},  // beyond 8 counts as 8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        const auto [l, r] = downmix_frame(std::span(s).first(c.channels), c.channels);
        EXPECT_FLOAT_EQ(l, c.left);
        EXPECT_FLOAT_EQ(r, c.right);
    }
}

TEST(Downmix, SplitsInterleavedFramesOfTheChannelCount) {
    // Two 10-channel frames: the split must step by 10, not by 8.
    std::vector<float> in(20, 0.0f);
    in[0] = 1.0f;   // frame 0, FL
    in[11] = 3.0f;  // frame 1, FR
    std::vector<float> out;
    downmix_to_stereo(in, 10, out);
    EXPECT_EQ(out, (std::vector<float>{1.0f, 0.0f, 0.0f, 3.0f}));
}

std::vector<float> sine_stereo(std::size_t frames, double hz, double rate, std::size_t offset = 0) {
    std::vector<float> out;
    for (std::size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<float>(std::sin(2 * std::numbers::pi * hz * static_cast<double>(i + offset) / rate));
        out.push_back(v);
        out.push_back(-v);
    }
    return out;
}

TEST(Resampler, From44100GivesAbout48000FramesPerSecond) {
    StereoResampler r(44100.0 / 48000.0);
    EXPECT_DOUBLE_EQ(r.ratio(), 0.91875);
    std::vector<float> out;
    // Ten seconds in 10-ms device packets.
    for (int packet = 0; packet < 1000; ++packet) r.process(sine_stereo(441, 1000, 44100, 441 * packet), out);
    const double frames = static_cast<double>(out.size() / 2);
    EXPECT_NEAR(frames, 480000.0, 2.0);
}

TEST(Resampler, IsContinuousAcrossCalls) {
    const auto in = sine_stereo(44100, 997, 44100);
    StereoResampler whole(0.91875);
    std::vector<float> expected;
    whole.process(in, expected);

    // The same signal in uneven pieces must give the same samples: no restart
    // of the position and no lost frame between calls.
    StereoResampler pieces(0.91875);
    std::vector<float> got;
    const std::size_t sizes[] = {1, 7, 441, 1000, 3, 2048};
    std::size_t at = 0;
    for (std::size_t i = 0; at < in.size() / 2; ++i) {
        const std::size_t n = std::min(sizes[i % std::size(sizes)], in.size() / 2 - at);
        pieces.process(std::span(in).subspan(2 * at, 2 * n), got);
        at += n;
    }
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], expected[i], 1e-5f) << i;

    // And the output is the same sine at 48 kHz: neighbouring samples never jump.
    float biggest_step = 0;
    for (std::size_t i = 2; i < got.size(); i += 2) biggest_step = std::max(biggest_step, std::fabs(got[i] - got[i - 2]));
    EXPECT_LT(biggest_step, 2 * std::numbers::pi * 997 / 48000 * 1.05);
}

TEST(Resampler, UnitRatioPassesFramesUnchanged) {
    StereoResampler r(48000.0 / 48000.0);
    std::vector<float> out;
    const std::vector<float> in = {0.1f, 0.2f, 0.3f, 0.4f};
    r.process(in, out);
    EXPECT_EQ(out, in);
}

std::vector<float> numbered(std::size_t n, float start = 1.0f) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = start + static_cast<float>(i);
    return v;
}

TEST(SampleQueue, KeepsAtMostTwoSecondsDroppingTheOldest) {
    SampleQueue q;
    push_samples(q, numbered(150000));
    push_samples(q, numbered(100000, 150001.0f));
    ASSERT_EQ(q.samples.size(), kQueueLimitSamples);
    EXPECT_EQ(q.samples.front(), 250000.0f - 192000.0f + 1.0f);
    EXPECT_EQ(q.samples.back(), 250000.0f);
}

TEST(TakeStereoSamples, SilenceUntilPrimedThenRealSamples) {
    SampleQueue q;
    bool primed = false;
    const std::size_t frames = 960, need = 1920;
    push_samples(q, numbered(need + kPrimeSamples - 1));
    auto out = take_stereo_samples(q, primed, frames, 0.0);
    EXPECT_EQ(out, std::vector<float>(need, 0.0f));
    EXPECT_FALSE(primed);
    EXPECT_EQ(q.samples.size(), need + kPrimeSamples - 1);  // nothing taken while priming

    push_samples(q, {std::vector<float>{0.0f}});
    out = take_stereo_samples(q, primed, frames, 0.0);
    EXPECT_TRUE(primed);
    EXPECT_EQ(out, numbered(need));
}

TEST(TakeStereoSamples, UnderrunPadsAndWaitsForThePrebufferAgain) {
    SampleQueue q;
    bool primed = true;
    push_samples(q, numbered(1000));
    auto out = take_stereo_samples(q, primed, 960, 0.0);
    ASSERT_EQ(out.size(), 1920u);
    EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 1000), numbered(1000));
    EXPECT_EQ(std::vector<float>(out.begin() + 1000, out.end()), std::vector<float>(920, 0.0f));
    EXPECT_FALSE(primed);
    push_samples(q, numbered(1920));  // less than one request plus 40 ms: still silence
    EXPECT_EQ(take_stereo_samples(q, primed, 960, 0.0), std::vector<float>(1920, 0.0f));
}

TEST(TakeStereoSamples, BacklogBeyond200msIsCutTo40ms) {
    SampleQueue q;
    bool primed = true;
    const std::size_t need = 1920;
    push_samples(q, numbered(need + kBacklogSamples + 1));
    const auto out = take_stereo_samples(q, primed, 960, 0.0);
    // The newest need + 40 ms remain; the take starts at the oldest of them.
    const float first_kept = static_cast<float>(need + kBacklogSamples + 1 - (need + kPrimeSamples)) + 1.0f;
    EXPECT_EQ(out.front(), first_kept);
    EXPECT_EQ(q.samples.size(), kPrimeSamples);

    // Exactly at the limit nothing is cut.
    SampleQueue q2;
    push_samples(q2, numbered(need + kBacklogSamples));
    take_stereo_samples(q2, primed, 960, 0.0);
    EXPECT_EQ(q2.samples.size(), kBacklogSamples);
}

TEST(AlignedLevel, LeavesWhatMakesTheLastSampleTakenCaptured40msAgo) {
    const std::size_t need = 1920;
    const struct {
        std::optional<double> captured_ago;  // of the newest sample, seconds; negative: ahead of the clock
        std::size_t level;
    } cases[] = {
        {std::nullopt, need + kPrimeSamples},  // no instant known: one request and the prebuffer
        {0.0, need + kPrimeSamples},           // just captured
        {0.010, need + 2880},                  // 30 ms stay queued
        {0.040, need},
        {0.250, need},                         // older than the prebuffer: nothing stays
        {-0.015, need + 5280},                 // 15 ms ahead: 55 ms stay
        {-1.0, need + kBacklogSamples},
    };
    for (const auto& c : cases) {
        const double now = 500.0;
        const auto captured_at = c.captured_ago ? std::optional(now - *c.captured_ago) : std::nullopt;
        EXPECT_EQ(aligned_level(need, captured_at, now), c.level) << c.captured_ago.value_or(-99);
    }
}

TEST(TakeStereoSamples, AStampedQueuePrimesAtItsAlignedLevelHoweverLargeTheBurst) {
    // The same sound, its newest sample captured 10 ms ago, arrived in one burst
    // of 60 ms or of 150 ms: both take the samples captured 70 to 50 ms ago and
    // keep the 30 ms after them.
    const std::size_t need = 1920;
    for (const std::size_t burst : {std::size_t{5760}, std::size_t{14400}}) {
        SampleQueue q;
        push_samples(q, numbered(burst));
        const double now = 200.0;
        q.end_captured_at = now - 0.010;
        bool primed = false;
        const auto out = take_stereo_samples(q, primed, need / 2, now);
        EXPECT_TRUE(primed);
        EXPECT_EQ(out.front(), static_cast<float>(burst - 2880 - need + 1)) << burst;
        EXPECT_EQ(q.samples.size(), 2880u) << burst;
    }
    // Short of its level it waits, as the plain prebuffer does.
    SampleQueue q;
    push_samples(q, numbered(need + 2878));
    q.end_captured_at = 199.990;
    bool primed = false;
    EXPECT_EQ(take_stereo_samples(q, primed, need / 2, 200.0), std::vector<float>(need, 0.0f));
    EXPECT_FALSE(primed);
}

TEST(TakeStereoSamples, APrimedStampedQueueIsHeldAtItsLevel) {
    // Newest sample captured 10 ms ago: the level is one request and 30 ms
    // (2880 samples). Off by at most 2 ms the queue runs on; beyond, sound
    // that runs late is cut and sound that runs early waits behind silence.
    const std::size_t need = 1920, level = need + 2880;
    const struct {
        std::size_t queued;
        std::size_t silence;  // leading zeros of the take
        std::size_t left;     // samples queued after it
    } cases[] = {
        {level, 0, 2880},
        {level + 192, 0, 2880 + 192},
        {level - 192, 0, 2880 - 192},
        {level + 480, 0, 2880},      // 5 ms late: cut back
        {level - 480, 480, 2880},    // 5 ms early: 5 ms of silence first
        {level - 4000, 1920, 2880 - 2080},  // more than a request early: a whole request of silence
    };
    for (const auto& c : cases) {
        SampleQueue q;
        push_samples(q, numbered(c.queued));
        q.end_captured_at = 299.990;
        bool primed = true;
        const auto out = take_stereo_samples(q, primed, need / 2, 300.0);
        ASSERT_EQ(out.size(), need);
        const auto zeros = static_cast<std::size_t>(std::find_if(out.begin(), out.end(), [](float v) { return v != 0.0f; }) - out.begin());
        EXPECT_EQ(zeros, c.silence) << c.queued;
        EXPECT_EQ(q.samples.size(), c.left) << c.queued;
        EXPECT_TRUE(primed) << c.queued;
    }
}

TEST(AudioDebugStats, CountsNonFiniteAndTakesPeakOfTheRest) {
    SampleQueue q;
    push_samples(q, {std::vector<float>{0.25f, -0.75f, std::nanf(""), std::numeric_limits<float>::infinity(), 0.5f}});
    EXPECT_EQ(audio_debug_stats(q), "5 Samples, Spitze 0.750, NaN 2");
}

}  // namespace
}  // namespace reelvane
