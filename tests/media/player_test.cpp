// The player's logic on its own: the clock, seeks, the output callback, the
// two decode loops and the texture updates, driven with fake decoders, a
// fake output and a clock that moves only when the loops sleep.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

#include "media/player_internal.hpp"
#include "support/harness.hpp"
#include "support/player_fakes.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;
using test::FakeAudio;
using test::FakeClock;
using test::FakeUi;
using test::FakeVideo;

// The members are built in the order they are declared, so the clock exists before the shared
// state that takes it. The repaint callback holds this object's address, so a Rig must stay where
// it was made.
struct Rig {
    explicit Rig(double duration) : shared(duration, [this] { repaints += 1; }, clock) {}
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    int repaints = 0;
    PlayerShared shared;
};

// Only pictures wider than 1280 are touched: 640x481 keeps its odd height, while 1281x721 comes to
// 720.4 and is cut to 720.
TEST(PlayerSize, WiderThan1280IsScaledToAnEvenHeight) {
    const struct {
        std::uint32_t w, h, want_w, want_h;
    } cases[] = {
        {2560, 1440, 1280, 720}, {1366, 768, 1280, 718}, {1280, 720, 1280, 720},
        {1920, 1080, 1280, 720}, {640, 481, 640, 481},   {1281, 721, 1280, 720},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        EXPECT_EQ(player_requested_size(c.w, c.h), std::make_pair(c.want_w, c.want_h));
    }
}

TEST(PlayerSeek, ClampsTheTargetAndPublishesItBeforeTheNewGeneration) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        double duration, to, want;
    } cases[] = {
        {"negative goes to 0", 10, -5, 0},
        {"inside", 10, 4.25, 4.25},
        {"past the end goes to the duration", 10, 99, 10},
        {"an unknown duration of 0 sends every seek to 0", 0, 3, 0},
        {"NaN goes to 0", 10, nan, 0},
        {"infinity goes to the duration", 10, inf, 10},
    };
    for (const auto& c : cases) {
        for (const bool playing : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (playing ? ", playing" : ", paused"));
            Rig rig(c.duration);
            PlayerShared& s = rig.shared;
            // Every value is first set to the opposite of what a seek should leave, so each check
            // below proves a change and does not just find a default.
            s.seeking = false;
            s.playing = playing;
            s.ended = true;
            s.audio_finished = true;
            s.audio_frames_played = 1234;
            // The lock is a temporary that lasts until the end of the statement. Keeping it in a
            // variable here would hold the queue while player_seek needs it.
            s.audio_queue.lock()->assign(100, 0.5f);
            const std::uint64_t generation = s.seek_generation.load();
            // 99 is a value the generation does not have here, so a flush that never ran would be
            // noticed.
            std::uint64_t generation_at_flush = 99;
            // The callback runs in the middle of the seek and sees the old generation. The order
            // matters to the decode threads: one that notices the new generation must find the new
            // target already in place.
            player_seek(s, c.to, [&] { generation_at_flush = s.seek_generation.load(); });

            EXPECT_EQ(s.seek_generation.load(), generation + 1);
            EXPECT_EQ(generation_at_flush, generation);
            // Target and base are stored as whole milliseconds, so 4.25 seconds becomes 4250.
            EXPECT_EQ(s.seek_target_ms.load(), static_cast<std::uint64_t>(c.want * 1000));
            EXPECT_EQ(s.audio_base_ms.load(), static_cast<std::uint64_t>(c.want * 1000));
            EXPECT_DOUBLE_EQ(player_position(s), c.want);  // the target, while seeking
            // Time passes without a picture, and the position must stay on the target. Otherwise
            // the position bar would run on while the decoder is still looking for the picture.
            rig.clock->advance(2s);
            EXPECT_DOUBLE_EQ(player_position(s), c.want);
            EXPECT_TRUE(s.seeking.load());
            // A seek keeps the player playing or paused as it was. It does clear the end marks, so
            // a clip that had finished can go on from the new place.
            EXPECT_EQ(s.playing.load(), playing);
            EXPECT_FALSE(s.ended.load());
            EXPECT_FALSE(s.audio_finished.load());
            EXPECT_EQ(s.audio_frames_played.load(), 0u);
            EXPECT_TRUE(s.audio_queue.lock()->empty());
        }
    }
}

