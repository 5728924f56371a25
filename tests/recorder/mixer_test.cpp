// The mixer "tw-ton" driven cycle by cycle with a scripted clock: alignment to
// the first picture, block positions, the drop test, separate tracks, peaks,
// soft clip and the full channel.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "recorder/mixer.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

// FILETIME counts in units of 100 ns, so a second is 10,000,000 of them and a step of 0.02 s adds
// 200,000.
constexpr std::int64_t kSecond = 10'000'000;
constexpr std::int64_t kStart = 133'000'000'000'000'000;  // some FILETIME

// The wanted 0.95231884 is 0.8 + 0.2 · tanh((1.0 − 0.8) / 0.2); up to the knee at 0.8 a value
// passes unchanged.
TEST(SoftClip, KneeAbove08AndNeverBeyondOne) {
    const struct {
        float in, want;
    } cases[] = {{0.0f, 0.0f}, {0.5f, 0.5f}, {0.8f, 0.8f}, {-0.8f, -0.8f}, {1.0f, 0.95231884f}, {-1.0f, -0.95231884f}};
    for (const auto& c : cases) EXPECT_NEAR(soft_clip(c.in), c.want, 1e-6f) << c.in;
    // The upper bound is inclusive because a curve that nears 1 rounds to exactly 1.0f for large
    // input. Infinity has to come out within the same bounds.
    for (float x : {1.5f, 10.0f, 1e30f, std::numeric_limits<float>::infinity()}) {
        EXPECT_LE(soft_clip(x), 1.0f);
        EXPECT_GT(soft_clip(x), 0.95f);
        EXPECT_GE(soft_clip(-x), -1.0f);
    }
    // NaN passes through, so soft_clip cannot be what keeps bad samples out of the mix.
    EXPECT_TRUE(std::isnan(soft_clip(std::nanf(""))));
}

// A mixer with its own queues and channel, cycled at 20-ms steps of a fake
// clock that starts at 100 s.
struct ScriptedMixer {
    test::TempDir dir{"mixer"};
    SharedSampleQueue system = std::make_shared<SampleQueue>();
    // Stays null unless the test asks for a microphone. The game queue below is not handed to the
    // mixer at all.
    SharedSampleQueue mic;
    SharedSampleQueue game;
    // Empty until the first picture. A test sets it between two steps and the mixer sees it in its
    // next cycle.
    std::optional<std::uint64_t> anchor;
    AudioReceiver rx;
    std::unique_ptr<Mixer> mixer;
    // The seconds clock and the FILETIME clock describe the same instant, so step() has to move
    // both together.
    double now = 100.0;
    std::int64_t filetime = kStart;

    explicit ScriptedMixer(bool with_mic = false, bool separate = false, std::size_t capacity = kAudioChannelCapacity) {
        if (with_mic) mic = std::make_shared<SampleQueue>();
        auto [tx, r] = make_audio_channel(capacity);
        rx = std::move(r);
        MixerArgs a;
        a.sender = std::move(tx);
        a.log_path = dir / "recorder.log";
        a.stop = std::make_shared<std::atomic<bool>>(false);
        // The callback holds this, so the struct must stay where it was built for as long as the
        // mixer lives.
        a.timeline_anchor = [this] { return anchor; };
        a.system_queue = system;
        a.mic_queue = mic;
        a.separate_tracks = separate;
        mixer = std::make_unique<Mixer>(std::move(a), now, filetime);
        // Both switches are set by hand, so the result does not depend on what the constructor
        // chose for them.
        mixer->debug = false;
        mixer->drop_test = false;
    }
    // Both clocks move before the cycle runs, so the first default step already finds 20 ms, or
    // 960 frames, due.
    void step(double seconds = 0.02) {
        now += seconds;
        filetime += static_cast<std::int64_t>(seconds * kSecond);
        mixer->cycle(now, filetime);
    }
    // Takes the blocks out of the channel; a second call returns just what was sent since the
    // first.
    std::vector<AudioBlock> received() {
        std::vector<AudioBlock> out;
        for (auto& b : rx.drain()) out.push_back(std::move(b));
        return out;
    }
    // A log file that does not exist reads as an empty string, which lets a test check that
    // nothing was logged.
    std::string log() { return std::filesystem::exists(dir / "recorder.log") ? test::read_text(dir / "recorder.log") : ""; }
};

