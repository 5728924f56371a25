// The sound sources against a real PulseAudio (the harness's, with null sinks
// "game" and "mic"): capture from the default sink's monitor, following the
// default sink, a chosen sink that goes and comes back, per-application
// capture with two players, the microphone, and the sound test modes. Tones
// are told apart with the Goertzel filter on the captured samples.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

#include <fmt/format.h>

#include "base/text.hpp"
#include "recorder/audio_modes.hpp"
#include "recorder/audio_source.hpp"
#include "support/harness.hpp"
#include "support/tone.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;

using test::goertzel;

// Takes what the source queued for `duration`, as the mixer would.
std::vector<float> collect(SampleQueue& q, std::chrono::milliseconds duration) {
    std::vector<float> out;
    const auto end = std::chrono::steady_clock::now() + duration;
    // The body runs at least once, so a duration of 0 ms takes what is queued now without
    // sleeping. The tests use that to empty a second queue that filled while the first was being
    // collected.
    do {
        if (duration.count() > 0) std::this_thread::sleep_for(20ms);
        // The lock is taken after the sleep and dropped at the end of each pass, so the source can
        // push while this thread waits.
        std::lock_guard lock(q.mutex);
        out.insert(out.end(), q.samples.begin(), q.samples.end());
        q.samples.clear();
    } while (std::chrono::steady_clock::now() < end);
    return out;
}

// The server's first fragments can take a second or two after the open.
bool wait_for_sound(SampleQueue& q, std::chrono::milliseconds timeout = 8s) {
    return test::wait_until(
        [&] {
            std::lock_guard lock(q.mutex);
            // 4800 samples are 50 ms of 48 kHz stereo. They are counted whatever their value, so a
            // silent stream passes too, and they stay in the queue.
            return q.samples.size() >= 4800;
        },
        timeout);
}

// Gives each test its own session, queues, state and log. A test makes its tones, starts players
// and sources in the order it needs, and then waits for log lines or samples; TearDown takes
// everything apart again.
class SoundServer : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = test::TestSession::start({.x = false, .pulse = true});
        ASSERT_TRUE(s.has_value()) << s.error();
        session = std::move(*s);
        // The sources run inside the test process and not in a child, so the session must be
        // applied here before one of them opens a stream.
        session->apply_to_this_process();
        ASSERT_TRUE(test::require_program("sox").has_value()) << test::require_program("sox").error();
        ASSERT_TRUE(test::require_program("paplay").has_value());
    }
    // The sources stop first, then the players go, and the session they depend on ends last.
    // TW_PROCLOOP is cleared because the environment outlives the fixture and would switch the
    // next test to per-application capture.
    void TearDown() override {
        stop_sources();
        players.clear();
        ::unsetenv("TW_PROCLOOP");
        session.reset();
    }

    std::filesystem::path tone(double hz, int seconds) {
        const auto path = dir / fmt::format("tone{}.wav", hz);
        // Volume 0.5 fixes the level that the power limits in the tests are chosen for.
        auto r = session->run({"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", path.string(), "synth",
                               std::to_string(seconds), "sine", fmt::format("{}", hz), "vol", "0.5"});
        EXPECT_TRUE(r && r->exit_code == 0);
        return path;
    }
    pid_t play(const std::filesystem::path& file, const std::string& sink = "game") {
        auto child = session->spawn({"paplay", "--device=" + sink, file.string()});
        EXPECT_TRUE(child.has_value());
        // The handle is kept until TearDown, so a player goes on after the helper returns. The
        // first one started stays at the front, which a test relies on to stop it.
        players.push_back(std::move(*child));
        return players.back().pid();
    }
    std::string pactl(std::vector<std::string> args) {
        args.insert(args.begin(), "pactl");
        auto r = session->run(args, 10s);
        EXPECT_TRUE(r && r->exit_code == 0) << (r ? r->err : r.error());
        // The output matters for load-module, which prints the index that unload-module needs
        // later.
        return r ? r->out : "";
    }

    void start_sources(AudioSourcesArgs a) {
        // A test names only the fields it cares about; the log, system queue, state and stop flag
        // are always the fixture's, so the helpers below can watch them.
        a.audio_log = log_path;
        a.system_queue = system;
        a.audio_state = state;
        a.stop = stop;
        auto started = start_audio_sources_thread(std::move(a));
        ASSERT_TRUE(started.has_value()) << started.error();
        sources = std::move(*started);
    }
    void stop_sources() {
        stop->store(true);
        // This also runs for a test that never started the sources, so a default-built OwnedThread
        // has to count as joined.
        EXPECT_TRUE(sources.stop_and_join(10s));
        // The arguments were moved into the thread, so once it has ended the fixture's own pointer
        // must be the last one.
        EXPECT_EQ(state.use_count(), 1) << "the thread let go of the state";
    }
    // Empty until the file exists, so that waiting for a line can begin before the first write.
    std::string log() { return std::filesystem::exists(log_path) ? test::read_text(log_path) : ""; }
    bool log_has(const std::string& text, std::chrono::milliseconds timeout = 8s) {
        // The whole log is searched from its start, so a text that was already written matches at
        // once. Each wait needs a text that only the awaited event writes.
        return test::wait_until([&] { return log().find(text) != std::string::npos; }, timeout, 50ms);
    }

    test::TempDir dir{"sound"};
    std::unique_ptr<test::TestSession> session;
    std::vector<platform::ChildProcess> players;
    std::filesystem::path log_path = dir / "audio.log";
    SharedSampleQueue system = std::make_shared<SampleQueue>();
    std::shared_ptr<AudioState> state = std::make_shared<AudioState>();
    StopFlag stop = std::make_shared<std::atomic<bool>>(false);
    OwnedThread sources;
};

