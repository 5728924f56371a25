// The program itself in a desktop session: while it records the screen, its
// tray item on the bus and its hotkeys on the X server each save a real clip
// (one per press, also when the key is held; Shift+F8 a temporary one) that
// decodes cleanly; with the buffer off every save says why in the log. The
// tray's quit ends the program.

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/media_tools.hpp"
#include "support/x_session_test.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

class ProgramInTheTray : public test::XSessionTest {
protected:
    void SetUp() override {
        // A small screen keeps the software encoder of a sanitised build in real time.
        start_session({.x = true, .pulse = true, .dbus = true, .screen = "640x360x24"});
        auto found = test::require_programs({"gdbus", "xdotool", "ffmpeg"});
        ASSERT_TRUE(found.has_value()) << found.error();
        // The desktop is recorded at once (no game needed, no benchmark first).
        test::write_text(session_->settings_file(),
                         R"({"buffer_on": true, "only_in_game": false, "auto_quality": false, "fps": 30,
                             "clip_seconds": 10, "start_minimized": true, "sound": false, "overlay": false})");
    }

    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        std::ifstream in(session_->data_dir() / "recorder.log");
        for (std::string line; std::getline(in, line);) lines.push_back(line.size() > 9 ? line.substr(9) : line);
        return lines;
    }
    std::size_t log_count_prefix(const std::string& prefix) const {
        const auto lines = log_lines();
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
    }
    std::string dump_log() const {
        std::string out;
        for (const auto& l : log_lines()) out += l + "\n";
        return out;
    }

    // The finished clips of the clip folder, in name order (no side files, no half-written ones).
    std::vector<fs::path> clips() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(session_->videos_dir() / "Reelvane", ec)) {
            const auto name = e.path().filename().string();
            if (e.is_regular_file() && name.ends_with(".mp4") && !name.ends_with(".part.mp4")) out.push_back(e.path());
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // Runs the action that saves, waits for the n-th clip and a while for a
    // second (wrong) one; the clip that came.
    fs::path clip_saved_by(const std::function<void()>& action, std::size_t n) {
        const auto before = clips();
        action();
        EXPECT_TRUE(test::wait_until([&] { return clips().size() >= n; }, 30s)) << "clip " << n << " never came\n"
                                                                               << dump_log();
        std::this_thread::sleep_for(1500ms);
        const auto now = clips();
        EXPECT_EQ(now.size(), n) << dump_log();
        for (const auto& c : now)
            if (std::find(before.begin(), before.end(), c) == before.end()) return c;
        return {};
    }

    static json side_file(const fs::path& clip) {
        std::ifstream in(clip.parent_path() / ".tarnwick" / (clip.filename().string() + ".json"));
        return json::parse(in, nullptr, false);
    }

    // A saved clip: decodes without a word, its side file says what kind it is.
    void expect_saved(const fs::path& clip, bool temp) {
        ASSERT_FALSE(clip.empty());
        SCOPED_TRACE(clip.filename().string());
        EXPECT_EQ(test::decode_errors(clip), "");
        const auto video = test::probe_streams(clip, "video");
        ASSERT_EQ(video.size(), 1u);
        EXPECT_EQ(video[0].value("width", 0), 640);
        EXPECT_EQ(video[0].value("height", 0), 360);
        EXPECT_GE(test::number(video[0]["duration"]), 1.0);
        EXPECT_TRUE(clip.filename().string().starts_with("Desktop ")) << clip;
        // The side file is the save's last step, after the thumbnail, which
        // takes its time on a busy machine.
        json meta;
        EXPECT_TRUE(test::wait_until([&] { return (meta = side_file(clip)).is_object(); }, 30s, 100ms));
        ASSERT_TRUE(meta.is_object()) << "no side file";
        EXPECT_EQ(meta.value("game_id", ""), "desktop");
        EXPECT_EQ(meta.value("title", ""), temp ? "Desktop Temp-Clip" : "Desktop Clip");
        const auto created = meta.value("created", std::uint64_t{0});
        const auto expires = meta.value("expires", std::uint64_t{0});
        if (temp)
            EXPECT_EQ(expires, created + 86400);
        else
            EXPECT_EQ(expires, 0u);
    }

    void menu_event(const std::string& service, int id) {
        auto r = session_->run({"gdbus", "call", "--session", "--dest", service, "--object-path", "/MenuBar", "--method",
                                "com.canonical.dbusmenu.Event", std::to_string(id), "clicked", "<0>", "0"},
                               20s);
        ASSERT_TRUE(r.has_value()) << r.error();
    }

    // The tray watcher, then the program; the service name of its item.
    std::string start_program() {
        const auto record = session_->root() / "watcher.jsonl";
        const auto ready = session_->root() / "watcher.ready";
        auto watcher = session_->spawn({test::tool_path("sni_watcher").string(), "--record", record.string(), "--ready",
                                        ready.string()});
        EXPECT_TRUE(watcher.has_value()) << watcher.error();
        if (!watcher) return {};
        watcher_ = std::move(*watcher);
        EXPECT_TRUE(test::wait_until([&] { return fs::exists(ready); }, 10s));

        auto program = session_->spawn({REELVANE_EXE, "--autostart"});
        EXPECT_TRUE(program.has_value()) << program.error();
        if (!program) return {};
        program_ = std::move(*program);
        std::optional<json> item;
        EXPECT_TRUE(test::wait_until(
            [&] {
                std::ifstream in(record);
                std::string line;
                if (!std::getline(in, line)) return false;
                item = json::parse(line);
                return true;
            },
            20s))
            << "the program's item never registered";
        if (!item) return {};
        EXPECT_EQ((*item)["title"], "Reelvane");
        EXPECT_EQ((*item)["menu"].size(), 4u);
        const std::string service = (*item)["service"];
        EXPECT_EQ(service, "org.kde.StatusNotifierItem-" + std::to_string(program_.pid()) + "-1");
        return service;
    }

    // "Beenden": no window is open, so the main loop ends the program.
    void quit_through_the_menu(const std::string& service) {
        menu_event(service, 3);
        const auto code = program_.wait_for(20s);
        ASSERT_TRUE(code.has_value()) << "Beenden did not end the program";
        EXPECT_EQ(*code, 0);
        // The recording has stopped before the program says goodbye.
        const auto lines = log_lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Reelvane beendet");
    }

    platform::ChildProcess watcher_;
    platform::ChildProcess program_;
};