// The count of produced frames is kept when the origin moves. After the move the clock stands at
// 101.52 s, before the origin at 101.54 s, so nothing is due. Output resumes once the time since
// the new origin passes the 72,000 frames already sent, near 103.04 s; the last check expects
// (103.12 − 101.54) · 48000 = 75,840 frames.
TEST(MixerAlignment, FirstPictureAfter1500msMovesTheOrigin1540ms) {
    ScriptedMixer m;
    for (int i = 0; i < 75; ++i) m.step();  // 1.5 s
    const std::uint64_t before = m.mixer->produced();
    EXPECT_NEAR(static_cast<double>(before), 72000.0, 1.0);
    m.anchor = static_cast<std::uint64_t>(kStart + 15 * kSecond / 10);
    m.step();
    // 1.5 s to the picture and the 40 ms each sound waits in the queue.
    EXPECT_NEAR(m.mixer->origin(), 100.0 + 1.54, 1e-9);
    EXPECT_NE(m.log().find("Erstes Bild nach 1.54 s – Ton angeglichen"), std::string::npos) << m.log();
    // The origin now lies ahead: due is negative and must count as none, not as
    // a huge unsigned number.
    EXPECT_EQ(m.mixer->produced(), before);
    for (int i = 0; i < 80; ++i) m.step();
    // No block may make up for the pause with a burst. The extra frame allows for rounding of the
    // summed steps.
    for (const auto& b : m.received()) EXPECT_LE(b.frames(), 960u + 1u);
    EXPECT_NEAR(static_cast<double>(m.mixer->produced()), (m.now - (100.0 + 1.54)) * 48000.0, 1.0);
}

TEST(MixerAlignment, SoundQueuedWhileTheOriginMovesIsCutSoThatItKeepsItsPicture) {
    // A source that delivers 20 ms every cycle. With its newest sample
    // captured 5 ms before, each take leaves 35 ms queued; without a capture
    // instant, the 40 ms prebuffer. Before the picture and after it.
    const struct {
        bool stamped;
        // 35 ms of stereo at 48 kHz are 0.035 · 48000 · 2 = 3360 samples.
        std::size_t left;
    } cases[] = {{true, 3360}, {false, kPrimeSamples}};
    for (const auto& c : cases) {
        ScriptedMixer m;
        const auto deliver_and_step = [&] {
            push_samples(*m.system, std::vector<float>(1920, 0.25f));
            // step() adds 0.02 s before the cycle, so the stamp is 5 ms old at the moment the
            // mixer reads it.
            if (c.stamped) m.system->end_captured_at = m.now + 0.02 - 0.005;
            m.step();
        };
        for (int i = 0; i < 10; ++i) deliver_and_step();
        EXPECT_EQ(m.system->samples.size(), c.left) << c.stamped;
        m.anchor = static_cast<std::uint64_t>(kStart + kSecond / 10);  // moves the origin 140 ms
        // 400 ms are enough to get past the 140 ms in which nothing is due. Without the cut,
        // 13,440 extra samples would stay queued and delay the sound from then on.
        for (int i = 0; i < 20; ++i) deliver_and_step();
        ASSERT_NEAR(m.mixer->origin(), 100.14, 1e-9);
        EXPECT_EQ(m.system->samples.size(), c.left) << "the 140 ms queued while nothing was due were kept; stamped " << c.stamped;
    }
}

TEST(MixerAlignment, APictureAtOnceStillMovesTheOriginByTheQueuedSound) {
    ScriptedMixer m;
    m.anchor = static_cast<std::uint64_t>(kStart + 3 * kSecond / 100);  // 30 ms
    m.step();
    EXPECT_NEAR(m.mixer->origin(), 100.0 + 0.07, 1e-9);
    EXPECT_NE(m.log().find("Erstes Bild nach 0.07 s – Ton angeglichen"), std::string::npos) << m.log();
    EXPECT_TRUE(m.mixer->aligned());
}