TEST(PlayerClockTest, PlayClampsToTheDurationAndPauseFreezes) {
    {
        SCOPED_TRACE("duration 0");
        Rig rig(0);
        rig.shared.seeking = false;
        // The clock is set beyond the end on purpose; with a duration of 0 the position has to
        // come back to 0.
        player_set_clock(rig.shared, 5.0);
        player_play(rig.shared);
        EXPECT_LE(player_position(rig.shared), 0.001);
        EXPECT_GE(player_position(rig.shared), 0.0);
        EXPECT_TRUE(rig.shared.playing.load());
        EXPECT_EQ(rig.repaints, 1);
    }
    Rig rig(10);
    PlayerShared& s = rig.shared;
    s.seeking = false;
    // Playing again after the end must clear the mark, or the clip would count as finished while
    // it runs.
    s.ended = true;
    player_play(s);
    EXPECT_FALSE(s.ended.load());
    rig.clock->advance(1500ms);
    EXPECT_DOUBLE_EQ(player_position(s), 1.5);
    player_pause(s);
    // Time that passes during the pause must not be counted. The next 500 ms after play lead to
    // 2.0, not 4.0.
    rig.clock->advance(2s);
    EXPECT_DOUBLE_EQ(player_position(s), 1.5);
    player_play(s);
    rig.clock->advance(500ms);
    EXPECT_DOUBLE_EQ(player_position(s), 2.0);
}

