// The rules of the sources that need no sound server: device choice, reopen
// reasons, the microphone stall, the process tree of per-application capture,
// and the texts of the sound test modes.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <map>
#include <numbers>

#include "recorder/audio_modes.hpp"
#include "recorder/audio_source.hpp"
#include "recorder/proc_loopback.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

TEST(ChooseAudioDevice, RequestedNameElseDefault) {
    // Two entries share the display name "Kopfhörer", so a request for it is settled by list order
    // alone. The result is compared by server name, which is different for each entry.
    const std::vector<AudioDeviceEntry> devices = {
        {"Kopfhörer", "alsa_output.usb", "alsa_output.usb.monitor"},
        {"Lautsprecher", "alsa_output.pci", "alsa_output.pci.monitor"},
        {"Kopfhörer", "bluez_sink.xx", "bluez_sink.xx.monitor"},
    };
    const struct {
        const char* name;
        std::string default_name, requested;
        // An empty optional means that no device at all may come back, as when the default names a
        // sink that is not in the list.
        std::optional<std::string> want_server;
    } cases[] = {
        {"requested wins, first match in order", "alsa_output.pci", "Kopfhörer", "alsa_output.usb"},
        {"no request: the default", "alsa_output.pci", "", "alsa_output.pci"},
        {"unknown request: the default", "bluez_sink.xx", "HDMI", "bluez_sink.xx"},
        {"requested name must match exactly", "alsa_output.pci", "kopfhörer", "alsa_output.pci"},
        {"no default and no match: none", "", "HDMI", std::nullopt},
        {"default that is not listed: none", "gone", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = choose_audio_device(devices, c.default_name, c.requested);
        // Presence is compared first, so want_server is dereferenced below only when both sides
        // hold a value.
        ASSERT_EQ(got.has_value(), c.want_server.has_value());
        if (got) {
            EXPECT_EQ(got->server_name, *c.want_server);
        }
    }
}

TEST(AudioSourceRules, ReasonsAndKinds) {
    // The text about the chosen device needs a requested name that differs from the second
    // argument. With no request, or with two equal names, the change counts as one of the default
    // device.
    EXPECT_EQ(device_change_reason("", "Lautsprecher"), "Standardgerät gewechselt");
    EXPECT_EQ(device_change_reason("Kopfhörer", "Kopfhörer"), "Standardgerät gewechselt");
    EXPECT_EQ(device_change_reason("Kopfhörer", "Lautsprecher"), "gewähltes Gerät wieder da");

    // The arguments are the present time, the time of the open and the time of the last packet, in
    // milliseconds. With 0 for the packet the open is the later one: 10000 - 6000 = 4000, and the
    // limit has to be exceeded.
    EXPECT_FALSE(microphone_stalled(10000, 6000, 0));  // exactly 4 s: not yet
    EXPECT_TRUE(microphone_stalled(10001, 6000, 0));
    // 10500 - 7000 = 3500 ms is within the limit, although 4500 ms have passed since the open.
    EXPECT_FALSE(microphone_stalled(10500, 6000, 7000));  // the later of open and packet counts
    EXPECT_TRUE(microphone_stalled(15500, 6000, 11000));
    // 100 - 7000 taken as an unsigned difference would be a huge age and report a stall.
    EXPECT_FALSE(microphone_stalled(100, 6000, 7000));  // clock behind: never a wrap-around

    // The number does not decide alone: 1 is the microphone with false and the game's sound with
    // true.
    EXPECT_EQ(audio_source_kind_label(audio_source_kind(false, 1)), "Mikrofon");
    EXPECT_EQ(audio_source_kind_label(audio_source_kind(true, 1)), "Spielton");
    EXPECT_EQ(audio_source_kind_label(audio_source_kind(true, 0)), "Systemsound");
    EXPECT_EQ(audio_source_kind_label(audio_source_kind(true, 2)), "Systemsound");
}

TEST(ProcessTree, StatParentSurvivesOddCommandNames) {
    // The parent is the second field after the command name: here "S" is the state and 1000 the
    // parent.
    EXPECT_EQ(parse_stat_parent("1234 (bash) S 1000 1234 1234 0 -1"), 1000u);
    // The name runs to the last ")". Cutting at the first one would take "b" for the state and
    // "(c)" for the parent.
    EXPECT_EQ(parse_stat_parent("77 (a) b (c) R 42 77 77"), 42u);  // ")" inside the name
    // Parent 0 is a valid answer and must stay distinct from the empty result for unreadable text.
    EXPECT_EQ(parse_stat_parent("77 (x y) S 0 0"), 0u);
    EXPECT_FALSE(parse_stat_parent("77 (broken").has_value());
    EXPECT_FALSE(parse_stat_parent("77 (x) S -3").has_value());
    EXPECT_FALSE(parse_stat_parent("").has_value());
    // Our own entry in /proc says who started us.
    EXPECT_EQ(parent_pid(static_cast<std::uint32_t>(::getpid())), static_cast<std::uint32_t>(::getppid()));
}

TEST(ProcessTree, SelectionOfSinkInputs) {
    // 100 is the game, 101 its child, 200 another program, 300 us; 400 and 401 point at each other.
    const std::map<std::uint32_t, std::uint32_t> parents = {{100, 1}, {101, 100}, {200, 1}, {300, 1}, {400, 401}, {401, 400}};
    // Process 1 has no entry, so asking for its parent gives nullopt, as for a process that is
    // gone.
    auto parent_of = [&](std::uint32_t pid) -> std::optional<std::uint32_t> {
        const auto it = parents.find(pid);
        return it == parents.end() ? std::nullopt : std::optional(it->second);
    };
    const struct {
        const char* name;
        std::optional<std::uint32_t> pid;
        // With include true the wanted streams are those of the game and its descendants. With
        // false they are all others except our own, and a stream without a process id counts as
        // one of the others.
        bool include, want;
    } cases[] = {
        {"include: the game", 100, true, true},
        {"include: the game's child", 101, true, true},
        {"include: another program", 200, true, false},
        {"include: no process id", std::nullopt, true, false},
        {"include: a parent loop ends", 400, true, false},
        {"exclude: the game", 100, false, false},
        {"exclude: the game's child", 101, false, false},
        {"exclude: another program", 200, false, true},
        {"exclude: system sounds", std::nullopt, false, true},
        {"exclude: never our own", 300, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 7 is the same in each case, so only the process id, the mode and the parents can
        // change the result. For 400 the parents run 400, 401, 400 and never meet 100, so the walk
        // has to end by itself.
        EXPECT_EQ(sink_input_selected({7, c.pid}, 100, c.include, 300, parent_of), c.want);
    }
}

TEST(SessionList, LineAndDeviceText) {
    EXPECT_EQ(session_device_text("{0.0.0.00000000}.{a1b2-c3}"), "a1b2-c3");
    EXPECT_EQ(session_device_text("alsa_output.pci-0000_00_1f.3.analog-stereo"), "alsa_output.pci-0000_00_1f.3.analog-stereo");
    EXPECT_EQ(session_device_text("x}"), "x");
    AudioSessionLine l{"paplay", 4242, "aktiv", 0.5f, 0.8f, true, "game"};
    EXPECT_EQ(format_audio_session_line(l),
              "paplay                           pid 4242   aktiv     Spitze 0.500  Lautstärke 80 % STUMM  Gerät game");
    // A negative volume is printed as it is, -1.0 as -100 %, not clamped to 0. Without the mute
    // mark just the two spaces before "Gerät" remain.
    l.volume = -1.0f;
    l.muted = false;
    EXPECT_NE(format_audio_session_line(l).find("Lautstärke -100 %  Gerät"), std::string::npos);
}

TEST(TestTone, OneKilohertzAtPoint3ContinuousAcrossBuffers) {
    TestToneState whole{2, 48000.0f, 0};
    std::vector<float> a(2 * 4800);
    test_tone_callback(whole, a);
    TestToneState split{2, 48000.0f, 0};
    std::vector<float> b(2 * 4800);
    // The cut at frame 1000 falls inside a period (1000 / 48 is about 20.8), so a phase that
    // restarted with each buffer would make the two results differ.
    test_tone_callback(split, std::span(b).first(2 * 1000));
    test_tone_callback(split, std::span(b).subspan(2 * 1000));
    EXPECT_EQ(a, b);
    // The state counts frames, not floats: 1000 + 3800 = 4800, though 9600 floats were written.
    EXPECT_EQ(split.frame, 4800u);
    float peak = 0;
    for (std::size_t i = 0; i < a.size(); i += 2) {
        EXPECT_EQ(a[i], a[i + 1]);
        peak = std::max(peak, std::fabs(a[i]));
    }
    EXPECT_NEAR(peak, 0.3f, 1e-4f);
    // One period is 48000 / 1000 = 48 frames. Frame 24 lies at index 48 because two channels are
    // interleaved.
    EXPECT_NEAR(a[2 * 24], 0.0f, 1e-4f);  // half a period of 1 kHz at 48 kHz
    EXPECT_NEAR(a[2 * 12], 0.3f, 1e-4f);   // a quarter
}

TEST(DenoiseTest, ResultTextAndReportBesideTheOutput) {
    // 96000 interleaved stereo samples are 48000 frames, or 1.0 s; 5 ms out of 1000 ms is 0.5 %.
    EXPECT_EQ(denoise_result_text(96000, 5.0), "1.0 s Ton in 5.0 ms gefiltert = 0.500 % eines Kerns");

    test::TempDir dir;
    // 7 bytes: one sample, the rest of a sample is dropped.
    test::write_text(dir / "in.raw", std::string("\0\0\0?\1\2\3", 7));
    const auto out = (dir / "out.raw").string();
    // The 1 passed with these arguments is the index of the mode's own switch; its input, output
    // and mode number follow it.
    const Arguments args = {"Reelvane", "--denoise-test", (dir / "in.raw").string(), out, "0"};
    EXPECT_EQ(run_denoise_test_mode(args, 1), 0);
    EXPECT_EQ(std::filesystem::file_size(out), 4u);
    EXPECT_EQ(test::read_text(out), std::string("\0\0\0?", 4));  // mode 0 leaves the sample as it was
    // The report goes to the output path with ".txt" appended. A single sample rounds to 0.0 s.
    const std::string report = test::read_text(out + ".txt");
    EXPECT_TRUE(report.starts_with("Ok(\"0.0 s Ton in ")) << report;

    // A missing input gives exit code 1 and still leaves a report. It replaces the one from the
    // first run, since both use the same output path.
    const Arguments missing = {"Reelvane", "--denoise-test", (dir / "fehlt.raw").string(), out};
    EXPECT_EQ(run_denoise_test_mode(missing, 1), 1);
    EXPECT_TRUE(test::read_text(out + ".txt").starts_with("Err(\"")) << test::read_text(out + ".txt");
}

}  // namespace
}  // namespace reelvane