// The shift is −100 + 40 = −60 ms. The origin does not move back, yet the alignment counts as
// done.
TEST(MixerAlignment, APictureLongBeforeTheMixerShiftsNothingButLogs) {
    ScriptedMixer m;
    m.anchor = static_cast<std::uint64_t>(kStart - kSecond / 10);  // 100 ms before the mixer started
    m.step();
    EXPECT_DOUBLE_EQ(m.mixer->origin(), 100.0);
    EXPECT_NE(m.log().find("Erstes Bild nach -0.06 s – Ton angeglichen"), std::string::npos) << m.log();
    EXPECT_TRUE(m.mixer->aligned());
}

TEST(MixerAlignment, NoPictureWithin30sGivesUpSilently) {
    ScriptedMixer m;
    m.step(29.0);
    EXPECT_FALSE(m.mixer->aligned());
    m.step(1.1);
    EXPECT_TRUE(m.mixer->aligned());
    // The mixer gave up at 30.1 s, so an anchor that arrives now changes neither the origin nor
    // the log.
    m.anchor = static_cast<std::uint64_t>(kStart + 31 * kSecond);  // too late: never applied
    m.step();
    EXPECT_DOUBLE_EQ(m.mixer->origin(), 100.0);
    EXPECT_EQ(m.log(), "");
}

// The shift is the distance to the picture plus 40 ms. It is applied between 20 ms and 30 s, both
// ends excluded.
TEST(MixerAlignment, ShiftLimits) {
    EXPECT_EQ(alignment_shift(0), 40 * kSecond / 1000);
    EXPECT_EQ(alignment_shift(-kSecond), -96 * kSecond / 100);
    EXPECT_EQ(alignment_shift(kSecond), 104 * kSecond / 100);
    EXPECT_FALSE(alignment_applies(20 * kSecond / 1000));
    EXPECT_TRUE(alignment_applies(21 * kSecond / 1000));
    EXPECT_TRUE(alignment_applies(30 * kSecond - 1));
    EXPECT_FALSE(alignment_applies(30 * kSecond));
}

// A wakeup after 55 ms yields 0.055 · 48000 = 2640 frames in one block, so the third block starts
// at 960 + 2640 = 3600.
TEST(Mixer, BlocksFollowTheClockAndLateWakeupsGiveBiggerBlocks) {
    ScriptedMixer m;
    m.step();
    m.step(0.055);
    m.step();
    const auto blocks = m.received();
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].frames(), 960u);
    EXPECT_EQ(blocks[1].frames(), 2640u);
    EXPECT_EQ(blocks[1].position, 960u);
    EXPECT_EQ(blocks[2].position, 3600u);
    EXPECT_TRUE(blocks[0].game.empty());
    EXPECT_TRUE(blocks[0].mic.empty());
}

TEST(Mixer, DropTestLosesEveryFiftiethBlockAndPositionsJump) {
    ScriptedMixer m;
    m.mixer->drop_test = true;
    for (int i = 0; i < 160; ++i) m.step();
    const auto blocks = m.received();
    ASSERT_EQ(blocks.size(), 157u);
    std::vector<std::uint64_t> missing;
    std::uint64_t expected = 0;
    for (const auto& b : blocks) {
        // A block that does not start where the last one ended reveals a gap, and the expected
        // position is the start of the lost block.
        if (b.position != expected) missing.push_back(expected);
        expected = b.position + b.frames();
    }
    // Blocks 50, 100 and 150 (counted from 1) start at frames 49·960, 99·960, 149·960.
    EXPECT_EQ(missing, (std::vector<std::uint64_t>{49 * 960, 99 * 960, 149 * 960}));
}

void fill(SampleQueue& q, float value, std::size_t samples) { push_samples(q, std::vector<float>(samples, value)); }

