// The program recording under the test session: started normally with
// recording wanted outside games, its save hotkey pressed through XTEST, the
// clip cut by the real save worker out of the real recording, and what the
// independent tools make of it: a clean decode, the side file, the
// thumbnail, and sound and picture in step.

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/fanotify.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <expected>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/clip_files.hpp"
#include "platform/unique_fd.hpp"
#include "support/harness.hpp"
#include "support/media_tools.hpp"
#include "support/pattern_client.hpp"
#include "support/recording_run.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

using test::log_texts;

std::vector<fs::path> clips_in(const fs::path& dir) {
    std::vector<fs::path> clips;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.path().extension() == ".mp4") clips.push_back(entry.path());
    std::sort(clips.begin(), clips.end());
    return clips;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

class RecordingProgram : public ::testing::Test {
protected:
    static constexpr unsigned kFps = 60;

    void SetUp() override {
        auto found = test::require_programs({"ffmpeg", "ffprobe", "xdotool", "identify"});
        ASSERT_TRUE(found.has_value()) << found.error();
        // A small screen keeps the software encoder of a sanitised build in real time.
        auto started = test::TestSession::start({.x = true, .pulse = true, .screen = "640x360x24"});
        ASSERT_TRUE(started) << started.error();
        session = std::move(*started);
        clip_folder = session->root() / "clips";
        // Recording wanted everywhere; nothing of the program's own on screen
        // or in the sound (no save sound, no notice), no benchmark at start.
        test::write_text(session->settings_file(), test::quiet_recording_settings(clip_folder, 10, kFps).dump());
    }

    void TearDown() override {
        if (program && program->running()) {
            program->signal(SIGTERM);
            (void)program->wait_for(10s);
        }
    }

    fs::path log() const { return session->data_dir() / "recorder.log"; }
    bool log_has_prefix(const std::string& prefix) const { return test::has_prefix(log_texts(log()), prefix); }
    std::string log_dump() const { return test::dump(log_texts(log())); }

    // Starts the program as the session's autostart does, so that it stays
    // in the tray and its window does not cover the test client, and waits
    // until it records.
    void start_recording_program() {
        auto started = session->spawn({REELVANE_EXE, "--autostart"});
        ASSERT_TRUE(started) << started.error();
        program = std::move(*started);
        ASSERT_TRUE(test::wait_until([&] { return log_has_prefix("Reelvane 0.6.16 gestartet"); }, 30s)) << log_dump();
        ASSERT_TRUE(test::wait_until([&] { return log_has_prefix("Aufnahme gestartet ("); }, 60s)) << log_dump();
    }

    // Presses the save hotkey until a clip with its side file is there (the
    // first press may come before the program holds its grab).
    std::optional<fs::path> save_with_hotkey() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            auto pressed = session->run({"xdotool", "key", "F8"}, 20s);
            EXPECT_TRUE(pressed && pressed->exit_code == 0) << (pressed ? pressed->err : pressed.error());
            std::optional<fs::path> clip;
            const bool saved = test::wait_until(
                [&] {
                    for (const auto& c : clips_in(clip_folder))
                        if (fs::exists(clip_meta_path(c))) {
                            clip = c;
                            return true;
                        }
                    return false;
                },
                30s, 100ms);
            if (saved) return clip;
            if (log_has_prefix("Clip NICHT gespeichert")) break;
        }
        ADD_FAILURE() << "no clip was saved\n" << log_dump();
        return std::nullopt;
    }

    std::unique_ptr<test::TestSession> session;
    std::optional<platform::ChildProcess> program;
    fs::path clip_folder;
};

// The key pressed (again every 5 s: the first presses may come before the
// program holds its grab) until the program opens, in the folder, a file
// whose name passes `ours`. A fanotify permission event holds that open in
// the kernel, with the file already made, while the program is killed
// (SIGKILL); every other open in the folder is let through. That file.
std::expected<fs::path, std::string> kill_inside_open(test::TestSession& session, platform::ChildProcess& program,
                                                      const fs::path& folder, const std::string& key,
                                                      const std::function<bool(std::string_view)>& ours) {
    const platform::UniqueFd gate(
        ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_LARGEFILE | O_CLOEXEC));
    if (!gate) return std::unexpected(fmt::format("fanotify_init: {}", std::strerror(errno)));
    if (::fanotify_mark(gate.get(), FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, folder.c_str()) != 0)
        return std::unexpected(fmt::format("fanotify_mark {}: {}", folder.string(), std::strerror(errno)));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    auto next_press = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        if (std::chrono::steady_clock::now() >= next_press) {
            (void)session.run({"xdotool", "key", key}, 20s);
            next_press = std::chrono::steady_clock::now() + 5s;
        }
        pollfd p{gate.get(), POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        alignas(fanotify_event_metadata) char buffer[4096];
        const ssize_t n = ::read(gate.get(), buffer, sizeof buffer);
        if (n <= 0) continue;
        const auto* event = reinterpret_cast<const fanotify_event_metadata*>(buffer);
        for (ssize_t left = n; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
            const platform::UniqueFd opened(event->fd);
            std::error_code ec;
            const fs::path path = fs::read_symlink(fmt::format("/proc/self/fd/{}", event->fd), ec);
            const bool hold = !ec && event->pid == program.pid() && ours(path.filename().string());
            if (hold) {
                program.signal(SIGKILL);
                (void)program.wait_for(10s);
            }
            const fanotify_response answer{.fd = event->fd, .response = FAN_ALLOW};
            (void)::write(gate.get(), &answer, sizeof answer);
            if (hold) return path;
        }
    }
    return std::unexpected("the write never began");
}