TEST_F(SoundServer, SystemSoundFollowsTheDefaultSinkAndTheMicrophoneRecords) {
    const auto t440 = tone(440, 20);
    const auto t660 = tone(660, 20);
    auto mic = std::make_shared<SampleQueue>();
    start_sources({.mic_queue = mic});
    // The null sinks run at the server's default rate: the description shows
    // what was opened, the queue holds 48 kHz whatever it was.
    ASSERT_TRUE(log_has("Systemsound: Start -> game (")) << log();
    ASSERT_TRUE(log_has("Mikrofon: Start -> Monitor of mic (")) << log();
    {
        // The lock lives in its own block, so the source thread is not held up during the waits
        // that follow.
        std::lock_guard lock(state->mutex);
        EXPECT_EQ(state->device, "game");
        EXPECT_FALSE(state->device_not_found);
    }
    play(t440, "game");
    play(t660, "mic");
    ASSERT_TRUE(wait_for_sound(*system));
    ASSERT_TRUE(wait_for_sound(*mic));
    std::this_thread::sleep_for(300ms);  // the players connect and start
    // What was queued while the players were starting is thrown away for both queues before the
    // measured stretch begins.
    collect(*system, 200ms);
    collect(*mic, 0ms);
    const auto captured = collect(*system, 1500ms);
    // The microphone queue filled during the 1500 ms above, so one drain covers the same stretch.
    const auto mic_captured = collect(*mic, 0ms);
    // 96000 floats are one second of stereo, out of the 1.5 s collected.
    ASSERT_GT(captured.size(), 2u * 48000u) << log();
    // The ratio tells the tones apart at any level; the floor on the next line rules out that both
    // are next to nothing.
    EXPECT_GT(goertzel(captured, 440), 100 * goertzel(captured, 660));
    EXPECT_GT(goertzel(captured, 440), 0.01);  // a 0.5 sine has power 0.0625 here
    // The microphone here is the monitor of the sink "mic", so it records what is played there.
    EXPECT_GT(goertzel(mic_captured, 660), 100 * goertzel(mic_captured, 440));

    // The server may move streams along with the default: the 440 Hz player
    // ends first, and a new one plays on "game" once "mic" is the default.
    players.front().stop(2000ms);
    pactl({"set-default-sink", "mic"});
    ASSERT_TRUE(log_has("Systemsound: Standardgerät gewechselt -> mic (")) << log();
    {
        std::lock_guard lock(state->mutex);
        EXPECT_EQ(state->device, "mic");
        // The first open does not count as a reconnect.
        EXPECT_EQ(state->reconnects, 1u);
    }
    // The 660 Hz player still runs on "mic". The new tone on "game" is the counter-check: it would
    // be heard if the old sink were still captured.
    play(tone(880, 20), "game");
    ASSERT_TRUE(wait_for_sound(*system));
    collect(*system, 500ms);
    const auto after = collect(*system, 1000ms);
    EXPECT_GT(goertzel(after, 660), 0.01);
    EXPECT_GT(goertzel(after, 660), 100 * goertzel(after, 880));
}

