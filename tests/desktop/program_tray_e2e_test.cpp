// The program itself in a desktop session: its tray item on the bus, its
// hotkeys on the X server, both reaching the save action, and the tray's
// quit ending it. No recording runs here, so every save takes the failure
// path and says so in the log.

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/x_session_test.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kNotSaved = "Clip NICHT gespeichert: Der Replay-Puffer läuft gerade nicht.";

class ProgramInTheTray : public test::XSessionTest {
protected:
    void SetUp() override {
        start_session({.x = true, .pulse = true, .dbus = true});
        for (const auto& [program, package] : {std::pair{"gdbus", "libglib2.0-bin"}, std::pair{"xdotool", "xdotool"}}) {
            auto found = test::require_program(program, package);
            ASSERT_TRUE(found.has_value()) << found.error();
        }
        test::write_text(session_->config_home() / "app.tarnwick.desktop" / "settings.json",
                         R"({"buffer_on": false, "start_minimized": true, "sound": false})");
    }

    std::size_t log_count(const std::string& text) const {
        std::ifstream in(session_->data_dir() / "recorder.log");
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);)
            if (line.size() > 9 && line.substr(9) == text) ++n;
        return n;
    }
    std::string last_log_line() const {
        std::ifstream in(session_->data_dir() / "recorder.log");
        std::string last;
        for (std::string line; std::getline(in, line);) last = line.size() > 9 ? line.substr(9) : line;
        return last;
    }
    void expect_saves(std::size_t n) {
        EXPECT_TRUE(test::wait_until([&] { return log_count(kNotSaved) >= n; }, 10s)) << "save " << n << " never came";
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(log_count(kNotSaved), n);
    }
    void menu_event(const std::string& service, int id) {
        auto r = session_->run({"gdbus", "call", "--session", "--dest", service, "--object-path", "/MenuBar", "--method",
                                "com.canonical.dbusmenu.Event", std::to_string(id), "clicked", "<0>", "0"},
                               20s);
        ASSERT_TRUE(r.has_value()) << r.error();
    }
};

TEST_F(ProgramInTheTray, MenuAndHotkeysReachTheSaveActionAndQuitEndsTheProgram) {
    const auto record = session_->root() / "watcher.jsonl";
    const auto ready = session_->root() / "watcher.ready";
    auto watcher = session_->spawn({test::tool_path("sni_watcher").string(), "--record", record.string(), "--ready",
                                    ready.string()});
    ASSERT_TRUE(watcher.has_value()) << watcher.error();
    ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(ready); }, 10s));

    auto program = session_->spawn({REELVANE_EXE, "--autostart"});
    ASSERT_TRUE(program.has_value()) << program.error();
    std::optional<json> item;
    ASSERT_TRUE(test::wait_until(
        [&] {
            std::ifstream in(record);
            std::string line;
            if (!std::getline(in, line)) return false;
            item = json::parse(line);
            return true;
        },
        20s))
        << "the program's item never registered";
    EXPECT_EQ((*item)["title"], "Reelvane");
    EXPECT_EQ((*item)["menu"].size(), 4u);
    const std::string service = (*item)["service"];
    EXPECT_EQ(service, "org.kde.StatusNotifierItem-" + std::to_string(program->pid()) + "-1");
    ASSERT_TRUE(test::wait_until([&] { return log_count("Reelvane 0.6.16 gestartet") == 1; }, 10s));
    EXPECT_EQ(log_count("Tastenkürzel nicht aktiv: F8 ist schon von einem anderen Programm belegt."), 0u);

    menu_event(service, 2);  // "Clip speichern"
    expect_saves(1);

    xdotool({"key", "F8"});
    expect_saves(2);
    xdotool({"keydown", "F8"});
    std::this_thread::sleep_for(1500ms);
    xdotool({"keyup", "F8"});
    expect_saves(3);
    xdotool({"key", "shift+F8"});
    expect_saves(4);

    menu_event(service, 3);  // "Beenden": no window is open, so the main loop ends the program
    const auto code = program->wait_for(15s);
    ASSERT_TRUE(code.has_value()) << "Beenden did not end the program";
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(last_log_line(), "Reelvane beendet");
}

}  // namespace
}  // namespace reelvane