// A save and a settings save, each killed inside the open of its temporary
// file: what is left is that file under our own name, which the next start
// removes and names; no clip is half-written under its final name and the
// settings file is the one from before.
TEST_F(RecordingProgram, KillsDuringASaveAndASettingsSaveLeaveOnlyWhatTheNextStartRemoves) {
    if (::geteuid() != 0) GTEST_SKIP() << "holding an open through fanotify needs root; CI runs the suite as root";
    json settings = test::quiet_recording_settings(clip_folder, 10, kFps);
    settings["hotkey_toggle"] = "F9";
    test::write_text(session->settings_file(), settings.dump());
    fs::create_directories(clip_folder);
    const fs::path settings_folder = session->settings_file().parent_path();
    const struct {
        const char* what;
        fs::path folder;
        const char* key;
        std::function<bool(std::string_view)> ours;
    } writes[] = {
        {"a save", clip_folder, "F8", [](std::string_view n) { return n.ends_with(".part.mp4"); }},
        {"a settings save", settings_folder, "F9", [](std::string_view n) { return n.starts_with(".settings.json.tmp-"); }},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(w.what);
        ASSERT_NO_FATAL_FAILURE(start_recording_program());
        const std::string settings_before = test::read_text(session->settings_file());
        const auto left = kill_inside_open(*session, *program, w.folder, w.key, w.ours);
        ASSERT_TRUE(left) << left.error() << "\n" << log_dump();
        ASSERT_TRUE(fs::exists(*left));
        for (const auto& c : clips_in(clip_folder))
            EXPECT_TRUE(c.filename().string().ends_with(".part.mp4")) << "a clip under its final name: " << c;
        EXPECT_EQ(test::read_text(session->settings_file()), settings_before) << "the settings file is the one from before";

        ASSERT_NO_FATAL_FAILURE(start_recording_program());
        EXPECT_TRUE(test::wait_until(
            [&] { return log_has_prefix("Reste abgebrochener Speicherungen entfernt: " + left->string()); }, 30s))
            << log_dump();
        EXPECT_FALSE(fs::exists(*left));
        for (const auto& e : fs::directory_iterator(w.folder))
            EXPECT_FALSE(w.ours(e.path().filename().string())) << e.path();
        program->signal(SIGTERM);
        (void)program->wait_for(10s);
    }
}

TEST_F(RecordingProgram, TheSaveHotkeyCutsADecodableClipWithSideFileAndThumbnail) {
    auto window = test::start_pattern_window(*session, {"--size", "640x360", "--pattern", "moving", "--fps", "60"});
    ASSERT_TRUE(window) << window.error();
    start_recording_program();
    // Long enough for a whole clip in the buffer.
    std::this_thread::sleep_for(12s);
    const auto clip = save_with_hotkey();
    ASSERT_TRUE(clip);

    EXPECT_EQ(clip->parent_path(), clip_folder);
    EXPECT_TRUE(clip->filename().string().starts_with("Desktop ")) << *clip;
    EXPECT_EQ(clips_in(clip_folder).size(), 1u) << "one press, one clip";
    for (const auto& entry : fs::directory_iterator(clip_folder))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".part.mp4")) << entry.path();

    EXPECT_EQ(test::decode_errors(*clip), "");
    const auto video = test::probe_streams(*clip, "video");
    ASSERT_EQ(video.size(), 1u);
    EXPECT_EQ(video[0].value("codec_name", ""), "h264");
    EXPECT_EQ(video[0].value("width", 0), 640);
    EXPECT_EQ(video[0].value("height", 0), 360);
    const double seconds = test::number(video[0]["duration"]);
    EXPECT_GE(seconds, 9.5);
    EXPECT_LE(seconds, 14.5);
    ASSERT_EQ(test::probe_streams(*clip, "audio").size(), 1u);

    const json meta = json::parse(test::read_text(clip_meta_path(*clip)));
    EXPECT_EQ(meta.value("title", ""), "Desktop Clip");
    EXPECT_EQ(meta.value("game_id", ""), "desktop");
    EXPECT_EQ(meta.value("game", ""), "Desktop");
    EXPECT_NEAR(meta.value("duration", 0.0), seconds, 1.0);
    EXPECT_EQ(meta.value("expires", 1), 0);

    const fs::path thumb = clip_thumb_path(*clip);
    ASSERT_TRUE(fs::exists(thumb)) << log_dump();
    const auto facts = test::identify_image(thumb);
    EXPECT_EQ(facts.format, "JPEG");
    EXPECT_GT(facts.width, 0);

    program->signal(SIGTERM);
    const auto code = program->wait_for(15s);
    ASSERT_TRUE(code) << "SIGTERM ends the recording program";
    EXPECT_EQ(*code, 0);
    // The recording's own stop lines come before it: the shut-down's line is the last.
    const auto lines = log_texts(log());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Reelvane beendet") << log_dump();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Reelvane beendet"), 1);
}