TEST_F(SoundServer, ChosenSinkThatGoesAndComesBack) {
    const std::string module = pactl({"load-module", "module-null-sink", "sink_name=extra", "sink_properties=device.description=extra"});
    start_sources({.output_device = "extra"});
    ASSERT_TRUE(log_has("Systemsound: Start -> extra (")) << log();

    // pactl ends the module index with a line break, which has to go before it is passed back as
    // an argument.
    pactl({"unload-module", std::string(trim_white_space(module))});
    ASSERT_TRUE(log_has("Systemsound: Stream abgebrochen (")) << log();
    // The start went to "extra", so this text can only come from the fallback to the default sink.
    ASSERT_TRUE(log_has("-> game (")) << log();
    {
        std::lock_guard lock(state->mutex);
        EXPECT_EQ(state->device, "game");
        EXPECT_TRUE(state->device_not_found);  // shown to the user: the chosen device is missing
    }

    pactl({"load-module", "module-null-sink", "sink_name=extra", "sink_properties=device.description=extra"});
    ASSERT_TRUE(log_has("Systemsound: gewähltes Gerät wieder da -> extra (")) << log();
    // This lock lasts to the end of the test body and is released before TearDown joins the
    // thread.
    std::lock_guard lock(state->mutex);
    EXPECT_EQ(state->device, "extra");
    EXPECT_FALSE(state->device_not_found);
    // One reconnect for the fallback to "game", one for the return to "extra".
    EXPECT_EQ(state->reconnects, 2u);
}

TEST_F(SoundServer, PerApplicationCaptureSplitsTheGameFromEverythingElse) {
    ::setenv("TW_PROCLOOP", "1", 1);
    const auto t440 = tone(440, 20);
    const auto t880 = tone(880, 20);
    const auto t1320 = tone(1320, 20);
    // The sources need the process id of the game, so its player has to start before them.
    const pid_t game = play(t440);
    play(t880);
    auto game_queue = std::make_shared<SampleQueue>();
    start_sources({.game_queue = game_queue, .game_pid = static_cast<std::uint32_t>(game)});
    ASSERT_TRUE(log_has("Systemsound: Start -> alle anderen Programme (Discord, Musik …) (48000 Hz, Stereo)")) << log();
    ASSERT_TRUE(log_has(fmt::format("Spielton: Start -> nur das Spiel (Prozess {}) (48000 Hz, Stereo)", game))) << log();
    {
        std::lock_guard lock(state->mutex);
        // No single sink is captured in this mode, so the state carries a general text in place of
        // a device name.
        EXPECT_EQ(state->device, "Alle Programme");
    }
    ASSERT_TRUE(wait_for_sound(*system));
    ASSERT_TRUE(wait_for_sound(*game_queue));
    collect(*system, 100ms);
    collect(*game_queue, 0ms);
    auto rest = collect(*system, 1500ms);
    auto own = collect(*game_queue, 0ms);
    ASSERT_GT(own.size(), 48000u);
    EXPECT_GT(goertzel(own, 440), 100 * goertzel(own, 880));
    EXPECT_GT(goertzel(rest, 880), 100 * goertzel(rest, 440));

    // A program that starts later is followed: it shows up in the rest, never in the game's sound.
    play(t1320);
    bool heard = false;
    // At most 20 windows of 500 ms, about 10 s for the new stream to be picked up; the loop ends
    // with the first window that has the tone.
    for (int window = 0; window < 20 && !heard; ++window) {
        rest = collect(*system, 500ms);
        own = collect(*game_queue, 0ms);
        heard = goertzel(rest, 1320) > 0.01;
        // Checked in each window, also before the tone is heard in the rest. The limit is a tenth
        // of the one for hearing it.
        EXPECT_LT(goertzel(own, 1320), 0.001);
    }
    EXPECT_TRUE(heard);
}