TEST_F(ProgramInTheTray, MenuAndHotkeysSaveOneRealClipEachAndQuitEndsTheProgram) {
    const std::string service = start_program();
    ASSERT_FALSE(service.empty());
    ASSERT_TRUE(test::wait_until([&] { return log_count_prefix("Aufnahme gestartet (") == 1; }, 30s))
        << "the recording never started\n"
        << dump_log();
    EXPECT_EQ(log_count_prefix("Tastenkürzel nicht aktiv"), 0u);
    // A few seconds in the buffer, with a keyframe to start a clip at.
    std::this_thread::sleep_for(4s);

    expect_saved(clip_saved_by([&] { menu_event(service, 2); }, 1), false);  // "Clip speichern"
    expect_saved(clip_saved_by([&] { xdotool({"key", "F8"}); }, 2), false);
    // Held for well over the server's repeat delay: still one clip.
    const auto held = clip_saved_by(
        [&] {
            xdotool({"keydown", "F8"});
            std::this_thread::sleep_for(1500ms);
            xdotool({"keyup", "F8"});
        },
        3);
    expect_saved(held, false);
    expect_saved(clip_saved_by([&] { xdotool({"key", "shift+F8"}); }, 4), true);

    EXPECT_EQ(log_count_prefix("Clip NICHT gespeichert"), 0u) << dump_log();
    EXPECT_EQ(log_count_prefix("Aufnahme gestartet ("), 1u) << "the recording was restarted\n" << dump_log();

    quit_through_the_menu(service);
    EXPECT_EQ(log_count_prefix("[eigen] Aufnahme gestoppt"), 1u) << dump_log();
    EXPECT_EQ(clips().size(), 4u) << "the end touched the clips";
}

TEST_F(ProgramInTheTray, WithTheBufferOffEverySaveSaysWhyAndLeavesNoFile) {
    test::write_text(session_->settings_file(),
                     R"({"buffer_on": false, "start_minimized": true, "sound": false, "overlay": false})");
    const std::string service = start_program();
    ASSERT_FALSE(service.empty());
    ASSERT_TRUE(test::wait_until([&] { return log_count_prefix("Reelvane 0.6.16 gestartet") == 1; }, 10s));
    const std::string not_saved = "Clip NICHT gespeichert: Der Replay-Puffer läuft gerade nicht.";
    menu_event(service, 2);
    EXPECT_TRUE(test::wait_until([&] { return log_count_prefix(not_saved) == 1; }, 10s)) << dump_log();
    xdotool({"key", "F8"});
    EXPECT_TRUE(test::wait_until([&] { return log_count_prefix(not_saved) == 2; }, 10s)) << dump_log();
    xdotool({"key", "shift+F8"});
    EXPECT_TRUE(test::wait_until([&] { return log_count_prefix(not_saved) == 3; }, 10s)) << dump_log();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(log_count_prefix(not_saved), 3u);
    EXPECT_TRUE(clips().empty());
    quit_through_the_menu(service);
}

}  // namespace
}  // namespace reelvane