TEST(Mixer, SeparateTracksWithoutGameQueueUseTheProgramSound) {
    // The mode and the volume are shared by the whole process, so they are saved here and put back
    // at the end for the tests that follow.
    const auto saved_mode = mixer_mic_mode.load();
    const auto saved_out = mixer_out_volume.load();
    mixer_mic_mode = 0;  // no microphone processing: the mic passes as it is
    mixer_out_volume = 150;
    ScriptedMixer m(/*with_mic=*/true, /*separate=*/true);
    // 20,000 samples are about 208 ms, well above the 40 ms prebuffer, so the first cycle can
    // already take sound.
    fill(*m.system, 0.4f, 20000);
    fill(*m.mic, 0.3f, 20000);
    // Reading a peak clears it; these two calls discard what earlier tests left behind.
    take_peak(peak_out_level);
    take_peak(peak_mic_level);
    m.step();
    const auto blocks = m.received();
    ASSERT_EQ(blocks.size(), 1u);
    const auto& b = blocks[0];
    ASSERT_EQ(b.game.size(), b.mix.size());
    ASSERT_EQ(b.mic.size(), b.mix.size());
    EXPECT_FLOAT_EQ(b.game[0], 0.6f);              // 0.4 × 150 %
    EXPECT_FLOAT_EQ(b.mic[0], 0.3f);
    // 0.6 from the program and 0.3 from the microphone add up to 0.9, which lies above the knee
    // and is therefore bent.
    EXPECT_FLOAT_EQ(b.mix[0], soft_clip(0.9f));    // the mix also holds the microphone
    EXPECT_FLOAT_EQ(take_peak(peak_out_level), 0.6f);
    EXPECT_FLOAT_EQ(take_peak(peak_mic_level), 0.3f);
    EXPECT_EQ(take_peak(peak_out_level), 0.0f);  // taking resets
    mixer_mic_mode = saved_mode;
    mixer_out_volume = saved_out;
}

TEST(Mixer, NonFiniteMicrophoneSamplesNeverReachTheMix) {
    const auto saved_mode = mixer_mic_mode.load();
    mixer_mic_mode = 2;  // through the filter and the suppressor
    ScriptedMixer m(/*with_mic=*/true);
    std::vector<float> bad(20000, 0.1f);
    for (std::size_t i = 0; i < bad.size(); i += 7) bad[i] = std::nanf("");
    // Index 5 is not a multiple of 7, so the infinity stands beside the NaNs and replaces none of
    // them.
    bad[5] = std::numeric_limits<float>::infinity();
    push_samples(*m.mic, bad);
    // Several cycles are run so that a bad value kept in the state of a processing stage would
    // show in later blocks too.
    for (int i = 0; i < 5; ++i) m.step();
    for (const auto& b : m.received())
        for (float v : b.mix) ASSERT_TRUE(std::isfinite(v));
    mixer_mic_mode = saved_mode;
}

TEST(Mixer, FullChannelLosesTheBlockWithALogLineAndCountsIt) {
    // Nothing is received between the two steps, so the second block finds the single place taken.
    // It still counts as produced, which keeps later positions in line with the clock.
    ScriptedMixer m(false, false, /*capacity=*/1);
    m.step();
    m.step();
    EXPECT_NE(m.log().find("Ton: Stück verworfen (960 Samples), Encoder kommt nicht hinterher"), std::string::npos);
    EXPECT_EQ(m.mixer->produced(), 1920u);
    EXPECT_EQ(m.received().size(), 1u);
}

TEST(Mixer, EndsWhenTheReceiverIsGone) {
    ScriptedMixer m;
    // Assigning an empty receiver drops the old one, which closes the channel from the reading
    // side.
    m.rx = AudioReceiver();
    m.now += 0.02;
    // cycle() is called directly because step() discards the result that is checked here.
    EXPECT_EQ(m.mixer->cycle(m.now, m.filetime), Mixer::Next::end);
}

}  // namespace
}  // namespace reelvane