TEST_F(SoundServer, DeviceListsAndSessionReport) {
    const auto lists = query_audio_devices();
    EXPECT_EQ(lists.outputs, (std::vector<std::string>{"game", "mic"}));
    EXPECT_EQ(lists.default_output, "game");
    EXPECT_EQ(lists.default_input, "Monitor of mic");
    EXPECT_EQ(list_audio_devices(false), lists.inputs);

    play(tone(440, 20));
    // The player needs a moment to connect and play before the report can show it as active with a
    // peak.
    std::this_thread::sleep_for(500ms);
    const auto report = dir / "sessions.txt";
    EXPECT_EQ(run_audio_sessions_mode({"Reelvane", "--audio-sessions", report.string()}, 1), 0);
    const std::string text = test::read_text(report);
    EXPECT_TRUE(text.starts_with("pacat ")) << text;  // paplay is a link to pacat: the image is what runs
    // The id is padded to six places as in the report, so the text matches whatever its length.
    EXPECT_NE(text.find(fmt::format("pid {:<6} aktiv     Spitze 0.", players.back().pid())), std::string::npos) << text;
    EXPECT_NE(text.find("Lautstärke 100 %  Gerät game"), std::string::npos) << text;
    const auto peak_at = text.find("Spitze ");
    ASSERT_NE(peak_at, std::string::npos);
    // "Spitze " is 7 characters long and the peak takes 5, as in "0.500". The tone peaks near 0.5,
    // so 0.3 leaves room for the measurement.
    EXPECT_GT(std::stod(text.substr(peak_at + 7, 5)), 0.3) << text;
}

TEST_F(SoundServer, TestToneIsHeardOnTheChosenDevice) {
    start_sources({});
    ASSERT_TRUE(log_has("Systemsound: Start -> game (")) << log();
    // The mode blocks until its 5 seconds are over, so it runs beside the capture. "GAM" finds
    // "game": part of the name is enough and case does not count, unlike the exact match for the
    // recorder's chosen device.
    std::thread tone_mode([] { EXPECT_EQ(run_tone_mode({"Reelvane", "--tone", "GAM", "5"}, 1), 0); });
    ASSERT_TRUE(wait_for_sound(*system));
    std::this_thread::sleep_for(500ms);
    collect(*system, 100ms);
    const auto captured = collect(*system, 1000ms);
    // Joining also makes sure that the exit code was checked before the test ends.
    tone_mode.join();
    EXPECT_GT(goertzel(captured, 1000), 0.01);  // 0.3 → about 0.0225
    EXPECT_GT(goertzel(captured, 1000), 100 * goertzel(captured, 440));
    // No device matches: no sound, the mode still ends.
    EXPECT_NE(run_tone_mode({"Reelvane", "--tone", "kein-solches-gerät", "1"}, 1), 0);
}

}  // namespace
}  // namespace reelvane