// Onsets in the decoded clip, on the clip's own timeline: the flashes and the
// ends of silence. The capture reads the screen at the start of every frame
// period (an unchanged one is not encoded), so a flash was painted within
// the period before its first white picture: it is placed in the middle of
// that period, at most half a period from when it was painted.
struct Onsets {
    std::vector<double> flashes;
    std::vector<double> beeps;
};

Onsets onsets_in(const fs::path& clip, const fs::path& work, double frame_period) {
    const fs::path luma = work / "luma.txt";
    const fs::path sound = work / "sound.txt";
    test::ffmpeg({"-i", clip.string(), "-filter_complex",
                  fmt::format("[0:v]signalstats,metadata=mode=print:key=lavfi.signalstats.YAVG:file='{}'[v];"
                              "[0:a]aformat=channel_layouts=mono,silencedetect=noise=-20dB:duration=0.3,"
                              "ametadata=mode=print:key=lavfi.silence_end:file='{}'[a]",
                              luma.string(), sound.string()),
                  "-map", "[v]", "-map", "[a]", "-f", "null", "-"});
    Onsets out;
    {
        std::ifstream in(luma);
        double time = 0;
        bool was_bright = true;  // a clip that starts white has no onset there
        for (std::string line; std::getline(in, line);) {
            if (const auto at = line.find("pts_time:"); at != std::string::npos) {
                time = std::stod(line.substr(at + 9));
            } else if (line.starts_with("lavfi.signalstats.YAVG=")) {
                const bool bright = std::stod(line.substr(23)) > 128;
                if (bright && !was_bright) out.flashes.push_back(time - frame_period / 2);
                was_bright = bright;
            }
        }
    }
    {
        std::ifstream in(sound);
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("lavfi.silence_end=")) out.beeps.push_back(std::stod(line.substr(18)));
    }
    return out;
}

TEST_F(RecordingProgram, FlashesAndBeepsOfOneInstantLineUpInTheSavedClip) {
    // A black screen that flashes white about once a second while a beep
    // sounds on the "game" sink, whose monitor the program records. The
    // period is no whole number of frames, so the flashes fall at every
    // point of a frame period, not always at the same one.
    auto window = test::start_pattern_window(*session, {"--size", "640x360", "--period-ms", "1010", "--flash-ms", "150"},
                                             15s, {test::tool_path("flash_beep").string()});
    ASSERT_TRUE(window) << window.error();
    start_recording_program();
    std::this_thread::sleep_for(12s);
    const auto clip = save_with_hotkey();
    ASSERT_TRUE(clip);
    EXPECT_EQ(test::decode_errors(*clip), "");

    const double frame = 1.0 / kFps;
    const auto found = onsets_in(*clip, session->root(), frame);
    // Each beep with the flash nearest to it; a flash or beep cut off at the
    // clip's edges has no partner.
    std::vector<double> offsets;
    std::string table;
    for (const double beep : found.beeps) {
        const auto nearest = std::min_element(found.flashes.begin(), found.flashes.end(), [&](double a, double b) {
            return std::abs(a - beep) < std::abs(b - beep);
        });
        if (nearest == found.flashes.end() || std::abs(*nearest - beep) > 0.4) continue;
        offsets.push_back(*nearest - beep);
        table += fmt::format("beep {:.4f} flash {:.4f} picture minus sound {:+.1f} ms\n", beep, *nearest,
                             (*nearest - beep) * 1000);
    }
    for (const auto& line : log_texts(log()))
        if (line.find("Ton") != std::string::npos) table += line + "\n";
    std::printf("%s", table.c_str());
    SCOPED_TRACE(table);
    ASSERT_GE(offsets.size(), 6u) << found.flashes.size() << " flashes, " << found.beeps.size() << " beeps";
    const double typical = median(offsets);
    EXPECT_LE(std::abs(typical), frame) << "median offset " << typical * 1000 << " ms";
    std::size_t within = 0;
    for (const double d : offsets) within += std::abs(d) <= frame + 0.004;
    EXPECT_GE(within * 2, offsets.size()) << "most flashes line up, not only their median";
}

}  // namespace
}  // namespace reelvane
