// The program against what users, crashes and full disks leave in its
// folders, each case in a test session of its own (X server, sound server,
// session bus with a notification daemon and a tray watcher, home folder):
// broken settings files stay as they are through the automatic quality's
// benchmark and its save, FIFOs and a link loop never hold the start, the
// temp-clip sweep or the test modes, and what interrupted saves left is
// removed at the next start.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "support/harness.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

const std::string kUnreadable = "Einstellungen nicht lesbar – es gelten die Standardwerte; die Datei bleibt unverändert";

std::string entry_of(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return "missing";
    if (S_ISLNK(st.st_mode)) return "link to " + fs::read_symlink(p).string();
    if (S_ISFIFO(st.st_mode)) return "fifo";
    return "file " + test::read_text(p);
}

std::vector<json> json_lines(const fs::path& file) {
    std::vector<json> out;
    if (!fs::exists(file)) return out;
    std::istringstream in(test::read_text(file));
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(json::parse(line, nullptr, false));
    return out;
}

// One program in a session of its own, with its settings file made by `make`.
class ProgramRun {
public:
    explicit ProgramRun(const std::function<void(const fs::path&)>& make) {
        auto started = test::TestSession::start({.x = true, .pulse = true, .dbus = true});
        if (!started) throw std::runtime_error(started.error());
        session = std::move(*started);
        notes = session->root() / "notifications.jsonl";
        notifications = service("notification_server", notes);
        watcher = service("sni_watcher", session->root() / "watcher.jsonl");
        fs::create_directories(settings().parent_path());
        make(settings());
        before = entry_of(settings());
    }

    platform::ChildProcess service(const std::string& tool, const fs::path& record) {
        const fs::path ready = session->root() / (record.filename().string() + ".ready");
        auto child = session->spawn({test::tool_path(tool).string(), "--record", record.string(), "--ready", ready.string()});
        if (!child) throw std::runtime_error(child.error());
        if (!test::wait_until([&] { return fs::exists(ready); }, 20s)) throw std::runtime_error(tool + " did not start");
        return std::move(*child);
    }

    void start() {
        // In the tray only: the defaults start minimised with --autostart.
        auto child = session->spawn({REELVANE_EXE, "--autostart"});
        if (!child) throw std::runtime_error(child.error());
        program = std::move(*child);
    }

    fs::path settings() const { return session->config_home() / "app.tarnwick.desktop" / "settings.json"; }
    fs::path clips() const { return session->videos_dir() / "Reelvane"; }
    std::vector<std::string> log() const { return test::log_texts(session->data_dir() / "recorder.log"); }
    std::size_t count(const std::string& line) const {
        const auto all = log();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
    }
    std::size_t count_prefix(const std::string& prefix) const {
        const auto all = log();
        return static_cast<std::size_t>(
            std::count_if(all.begin(), all.end(), [&](const std::string& l) { return l.starts_with(prefix); }));
    }
    bool wait_for_prefix(const std::string& prefix, std::chrono::milliseconds timeout) const {
        return test::wait_until([&] { return count_prefix(prefix) > 0; }, timeout, 200ms);
    }
    // The balloon that said the file could not be used.
    bool noticed() const {
        for (const json& n : json_lines(notes))
            if (n.is_object() && n.value("summary", "") == "Einstellungen nicht lesbar" && n.value("body", "") == kUnreadable)
                return true;
        return false;
    }
    // SIGTERM ends the program well within the quit watchdog's bound.
    std::optional<int> terminate() {
        program.signal(SIGTERM);
        return program.wait_for(10s);
    }

    std::unique_ptr<test::TestSession> session;
    fs::path notes;
    platform::ChildProcess notifications;
    platform::ChildProcess watcher;
    platform::ChildProcess program;
    std::string before;
};

struct Kind {
    const char* name;
    std::function<void(const fs::path&)> make;
};

void write_file(const fs::path& f, std::string_view bytes) { test::write_text(f, bytes); }