// Position by sound is the base plus the frames played, less those the server still holds: 2 +
// (48000 - 4800) / 48000 = 2.9. With 2400 played and 4800 held the difference stays at 0 instead
// of wrapping below it, so the base of 2.0 is given.
TEST(PlayerClockTest, TheAudioClockFollowsTheSampleBeingHeard) {
    const struct {
        const char* name;
        bool audio_clock, finished;
        std::size_t queued;
        std::uint64_t played, latency;
        double want;
    } cases[] = {
        {"played minus what the server still holds", true, false, 96, 48000, 4800, 2.9},
        {"nothing heard yet: the base", true, false, 96, 2400, 4800, 2.0},
        {"queue still full after the decoder's end", true, true, 96, 48000, 0, 3.0},
        {"drained: the wall clock", true, true, 0, 48000, 0, 7.0},
        {"no audio thread: the wall clock", false, false, 96, 48000, 0, 7.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(10);
        PlayerShared& s = rig.shared;
        s.seeking = false;
        s.audio_clock = c.audio_clock;
        s.audio_finished = c.finished;
        s.audio_queue.lock()->assign(c.queued, 0.0f);
        s.audio_base_ms = 2000;
        s.audio_frames_played = c.played;
        s.audio_latency_frames = c.latency;
        // The wall clock is set to 7.0, far from any result the sound could give, so the position
        // tells which of the two clocks was used.
        player_set_clock(s, 7.0);
        EXPECT_NEAR(player_position(s), c.want, 1e-9);
    }
}

TEST(PlayerCallback, PlaysTheQueueAtTheVolumeSquaredAndSilenceWhenItMustNot) {
    const struct {
        const char* name;
        bool playing, seeking, muted;
        std::uint32_t volume;
        std::size_t queued;
        float want_first;
        std::size_t want_taken;
    } cases[] = {
        {"paused: silence, nothing taken", false, false, false, 100, 16, 0.0f, 0},
        {"seeking: silence, nothing taken", true, true, false, 100, 16, 0.0f, 0},
        {"volume 100", true, false, false, 100, 16, 0.8f, 8},
        {"volume 50 plays a quarter", true, false, false, 50, 16, 0.2f, 8},
        {"muted takes the samples all the same", true, false, true, 100, 16, 0.0f, 8},
        {"a short queue gives whole frames, then silence", true, false, false, 100, 5, 0.8f, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(10);
        PlayerShared& s = rig.shared;
        s.playing = c.playing;
        s.seeking = c.seeking;
        s.muted = c.muted;
        s.volume = c.volume;
        s.audio_queue.lock()->assign(c.queued, 0.8f);
        // The buffer starts with 9, a value no case produces, so a sample the callback leaves
        // unwritten is seen.
        std::vector<float> out(8, 9.0f);
        player_audio_callback(s, out);
        EXPECT_FLOAT_EQ(out[0], c.want_first);
        for (std::size_t i = c.want_taken; i < out.size(); ++i) EXPECT_EQ(out[i], 0.0f) << i;
        for (std::size_t i = 0; i < c.want_taken; ++i) EXPECT_FLOAT_EQ(out[i], c.want_first) << i;
        EXPECT_EQ(s.audio_queue.lock()->size(), c.queued - c.want_taken);
        // Frames are counted, not samples, and only those from the queue. Silence that fills the
        // rest must not move the clock.
        EXPECT_EQ(s.audio_frames_played.load(), c.want_taken / 2);
    }
}

// Runs passes until `done` holds; fails after `limit` passes.
template <class Loop, class Done>
::testing::AssertionResult run_until(Loop& loop, Done done, int limit = 10000) {
    // The condition is tested before each pass, so if it already holds, no pass runs. The limit
    // counts passes and not time, since the fake clock moves only when the code under test sleeps
    // or a test advances it.
    for (int i = 0; i < limit; ++i) {
        if (done()) return ::testing::AssertionSuccess();
        loop.pass();
    }
    return done() ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "still not done after " << limit;
}

TEST(PlayerVideoLoopTest, TheFirstPictureEndsTheSeekOfTheOpen) {
    Rig rig(3);
    FakeVideo video(90, 30);
    PlayerVideoLoop loop(rig.shared, video);
    // A single pass must carry out the seek left by the open, read the first picture and show it,
    // although the player is paused.
    loop.pass();
    ASSERT_EQ(video.seeks, std::vector<double>{0.0});
    EXPECT_FALSE(rig.shared.seeking.load());
    EXPECT_EQ(rig.shared.frames_shown.load(), 1u);
    EXPECT_EQ(rig.repaints, 1);
    EXPECT_TRUE(rig.shared.frame_slot.lock()->has_value());
    EXPECT_FALSE(rig.shared.playing.load());
}

TEST(PlayerVideoLoopTest, APausedSeekShowsThePictureAtTheTargetAndStaysPaused) {
    Rig rig(3);
    FakeVideo video(90, 30, 15);  // a key picture every half second
    PlayerVideoLoop loop(rig.shared, video);
    ASSERT_TRUE(run_until(loop, [&] { return !rig.shared.seeking.load(); }));

    // The position answers with the target at once, before the loop has run again.
    player_seek(rig.shared, 1.52);
    EXPECT_DOUBLE_EQ(player_position(rig.shared), 1.52);
    ASSERT_TRUE(run_until(loop, [&] { return !rig.shared.seeking.load(); }));
    EXPECT_EQ(video.seeks.back(), 1.52);
    // One picture came from the open and one from the seek. A picture before the target must not
    // be shown on the way, or the window would flicker through old content.
    EXPECT_EQ(rig.shared.frames_shown.load(), 2u);  // the pictures from the key picture on were skipped
    // At 30 pictures a second, picture 45 runs from 1.500 to 1.533 and so covers 1.52. The
    // position stays at 1.52 and does not snap back to the start of the picture.
    EXPECT_EQ(rig.shared.frame_ms.load(), 1500u);   // picture 45 covers 1.52
    EXPECT_EQ((*rig.shared.frame_slot.lock())->pixels[0], 45u);
    EXPECT_FALSE(rig.shared.playing.load());
    rig.clock->advance(1s);
    EXPECT_DOUBLE_EQ(player_position(rig.shared), 1.52);
}

TEST(PlayerVideoLoopTest, ASeekPublishedWhileThePassRunsIsNotEndedByAnOlderPicture) {
    const struct {
        const char* name;
        bool during_read;  // else between the seek's first flag and its new generation
    } cases[] = {{"the seek lands while the decoder reads", true},
                 {"the pass runs while the seek is half published", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(3);
        FakeVideo video(90, 30);
        PlayerVideoLoop loop(rig.shared, video);
        ASSERT_TRUE(run_until(loop, [&] { return !rig.shared.seeking.load(); }));
        const auto shown = rig.shared.frames_shown.load();
        if (c.during_read) {
            video.on_read = [&] {
                video.on_read = nullptr;
                player_seek(rig.shared, 2.0);
            };
            loop.pass();
        } else {
            // This pass leaves the loop holding a decoded picture that is not due, the very one
            // that could wrongly end the next seek.
            loop.pass();  // paused: holds picture 1
            // The pass runs inside player_seek, after the seeking flag is set but before the
            // generation changes. The loop must not take its old picture for the answer to a seek
            // whose number it has not seen yet.
            player_seek(rig.shared, 2.0, [&] { loop.pass(); });
        }
        EXPECT_TRUE(rig.shared.seeking.load());
        EXPECT_DOUBLE_EQ(player_position(rig.shared), 2.0);
        ASSERT_TRUE(run_until(loop, [&] { return !rig.shared.seeking.load(); }));
        EXPECT_EQ(rig.shared.frame_ms.load(), 2000u) << "the seek ended with a picture of the old position";
        EXPECT_DOUBLE_EQ(player_position(rig.shared), 2.0);
        // Just one more picture may have gone out since the seek, the one at the target.
        EXPECT_EQ(rig.shared.frames_shown.load(), shown + 1) << "a picture of the old position went out";
    }
}

TEST(PlayerVideoLoopTest, PicturesGoOutOnTimeAndTheClipEndsOnTheWallClock) {
    Rig rig(2);
    FakeVideo video(60, 30);
    std::vector<std::pair<double, double>> shown;  // picture time, clock when shown
    PlayerShared& s = rig.shared;
    PlayerVideoLoop loop(s, video);
    ASSERT_TRUE(run_until(loop, [&] { return !s.seeking.load(); }));
    player_play(s);
    const auto before = s.frames_shown.load();
    ASSERT_TRUE(run_until(loop, [&] {
        // A pass shows at most one picture, so comparing the counter with what has been noted so
        // far catches each of them together with the clock at that moment.
        if (s.frames_shown.load() > before + shown.size())
            shown.emplace_back(static_cast<double>(s.frame_ms.load()) / 1000.0, player_position(s));
        return s.ended.load();
    }));
    // The clip has 60 pictures and the first was shown by the open, which leaves 59.
    EXPECT_EQ(shown.size(), 59u);  // every picture after the first, none late
    for (const auto& [t, at] : shown) {
        // A picture may go out up to 4 ms early and 12 ms late, both well within the 33 ms it is
        // shown for.
        EXPECT_LE(t, at + 0.004 + 1e-9) << "early: picture " << t << " at " << at;
        EXPECT_LE(at - t, 0.012) << "late: picture " << t << " at " << at;
    }
    EXPECT_FALSE(s.playing.load());
    EXPECT_DOUBLE_EQ(player_position(s), 2.0);
}

TEST(PlayerVideoLoopTest, LatePicturesAreDroppedButOneGoesOutEvery100ms) {
    Rig rig(4);
    FakeVideo video(120, 30);
    PlayerShared& s = rig.shared;
    PlayerVideoLoop loop(s, video);
    ASSERT_TRUE(run_until(loop, [&] { return !s.seeking.load(); }));
    player_play(s);
    // The clock jumps while the loop has a picture from the start of the clip in hand, so about 30
    // pictures are late all at once.
    rig.clock->advance(1s);  // the thread stalled for a second
    std::vector<std::uint64_t> shown_ms;
    ASSERT_TRUE(run_until(loop, [&] {
        // The 1 stands for the picture shown by the open, before the stall.
        if (s.frames_shown.load() > 1 + shown_ms.size()) shown_ms.push_back(s.frame_ms.load());
        return s.frame_ms.load() >= 1200;
    }));
    ASSERT_FALSE(shown_ms.empty());
    // Picture 1, at 33 ms, is far too late but still goes out, so that a slow machine shows
    // something. The following ones are dropped until the loop has caught up with the clock, which
    // is why the rest start at 900 ms or later.
    EXPECT_EQ(shown_ms.front(), 33u);  // the one picture after 100 ms without any
    for (std::size_t i = 1; i < shown_ms.size(); ++i) EXPECT_GE(shown_ms[i], 900u) << "a late picture went out";
}

TEST(PlayerVideoLoopTest, ASeekThatFindsNoPictureGivesUpAfterThreeSeconds) {
    Rig rig(10);
    struct Stuck final : PlayerVideoDecoder {
        explicit Stuck(const FakeClock& c) : clock(c) {}
        void seek(double) override {}
        PlayerRead read(PlayerVideoSample&) override {
            // The loop does not sleep while reads only answer again, so the decoder moves the
            // clock itself. Without this no time would pass and the limit could not be reached.
            clock.advance(10ms);  // a read that gives nothing takes time
            return PlayerRead::again;
        }
        PlayerFrame convert(std::uint64_t&, std::uint64_t&) override { return {}; }
        const FakeClock& clock;
    } stuck(*rig.clock);
    PlayerVideoLoop loop(rig.shared, stuck);
    player_seek(rig.shared, 4);
    const double start = rig.clock->seconds();
    ASSERT_TRUE(run_until(loop, [&] { return !rig.shared.seeking.load(); }));
    // The seek is given up after 3 seconds, with room for a few reads of 10 ms that are under way
    // at that moment. Without a limit, a damaged place in a clip would leave the player seeking
    // for good.
    EXPECT_GE(rig.clock->seconds() - start, 3.0);
    EXPECT_LE(rig.clock->seconds() - start, 3.05);
}

TEST(PlayerVideoLoopTest, AtTheEndEachPassSleepsAndTheClipEndsWhenTheSoundDrains) {
    for (const bool playing : {false, true}) {
        SCOPED_TRACE(playing ? "sound outlasting the picture" : "paused at the last picture");
        Rig rig(2);
        PlayerShared& s = rig.shared;
        FakeVideo video(10, 30);  // a third of a second of pictures
        s.audio_clock = true;
        // 9600 samples are 0.1 seconds of stereo. While they are queued the sound is not finished,
        // so the end of the pictures must not end the clip.
        s.audio_queue.lock()->assign(9600, 0.1f);
        s.audio_frames_played = 48000;  // heard up to 1.0 s of 2
        PlayerVideoLoop loop(s, video);
        ASSERT_TRUE(run_until(loop, [&] { return !s.seeking.load(); }));
        // The player has to run for the loop to use up all 10 pictures and see the end on the read
        // after them. Only then is the state of this round set.
        s.playing = true;
        ASSERT_TRUE(run_until(loop, [&] { return video.reads > 10; }));  // the decoder has said end
        s.playing = playing;
        const int reads = video.reads;
        const double start = rig.clock->seconds();
        for (int i = 0; i < 140; ++i) loop.pass();
        const double passes_per_second = 140 / (rig.clock->seconds() - start);
        // 140 passes must take at least 2 seconds of the fake clock, about 14 ms each. A loop that
        // did not sleep at the end would keep a processor busy for as long as the clip stays open.
        EXPECT_LE(passes_per_second, 70.0);
        EXPECT_EQ(video.reads, reads) << "read again after the end";
        EXPECT_FALSE(s.ended.load());

        // From here the output has nothing left to play: the decoder is done and the queue is
        // empty, and both are needed before the sound counts as drained.
        s.audio_finished = true;
        s.audio_queue.lock()->clear();
        loop.pass();
        // A paused player must not end by itself, since the user may still want to look at the
        // last picture or seek.
        EXPECT_EQ(s.ended.load(), playing);
        EXPECT_FALSE(s.playing.load());
        if (playing) {
            // The pictures stopped at a third of a second, yet the position at the end is the
            // clip's full duration.
            EXPECT_DOUBLE_EQ(player_position(s), 2.0);
        }
    }
}

TEST(PlayerAudioLoopTest, ASeekQueuesTheSoundFromTheTargetOn) {
    const struct {
        const char* name;
        double target;
        bool want_sound;
    } cases[] = {
        {"the open", 0.0, true},
        {"inside a block", 1.234, true},
        {"the last block", 4.999, true},
        {"the end", 5.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(5);
        FakeAudio audio(5.0);
        PlayerAudioLoop loop(rig.shared, audio);
        // The old samples are -1, which no time in the clip can be, so leftovers at the front of
        // the queue are recognised.
        rig.shared.audio_queue.lock()->assign(10, -1.0f);  // left over from before
        // The seek comes before the loop's first pass and takes the place of the one left by the
        // open, so the decoder is asked to seek just once.
        player_seek(rig.shared, c.target);
        loop.pass();
        ASSERT_EQ(audio.seeks.size(), 1u);
        // The lock is held to the end of the round, which is possible because no further pass or
        // callback needs the queue.
        auto queue = rig.shared.audio_queue.lock();
        EXPECT_EQ(queue->empty(), !c.want_sound);
        if (c.want_sound) {
            // The fake sound's samples carry their own time, so the first one tells where the
            // sound begins. Blocks start before the target in general, and the loop has to cut off
            // the part in front, to within two frames.
            EXPECT_NEAR(queue->front(), c.target, 2.0 / 48000);
        }
        // A seek to the very end finds nothing to queue, so the sound is finished straight away
        // and must not keep the clip waiting.
        EXPECT_EQ(rig.shared.audio_finished.load(), !c.want_sound);
    }
}

TEST(PlayerAudioLoopTest, ReadsAheadHalfASecondAndFinishesAtTheEnd) {
    Rig rig(3);
    FakeAudio audio(3.0);
    PlayerAudioLoop loop(rig.shared, audio);
    for (int i = 0; i < 300; ++i) loop.pass();
    // Half a second at 48000 frames of two channels is 48000 floats.
    const std::size_t half_second = 48000 * 2 / 2;
    EXPECT_GT(rig.shared.audio_queue.lock()->size(), half_second);
    // The loop looks at the queue before it reads, so the queue can pass the mark by one block of
    // 960 floats, which is 10 ms.
    EXPECT_LE(rig.shared.audio_queue.lock()->size(), half_second + 960);
    // With the queue full the loop has to sleep; the fake clock counts how often it did.
    EXPECT_GT(rig.clock->sleeps(), 0);
    EXPECT_FALSE(audio_queue_drained(rig.shared));

    // The output takes it all: the decoder runs to its end.
    rig.shared.playing = true;
    // No video loop runs here to end the seek of the open, and the callback takes nothing while a
    // seek is under way.
    rig.shared.seeking = false;
    std::vector<float> out(4800);
    for (int i = 0; i < 2000 && !audio_queue_drained(rig.shared); ++i) {
        // Each call takes up to 4800 floats, or 50 ms, and the pass after it lets the loop refill
        // the queue, so 2000 rounds are far more than 3 seconds of sound need.
        player_audio_callback(rig.shared, out);
        loop.pass();
    }
    EXPECT_TRUE(rig.shared.audio_finished.load());
    EXPECT_TRUE(audio_queue_drained(rig.shared));
    // All 144000 frames must be counted once: none lost between blocks, and none added for the
    // silence after the last sample.
    EXPECT_EQ(rig.shared.audio_frames_played.load(), 3u * 48000);
}

TEST(PlayerAudioLoopTest, SoundReadAcrossASeekIsDropped) {
    Rig rig(5);
    FakeAudio audio(5.0);
    PlayerAudioLoop loop(rig.shared, audio);
    loop.pass();  // the seek of the open
    const std::size_t queued = rig.shared.audio_queue.lock()->size();
    // The seek falls between the start of the read and the moment its block is queued. It has
    // already emptied the queue, so a block added now would be heard at the new position.
    audio.on_read = [&] { player_seek(rig.shared, 3.0); };
    loop.pass();
    EXPECT_EQ(rig.shared.audio_queue.lock()->size(), 0u) << "the old position's block was queued";
    audio.on_read = nullptr;
    loop.pass();  // the new seek
    ASSERT_FALSE(rig.shared.audio_queue.lock()->empty());
    EXPECT_NEAR(rig.shared.audio_queue.lock()->front(), 3.0, 1.0 / 48000);
    EXPECT_GT(queued, 0u);
}

TEST(PlayerTextureTest, FirstPictureCreatesSameSizeReplacesOtherSizeRespecifies) {
    FakeUi ui;
    {
        Player player;
        player.shared = std::make_shared<PlayerShared>(10, nullptr, std::make_shared<FakeClock>());
        auto put = [&](std::uint32_t w, std::uint32_t h, std::uint32_t marker) {
            PlayerFrame f;
            f.width = w;
            f.height = h;
            f.pixels.assign(std::size_t(w) * h, marker);
            player.shared->frame_slot.replace(std::move(f));
        };
        // An empty slot must not create a texture, as there is no picture to take the size from.
        player_update_texture(player, ui);  // nothing decoded yet
        EXPECT_EQ(ui.calls.created, 0);
        put(4, 2, 1);
        player_update_texture(player, ui);
        put(4, 2, 2);
        player_update_texture(player, ui);
        player_update_texture(player, ui);  // the slot is empty again
        put(6, 2, 3);
        player_update_texture(player, ui);
        EXPECT_EQ(ui.calls.created, 1);
        EXPECT_EQ(ui.calls.replaced, 1);
        EXPECT_EQ(ui.calls.respecified, 1);
        // The first pixel of each picture is its marker, so the list shows that all three arrived,
        // in order, and that the update with an empty slot uploaded nothing.
        EXPECT_EQ(ui.calls.first_pixels, (std::vector<std::uint32_t>{1, 2, 3}));
        EXPECT_EQ(player.texture->width(), 6u);
        // An update takes the picture out of the slot, so the same one is not uploaded again at
        // the next repaint.
        EXPECT_FALSE(player.shared->frame_slot.lock()->has_value());

        // Repaints every 8 ms only while something moves.
        const struct {
            bool playing, seeking;
            bool want;
        } states[] = {{false, true, true}, {true, false, true}, {false, false, false}};
        for (const auto& st : states) {
            // The list is emptied before each state, so only the request made by this one update
            // is compared.
            ui.calls.repaints.clear();
            player.shared->playing = st.playing;
            player.shared->seeking = st.seeking;
            player_update_texture(player, ui);
            EXPECT_EQ(ui.calls.repaints, st.want ? std::vector{8ms} : std::vector<std::chrono::milliseconds>{});
        }
        // Stopping deletes the texture at once. The check after the block makes sure the player's
        // destructor does not delete it a second time.
        player_stop(player);
        EXPECT_EQ(ui.calls.deleted, 1);
        EXPECT_EQ(player.texture, nullptr);
    }
    EXPECT_EQ(ui.calls.deleted, 1);
}

// player_open with every seam replaced: real threads, fake parts.
struct FakePlayerParts {
    std::shared_ptr<test::OutputCalls> calls = std::make_shared<test::OutputCalls>();
    bool with_output = true;
    bool with_video = true;

    PlayerHooks hooks() const {
        PlayerHooks h;
        h.repaint = [] {};
        // The hooks capture copies of the settings instead of the struct's address, so they stay
        // valid on the decode threads whatever happens to this object.
        h.open_output = [calls = calls, with_output = with_output](const std::shared_ptr<PlayerShared>& shared)
            -> std::optional<PlayerOpenedOutput> {
            if (!with_output) return std::nullopt;
            PlayerOpenedOutput out;
            // The fake output gets the shared state so that it can note the seek generation at the
            // moment it is flushed.
            out.output = std::make_unique<test::FakeOutput>(calls, shared);
            return out;
        };
        h.open_hw_device = [] { return nullptr; };
        h.open_video = [with_video = with_video](const std::filesystem::path&, PlayerShared&,
                                                 const PlayerHwDeviceOpener&) -> std::unique_ptr<PlayerVideoDecoder> {
            if (!with_video) return nullptr;
            return std::make_unique<FakeVideo>(300, 30);
        };
        h.open_audio = [](const std::filesystem::path&, PlayerShared&, const PlayerSoundFormat&) {
            return std::make_unique<FakeAudio>(10.0);
        };
        return h;
    }
};

TEST(PlayerLifetime, StopReturnsAtOnceClosesTheOutputAndTheThreadsEndOnTheirOwn) {
    FakePlayerParts parts;
    Player player = player_open("clip.mp4", 10.0, parts.hooks());
    ASSERT_EQ(player.threads.size(), 2u);
    ASSERT_NE(player.output, nullptr);
    // The threads are real here, so the end of the first seek has to be waited for with a time
    // limit.
    ASSERT_TRUE(test::wait_until([&] { return !player.shared->seeking.load(); }, 10s));
    EXPECT_TRUE(player.shared->audio_clock.load());

    player_play(player);
    EXPECT_EQ(parts.calls->cork_off.load(), 1);
    const std::uint64_t generation = player.shared->seek_generation.load();
    player_seek(player, 5.0);
    EXPECT_EQ(parts.calls->flushes.load(), 1);
    // The output was flushed while the old generation still stood, the same order the seek test
    // checks without threads.
    EXPECT_EQ(parts.calls->generation_at_flush.load(), generation);
    player_pause(player);
    EXPECT_EQ(parts.calls->cork_on.load(), 1);

    // The weak pointer does not keep the shared state alive, so it can tell when the last owner
    // has let go of it.
    std::weak_ptr<PlayerShared> weak = player.shared;
    player_stop(player);
    EXPECT_EQ(parts.calls->closed.load(), 1);
    // player_stop gives up the threads without waiting for them, so a slow read cannot hold up the
    // window. They notice the stop flag and end later.
    EXPECT_TRUE(player.threads.empty());
    EXPECT_TRUE(player.shared->stop.load());
    player_stop(player);  // again: nothing
    EXPECT_EQ(parts.calls->closed.load(), 1);
    // Once the player has dropped its share, only the decode threads can still own the state. When
    // it expires, they have ended.
    player.shared.reset();
    EXPECT_TRUE(test::wait_until([&] { return weak.expired(); }, 10s)) << "a decode thread did not end";
}

TEST(PlayerLifetime, WithoutOutputOnlyTheVideoThreadRunsOnTheWallClock) {
    FakePlayerParts parts;
    parts.with_output = false;
    Player player = player_open("clip.mp4", 10.0, parts.hooks());
    // Sound would have nowhere to go without an output, so its decoder thread is not started and
    // the position follows the wall clock.
    EXPECT_EQ(player.threads.size(), 1u);
    EXPECT_EQ(player.output, nullptr);
    player_play(player);
    player_seek(player, 2.0);
    ASSERT_TRUE(test::wait_until([&] { return !player.shared->seeking.load(); }, 10s));
    EXPECT_FALSE(player.shared->audio_clock.load());
    // The player was started before the seek and must still be playing when the seek is over.
    EXPECT_TRUE(player.shared->playing.load());
}

TEST(PlayerLifetime, AClipWithoutPictureStopsReadingAsTheSeekTarget) {
    FakePlayerParts parts;
    parts.with_video = false;
    Player player = player_open("clip.mp4", 10.0, parts.hooks());
    // While a seek is under way the position is the target. Without a video decoder no picture
    // will come to end the seek of the open, so the flag has to be cleared another way or the
    // position would stand still.
    ASSERT_TRUE(test::wait_until([&] { return !player.shared->seeking.load(); }, 10s));
    EXPECT_EQ(player.shared->frames_shown.load(), 0u);
}

TEST(PlayerLifetime, MovingAPlayerIntoAnotherStopsTheOneReplaced) {
    FakePlayerParts first_parts;
    FakePlayerParts second_parts;
    Player player = player_open("a.mp4", 10.0, first_parts.hooks());
    // A second owner keeps the first player's state alive, so its stop flag can still be read
    // after the assignment.
    std::shared_ptr<PlayerShared> first = player.shared;
    // The assignment has to stop the old player first; otherwise its threads and its output would
    // go on with nobody left to stop them.
    player = player_open("b.mp4", 10.0, second_parts.hooks());
    EXPECT_TRUE(first->stop.load());
    EXPECT_EQ(first_parts.calls->closed.load(), 1);
    EXPECT_EQ(second_parts.calls->closed.load(), 0);
}

}  // namespace
}  // namespace reelvane
