// The program recording while its desktop session ends as a logout ends it:
// the X server, the sound server and the session bus killed, alone and
// together, in every order. A lost X server ends the program through its
// orderly quit (the recording's stop, "Reelvane beendet", exit code 0, no
// part or chunk file left, no crash and no sanitizer report); a lost sound
// server or bus leaves it running.
//
// REELVANE_SESSION_ROUNDS repeats each case (default 1); the full check runs
// them 20 times each under the sanitizers.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/shutdown.hpp"
#include "support/harness.hpp"
#include "support/media_tools.hpp"
#include "support/recording_run.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Server = test::TestSession::Server;
using test::dump;
using test::has_line;
using test::has_prefix;
using test::log_texts;

int rounds() {
    const char* text = std::getenv("REELVANE_SESSION_ROUNDS");
    const int n = text ? std::atoi(text) : 1;
    return std::max(n, 1);
}

// Files under dir (recursively) whose names end with suffix.
std::vector<fs::path> files_ending(const fs::path& dir, std::string_view suffix) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && it->path().filename().string().ends_with(suffix)) out.push_back(it->path());
    std::sort(out.begin(), out.end());
    return out;
}

// One round: a session, the program recording in it, and what is left of
// both at the end.
class RecordingSession {
public:
    struct Options {
        bool window = false;  // the main window open (GLFW's display on the main thread)
    };

    static std::expected<std::unique_ptr<RecordingSession>, std::string> start(Options options) {
        // A small screen keeps the software encoder of a sanitised build in real time.
        auto session = test::TestSession::start({.x = true, .pulse = true, .dbus = true, .screen = "640x360x24"});
        if (!session) return std::unexpected(session.error());
        std::unique_ptr<RecordingSession> self(new RecordingSession(std::move(*session)));
        // Recording wanted everywhere, in the disk ring; no sounds or notices of our own.
        nlohmann::json settings = test::quiet_recording_settings(self->clips(), 10, 30);
        settings["buffer_ram"] = false;
        test::write_text(self->session->settings_file(), settings.dump());
        std::vector<std::string> argv{REELVANE_EXE};
        if (!options.window) argv.emplace_back("--autostart");
        auto program = self->session->spawn(argv);
        if (!program) return std::unexpected(program.error());
        self->program = std::move(*program);
        if (!test::wait_until([&] { return has_prefix(self->log(), "Aufnahme gestartet ("); }, 60s, 100ms))
            return std::unexpected("the program did not start recording:\n" + self->log_dump());
        // The ring holds packets (and a chunk file) before the session ends.
        if (!test::wait_until([&] { return has_prefix(self->log(), "[eigen] Erstes Paket:"); }, 30s, 100ms))
            return std::unexpected("no packet reached the ring:\n" + self->log_dump());
        return self;
    }

    ~RecordingSession() {
        if (program && program->running()) program->stop(5s);
    }

    fs::path clips() const { return session->root() / "clips"; }
    std::vector<std::string> log() const { return log_texts(session->data_dir() / "recorder.log"); }
    std::string log_dump() const { return dump(log()); }
    std::string output() const { return test::read_text(session->child_log()); }

    // What a crash or a sanitizer leaves in the program's output or log.
    std::vector<std::string> faults() const {
        std::vector<std::string> out;
        const std::string text = output();
        for (const char* mark : {"AddressSanitizer", "LeakSanitizer", "runtime error:", "X connection to"})
            if (text.find(mark) != std::string::npos) out.emplace_back(mark);
        for (const auto& l : log())
            if (l.starts_with("ABSTURZ") || l.starts_with("[eigen] Bild-Schleife reagiert nicht")) out.push_back(l);
        return out;
    }

    std::unique_ptr<test::TestSession> session;
    std::optional<platform::ChildProcess> program;

private:
    explicit RecordingSession(std::unique_ptr<test::TestSession> s) : session(std::move(s)) {}
};

// The program's end after its X server went away: a clean quit, whatever
// else went with the server.
void expect_orderly_end(RecordingSession& r) {
    // The bound of the quit is the program's own; this only keeps a hang from stalling the suite.
    const auto code = r.program->wait_for(60s);
    ASSERT_TRUE(code) << "the program outlived its X server\n" << r.log_dump();
    EXPECT_EQ(*code, 0) << r.log_dump() << r.output();
    const auto lines = r.log();
    EXPECT_TRUE(has_line(lines, kSessionLostLine)) << r.log_dump();
    EXPECT_TRUE(has_line(lines, "[eigen] Aufnahme gestoppt")) << "the recording's own stop\n" << r.log_dump();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Reelvane beendet") << r.log_dump();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Reelvane beendet"), 1);
    EXPECT_EQ(r.faults(), std::vector<std::string>{}) << r.output();
    EXPECT_EQ(files_ending(r.clips(), ".part.mp4"), std::vector<fs::path>{});
    EXPECT_EQ(files_ending(r.clips(), ".pkt"), std::vector<fs::path>{}) << "the ring's chunk files";
}

struct SessionEnd {
    const char* name;
    std::vector<std::vector<Server>> steps;  // each step's servers are killed together
    bool window;
};