// The six kinds of damage seen in the wild. The benchmark starts after the
// game watch's 20th pass (3 s apart, no test switch shortens that) and
// saves its result about 20 s later: the runs go side by side.
TEST(BrokenSettingsE2e, EveryKindSurvivesTheBenchmarkAndADeliberateChangeKeepsItBeside) {
    const Kind kinds[] = {
        {"truncated JSON", [](const fs::path& f) { write_file(f, R"({"save_dir": "/home/u/Clips", "hotkey_clip": "F)"); }},
        {"garbage", [](const fs::path& f) { write_file(f, std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)); }},
        {"50 MB",
         [](const fs::path& f) {
             write_file(f, R"({"save_dir": "/home/u/Clips", "fps": 144})");
             fs::resize_file(f, 50u << 20);
         }},
        {"wrong types", [](const fs::path& f) { write_file(f, R"({"save_dir": "/home/u/Clips", "fps": "144"})"); }},
        {"100000-deep nesting",
         [](const fs::path& f) { write_file(f, std::string(100000, '[') + std::string(100000, ']')); }},
        {"invalid UTF-8", [](const fs::path& f) { write_file(f, "{\"save_dir\": \"/home/u/Cl\xffips\", \"fps\": 144}"); }},
    };
    std::vector<std::unique_ptr<ProgramRun>> runs;
    for (const Kind& k : kinds) {
        runs.push_back(std::make_unique<ProgramRun>(k.make));
        runs.back()->start();
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(kinds[i].name);
        ProgramRun& r = *runs[i];
        EXPECT_TRUE(r.wait_for_prefix("Leistungstest beendet", 300s)) << "the benchmark never ended";
        EXPECT_EQ(r.count_prefix("Automatische Qualität: „"), 1u) << "the result was applied for this session";
        EXPECT_GE(r.count_prefix("Einstellungen nicht gespeichert: " + r.settings().string() + " ist nicht lesbar"), 1u);
        EXPECT_EQ(r.count_prefix(kUnreadable + " (" + r.settings().string() + ": "), 1u);
        EXPECT_TRUE(test::wait_until([&] { return r.noticed(); }, 10s)) << "no notice";
        EXPECT_EQ(r.terminate(), 0);
        EXPECT_TRUE(entry_of(r.settings()) == r.before) << "the file was changed";

        // A change the user makes on purpose: the broken file goes beside.
        auto saved = r.session->run({test::tool_path("settings_tool").string(), "save-fps", "30"}, 60s);
        ASSERT_TRUE(saved.has_value()) << saved.error();
        EXPECT_EQ(saved->out, "ok\n") << saved->err;
        std::vector<fs::path> kept;
        for (const auto& e : fs::directory_iterator(r.settings().parent_path()))
            if (e.path().filename().string().starts_with("settings.json.unreadable-")) kept.push_back(e.path());
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(entry_of(kept[0]) == r.before) << "the kept file differs";
        EXPECT_NE(test::read_text(r.settings()).find("\"fps\": 30,"), std::string::npos);
    }
}

void old_file(const fs::path& p, std::string_view bytes) {
    test::write_text(p, bytes);
    fs::last_write_time(p, fs::file_time_type::clock::now() - 1h);
}

// FIFOs as the settings file, a side file, a thumbnail and a clip, a link
// loop as a clip and as the settings file: the start ends, the temp-clip
// sweep deletes the expired clip beside them, SIGTERM ends the program. What
// killed saves left is removed and named in the log.
TEST(HostileFilesE2e, FifosAndLinkLoopsNeverHoldTheStartAndLeftoversGo) {
    const Kind kinds[] = {
        {"settings file is a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
        {"settings file is a link loop", [](const fs::path& f) { fs::create_symlink(f.filename(), f); }},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        ProgramRun r(k.make);
        const fs::path clips = r.clips();
        const fs::path side = clips / ".tarnwick";
        fs::create_directories(side);
        test::write_text(clips / "Desktop 2024-05-01 09-00-00.mp4", "x");
        test::write_text(side / "Desktop 2024-05-01 09-00-00.mp4.json",
                         R"({"title": "", "game_id": "desktop", "game": "Desktop", "duration": 1.0, "created": 1, "fav": false, "expires": 2})");
        test::write_text(clips / "Behalten 2024-05-01 09-00-00.mp4", "x");
        ASSERT_EQ(::mkfifo((side / "Behalten 2024-05-01 09-00-00.mp4.json").c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo((side / "Behalten 2024-05-01 09-00-00.mp4.jpg").c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo((clips / "Fifo 2024-05-01 09-00-00.mp4").c_str(), 0600), 0);
        fs::create_symlink("Schleife.mp4", clips / "Schleife.mp4");
        // A save and a settings save killed before their rename.
        const fs::path part = clips / "Desktop 2024-05-01 10-00-00.part.mp4";
        const fs::path temp = r.settings().parent_path() / ".settings.json.tmp-Ab12Cd";
        old_file(part, "halb");
        old_file(temp, "{}");

        r.start();
        ASSERT_TRUE(r.wait_for_prefix("Reelvane 0.6.16 gestartet", 30s)) << "the start did not get through";
        EXPECT_TRUE(r.wait_for_prefix("1 Temp-Clip(s) nach 24 h gelöscht", 30s)) << "the sweep never finished";
        EXPECT_EQ(r.count("Reste abgebrochener Speicherungen entfernt: " + part.string() + ", " + temp.string()), 1u);
        EXPECT_EQ(r.count_prefix(kUnreadable), 1u);
        EXPECT_GE(r.count("Datei übersprungen: " + (side / "Behalten 2024-05-01 09-00-00.mp4.json").string() +
                          " (keine gewöhnliche Datei)"),
                  1u)
            << "the sweep says which side file it passed over";
        EXPECT_TRUE(test::wait_until([&] { return r.noticed(); }, 10s)) << "no notice";
        EXPECT_EQ(r.terminate(), 0);

        EXPECT_FALSE(fs::exists(part));
        EXPECT_FALSE(fs::exists(temp));
        EXPECT_FALSE(fs::exists(clips / "Desktop 2024-05-01 09-00-00.mp4"));
        EXPECT_TRUE(fs::exists(clips / "Behalten 2024-05-01 09-00-00.mp4"));
        EXPECT_EQ(entry_of(side / "Behalten 2024-05-01 09-00-00.mp4.json"), "fifo");
        EXPECT_EQ(entry_of(r.settings()), r.before);
    }
}

// The test modes take any path: a FIFO given to them ends with an error
// report instead of a process that never returns.
TEST(HostileFilesE2e, TestModesFinishOnAFifo) {
    auto started = test::TestSession::start({.x = false, .pulse = true});
    ASSERT_TRUE(started.has_value()) << started.error();
    auto& session = **started;
    const fs::path fifo = session.root() / "clip.mp4";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const char* op : {"thumb", "wave", "trim", "sound"}) {
        SCOPED_TRACE(op);
        const fs::path out = session.root() / fmt::format("out-{}.bin", op);
        auto r = session.run({REELVANE_EXE, "--media-test", op, fifo.string(), out.string()}, 60s);
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_FALSE(r->timed_out);
        EXPECT_EQ(r->exit_code, 0);
        const fs::path report = session.root() / fmt::format("out-{}.result.txt", op);
        ASSERT_TRUE(fs::exists(report));
        EXPECT_TRUE(test::read_text(report).starts_with("Err(")) << test::read_text(report);
    }
    const fs::path report = session.root() / "player.txt";
    auto r = session.run({REELVANE_EXE, "--player-test", fifo.string(), report.string()}, 60s);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_FALSE(r->timed_out);
    EXPECT_EQ(r->exit_code, 0);
    EXPECT_TRUE(fs::exists(report));
}

}  // namespace
}  // namespace reelvane
