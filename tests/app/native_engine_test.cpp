// The native recorder behind the supervisor's engine seam: a recording lives
// as long as its last holder and stops when that one lets go.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/native_engine.hpp"
#include "recorder/ring_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;

// A handle whose "tw-video" runs until the stop flag is set.
NativeRecorderRef running_recorder(std::shared_ptr<std::atomic<bool>> ended, const std::filesystem::path& dir) {
    auto r = std::make_shared<NativeRecorder>();
    r->capture_description = "GPU · eigener Recorder";
    r->ring = std::make_shared<SharedRing>(ReplayRing::open({.dir = dir, .seconds = 60, .storage = RingStorage::ram}).value());
    *r->video_thread.lock() = OwnedThread("tw-video", [stop = r->stop_flag, ended](std::stop_token) {
        while (!stop->load()) std::this_thread::sleep_for(2ms);
        ended->store(true);
    });
    return r;
}

TEST(NativeEngine, TheLastHolderLettingGoStopsTheRecording) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    test::TempDir dir;
    auto recorder = running_recorder(ended, dir.path());
    const StopFlag stop = recorder->stop_flag;
    RecordingRef supervisor_ref = std::move(recorder);
    RecordingRef save_ref = supervisor_ref;  // a save in progress

    supervisor_ref.reset();
    EXPECT_FALSE(stop->load());
    EXPECT_TRUE(save_ref->is_healthy());
    save_ref.reset();
    EXPECT_TRUE(stop->load());
    EXPECT_TRUE(ended->load());  // joined before the drop returned
}

TEST(NativeEngine, StatusComesFromTheRingAndTheSoundState) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    test::TempDir dir;
    auto recorder = running_recorder(ended, dir.path());
    for (int i = 0; i <= 90; ++i)
        ASSERT_TRUE(recorder->ring->push(0, test::make_packet(0, i * test::kSecond / 30, i % 30 == 0, 100)).has_value());
    {
        std::lock_guard lock(recorder->audio_state->mutex);
        recorder->audio_state->device = "Monitor of Null Output";
        recorder->audio_state->device_not_found = true;
        recorder->audio_state->reconnects = 2;
    }
    Recording& recording = *recorder;
    EXPECT_EQ(recording.description(), "GPU · eigener Recorder");
    EXPECT_EQ(recording.buffered_seconds(), 3u);
    EXPECT_EQ(recording.audio_status(), (AudioStatusView{"Monitor of Null Output", "", true, 2}));
    recording.stop();
    EXPECT_TRUE(ended->load());
}

}  // namespace
}  // namespace reelvane