const SessionEnd kSessionEnds[] = {
    {"the X server", {{Server::x}}, false},
    {"the X server under the open window", {{Server::x}}, true},
    {"the sound server, then the X server", {{Server::pulse}, {Server::x}}, false},
    {"the X server, then the sound server", {{Server::x}, {Server::pulse}}, false},
    {"X, sound server and bus at once", {{Server::x, Server::pulse, Server::bus}}, false},
    {"X, sound server and bus at once under the open window", {{Server::x, Server::pulse, Server::bus}}, true},
};

TEST(SessionEnd, TheXServerGoingAwayEndsTheRecordingProgramInOrder) {
    for (const auto& end : kSessionEnds)
        for (int round = 1; round <= rounds(); ++round) {
            SCOPED_TRACE(testing::Message() << end.name << ", round " << round);
            auto r = RecordingSession::start({.window = end.window});
            ASSERT_TRUE(r) << r.error();
            for (std::size_t i = 0; i < end.steps.size(); ++i) {
                if (i > 0) std::this_thread::sleep_for(500ms);  // a logout's servers end a moment apart
                auto killed = (*r)->session->kill_servers(end.steps[i]);
                ASSERT_TRUE(killed) << killed.error();
            }
            expect_orderly_end(**r);
        }
}

TEST(SessionEnd, ASaveStartedJustBeforeTheXServerGoesEitherCompletesOrLeavesNothing) {
    auto tools = test::require_programs({"xdotool", "ffmpeg"});
    ASSERT_TRUE(tools) << tools.error();
    for (int round = 1; round <= rounds(); ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        auto r = RecordingSession::start({});
        ASSERT_TRUE(r) << r.error();
        std::this_thread::sleep_for(2s);  // a keyframe and more in the ring: a save has something to cut
        auto pressed = (*r)->session->run({"xdotool", "key", "F8"}, 20s);
        ASSERT_TRUE(pressed && pressed->exit_code == 0) << (pressed ? pressed->err : pressed.error());
        std::this_thread::sleep_for(50ms);
        auto killed = (*r)->session->kill_servers({Server::x});
        ASSERT_TRUE(killed) << killed.error();
        expect_orderly_end(**r);

        // A clip that is there is whole: under its final name, decodable.
        const auto clips = files_ending((*r)->clips(), ".mp4");
        const bool saved = has_prefix((*r)->log(), "[eigen] Clip gespeichert:");
        EXPECT_EQ(clips.size(), saved ? 1u : 0u) << (*r)->log_dump();
        for (const auto& clip : clips) EXPECT_EQ(test::decode_errors(clip), "") << clip;
    }
}

TEST(SessionEnd, TheProgramOutlivesItsSoundServerAndRecordsFromItAgain) {
    auto r = RecordingSession::start({});
    ASSERT_TRUE(r) << r.error();
    const fs::path audio_log = (*r)->clips() / ".tarnwick" / "buffer" / "audio.log";
    auto killed = (*r)->session->kill_servers({Server::pulse});
    ASSERT_TRUE(killed) << killed.error();

    // Silence while it is gone: the source is retried, the recording goes on.
    ASSERT_TRUE(test::wait_until([&] { return has_prefix(log_texts(audio_log), "Systemsound: erneuter Versuch -> FEHLER"); },
                                 20s, 100ms))
        << test::read_text(audio_log);
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE((*r)->program->running()) << (*r)->log_dump();

    auto restarted = (*r)->session->restart_pulse();
    ASSERT_TRUE(restarted) << restarted.error();
    EXPECT_TRUE(test::wait_until([&] { return has_prefix(log_texts(audio_log), "Systemsound: erneuter Versuch -> game ("); },
                                 20s, 100ms))
        << test::read_text(audio_log);

    (*r)->program->signal(SIGTERM);
    const auto code = (*r)->program->wait_for(30s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 0);
    EXPECT_EQ((*r)->log().back(), "Reelvane beendet") << (*r)->log_dump();
    EXPECT_FALSE(has_line((*r)->log(), kSessionLostLine));
    EXPECT_EQ((*r)->faults(), std::vector<std::string>{}) << (*r)->output();
}

TEST(SessionEnd, TheProgramOutlivesItsSessionBusWithoutItsTray) {
    auto r = RecordingSession::start({});
    ASSERT_TRUE(r) << r.error();
    auto killed = (*r)->session->kill_servers({Server::bus});
    ASSERT_TRUE(killed) << killed.error();
    ASSERT_TRUE(test::wait_until([&] { return has_line((*r)->log(), "Tray-Symbol weg: Verbindung zum Sitzungsbus verloren"); },
                                 20s, 100ms))
        << (*r)->log_dump();
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE((*r)->program->running()) << (*r)->log_dump();

    (*r)->program->signal(SIGTERM);
    const auto code = (*r)->program->wait_for(30s);
    ASSERT_TRUE(code) << "the quit must not wait for a tray that is gone";
    EXPECT_EQ(*code, 0);
    EXPECT_EQ((*r)->log().back(), "Reelvane beendet") << (*r)->log_dump();
    EXPECT_EQ((*r)->faults(), std::vector<std::string>{}) << (*r)->output();
}

}  // namespace
}  // namespace reelvane
