// Section "Rückmeldung" in the real program under Xvfb and PulseAudio, with
// a home of its own, driven by clicks on the ids of the test map
// (TW_TEST_UIMAP): a chosen sound is stored and reaches the default sink
// (recorded by parec from its monitor, measured by sox), and the sample
// notice appears in the chosen corner (xwininfo).

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "support/dock_window.hpp"
#include "support/harness.hpp"
#include "support/program_window.hpp"
#include "support/temp_dir.hpp"
#include "support/ui_map.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Runs the real program in a private X and PulseAudio session and checks from outside what a click
// in the feedback section causes. SetUp starts the session, writes the settings file and opens a
// panel; each test then calls open_section, which launches the program and sets the window that
// the click helpers need. Results are polled, since the program works in its own process: settings
// from the file on disk, the notice from xwininfo, and sound from a growing raw recording whose
// length also serves as the clock.
constexpr int kRate = 44100;  // parec records mono 16-bit at this rate

struct Card {
    int x = 0, y = 0, width = 0, height = 0;
};

// Reads the number behind the first occurrence of the label; atoi skips the blanks before it and
// stops at the first character that is no digit. A missing label gives -99999, which cannot match
// an expected position or size.
int number_after(const std::string& text, const std::string& label) {
    const auto at = text.find(label);
    if (at == std::string::npos) return -99999;
    return std::atoi(text.c_str() + at + label.size());
}

class FeedbackSectionE2e : public ::testing::Test {
protected:
    void SetUp() override {
        const auto tools = test::require_programs({"xdotool", "xwininfo", "xprop", "parec", "sox"});
        ASSERT_TRUE(tools) << tools.error();
        auto started = test::TestSession::start({.x = true, .pulse = true});
        ASSERT_TRUE(started) << started.error();
        session = std::move(*started);
        uimap = session->root() / "uimap.txt";
        const fs::path clips = session->root() / "clips";
        fs::create_directories(clips);
        // Must be written before the program starts. The stored sound and corner differ from those
        // the tests pick, so finding "ping" or "tc" later proves that the click was saved.
        test::write_text(settings_file(), json{{"save_dir", clips.string()},
                                               {"buffer_on", false},
                                               {"start_minimized", false},
                                               {"sound", true},
                                               {"sound_name", "pling"},
                                               {"sound_volume", 70},
                                               {"overlay", true},
                                               {"overlay_pos", "bl"}}
                                              .dump());
        // A 40-pixel panel along the bottom of the screen.
        auto dock = test::DockWindow::open(session->display(), 0, 1040, 1920, 40, {0, 0, 0, 40, 0, 0, 0, 0, 0, 0, 0, 1919});
        ASSERT_TRUE(dock.has_value()) << dock.error();
        // Moved into the fixture because the local object ends with SetUp, while the panel has to
        // keep its strip reserved for the whole test.
        panel.emplace(std::move(*dock));
    }

    void TearDown() override {
        // The program is empty if the test failed before launching it. SIGKILL cannot be caught,
        // so even a hung program ends here, before the session is destroyed.
        if (program && program->running()) {
            program->signal(SIGKILL);
            (void)program->wait_for(10s);
        }
    }

    fs::path settings_file() const { return session->config_home() / "app.tarnwick.desktop" / "settings.json"; }
    std::string stored(const std::string& key) const {
        // Parsing without exceptions turns broken JSON into a discarded value, which is no object.
        // A poll that meets unparsable text therefore gets an empty string and simply tries again.
        const json j = json::parse(test::read_text(settings_file()), nullptr, false);
        return j.is_object() && j.contains(key) && j[key].is_string() ? j[key].get<std::string>() : std::string();
    }

    std::optional<ui::Rect> wait_for_id(const std::string& id) const {
        return test::wait_for_ui_map_id(uimap, id, 30s);
    }

    void xdotool(std::vector<std::string> args) { test::run_xdotool(*session, std::move(args)); }
    void point_at(const std::string& id) { test::point_at_ui_map_id(*session, window, uimap, id); }
    void click_id(const std::string& id) { test::click_ui_map_id(*session, window, uimap, id); }

    void open_section() {
        ASSERT_NO_FATAL_FAILURE(test::start_program_window(
            *session, {{"TW_TEST_UIMAP", uimap.string()}, {"TW_TEST_UPDATE_URL", "http://127.0.0.1:9/latest.json"}},
            program, window));
        ASSERT_NO_FATAL_FAILURE(click_id("nav_Einstellungen"));
        ASSERT_NO_FATAL_FAILURE(click_id("stab2"));
        // Waiting for a control of the section makes sure it has been drawn before a test aims at
        // it. The assertions here only leave this function, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(wait_for_id("sound_ping")) << "the section Rückmeldung is not shown";
    }

    std::optional<Card> card() {
        auto r = session->run({"xwininfo", "-name", "TarnwickOverlay"}, 10s);
        // A window that is missing and one that exists but is not mapped both count as no notice.
        if (!r || r->exit_code != 0 || r->out.find("Map State: IsViewable") == std::string::npos) return std::nullopt;
        return Card{number_after(r->out, "Absolute upper-left X:"), number_after(r->out, "Absolute upper-left Y:"),
                    number_after(r->out, "Width:"), number_after(r->out, "Height:")};
    }

    // The loudest sample of `count` samples from `first` on, 0..1.
    double loudest(const fs::path& raw, std::uintmax_t first, std::uintmax_t count) {
        // Raw data has no header, so rate, encoding and channel count are spelled out. The suffix
        // "s" makes trim count samples instead of seconds, and sox prints the stat report to
        // stderr.
        auto stat =
            session->run({"sox", "-t", "raw", "-r", std::to_string(kRate), "-e", "signed", "-b", "16", "-c", "1",
                          raw.string(), "-n", "trim", fmt::format("{}s", first), fmt::format("{}s", count), "stat"},
                         30s);
        EXPECT_TRUE(stat) << (stat ? "" : stat.error());
        // The -1 would pass the check for silence, which asks for less than 0.01; it is the failed
        // EXPECT above that fails the test.
        if (!stat) return -1;
        const std::string label = "Maximum amplitude:";
        const auto at = stat->err.find(label);
        EXPECT_NE(at, std::string::npos) << stat->err;
        return at == std::string::npos ? -1 : std::atof(stat->err.c_str() + at + label.size());
    }

    // Declared first and so destroyed last: the program and the panel go away while their display
    // still exists.
    std::unique_ptr<test::TestSession> session;
    std::optional<test::DockWindow> panel;
    std::optional<platform::ChildProcess> program;
    fs::path uimap;
    std::string window;
};

TEST_F(FeedbackSectionE2e, PingIsStoredAndHeardOnTheDefaultSinkWithinASecond) {
    const fs::path raw = session->root() / "monitor.raw";
    platform::SpawnOptions parec;
    // The low latency makes parec deliver small pieces, so the file size follows real time closely
    // enough to mark the click.
    parec.argv = {"parec",        "-d",    "game.monitor",     "--format=s16le", fmt::format("--rate={}", kRate),
                  "--channels=1", "--raw", "--latency-msec=20"};
    parec.env = session->child_env();
    parec.out = platform::Stdio::file;
    parec.output_file = raw;
    parec.err = platform::Stdio::null;
    auto recorder = platform::spawn_process(parec);
    ASSERT_TRUE(recorder.has_value()) << recorder.error();
    // Two bytes a sample make this 17640 bytes, or 0.2 seconds, which proves that the recording
    // runs before the program is even started.
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(raw) && fs::file_size(raw) > 2 * kRate / 5; }, 15s))
        << "parec records nothing";

    ASSERT_NO_FATAL_FAILURE(open_section());
    // Moving the pointer is kept apart from the click, so finding the control does not fall
    // between reading the clock and pressing the button.
    ASSERT_NO_FATAL_FAILURE(point_at("sound_ping"));
    // Time is measured in recorded samples: those up to the click were
    // written before the button went down.
    const std::uintmax_t clicked_at = fs::file_size(raw) / 2;
    ASSERT_NO_FATAL_FAILURE(xdotool({"click", "1"}));
    ASSERT_TRUE(test::wait_until([&] { return stored("sound_name") == "ping"; }, 20s))
        << test::read_text(settings_file());
    // Waits for 66150 samples, 1.5 seconds past the click, so the full second measured below is
    // already in the file.
    ASSERT_TRUE(test::wait_until([&] { return fs::file_size(raw) / 2 > clicked_at + 3 * kRate / 2; }, 20s))
        << "parec stopped recording";
    recorder->signal(SIGINT);
    (void)recorder->wait_for(5s);

    // Looks back at most one second. With fewer samples than that, say 30000, the unsigned
    // subtraction would wrap around, so the range starts at 0.
    const std::uintmax_t quiet_from = clicked_at > std::uintmax_t(kRate) ? clicked_at - kRate : 0;
    EXPECT_LT(loudest(raw, quiet_from, clicked_at - quiet_from), 0.01) << "sound before the click";
    EXPECT_GT(loudest(raw, clicked_at, kRate), 0.05) << "no sound in the second after the click";
}

TEST_F(FeedbackSectionE2e, TestButtonAndCornerClickShowTheNoticeInTheChosenCorner) {
    ASSERT_NO_FATAL_FAILURE(open_section());
    EXPECT_FALSE(card()) << "a notice before any click";
    ASSERT_NO_FATAL_FAILURE(click_id("Position#0"));  // "Testen"
    std::optional<Card> c;
    // The lambda keeps its last reading in c, so the checks below use the very geometry that ended
    // the wait.
    ASSERT_TRUE(test::wait_until([&] { return (c = card()).has_value(); }, 10s)) << "no notice window";
    EXPECT_EQ(c->x, 18);  // bottom left of the work area
    // The panel ends the work area at 1040; less the margin of 18 and the height of 50, the
    // notice's top is at 972.
    EXPECT_EQ(c->y, 1040 - 18 - 50);
    EXPECT_EQ(c->width, 290);
    EXPECT_EQ(c->height, 50);

    ASSERT_NO_FATAL_FAILURE(click_id("notice_tc"));
    EXPECT_TRUE(test::wait_until([&] { return stored("overlay_pos") == "tc"; }, 20s))
        << test::read_text(settings_file());
    // Centred, the left edge is at 815. The empty check comes first because the notice may be gone
    // for a moment between two readings.
    ASSERT_TRUE(test::wait_until([&] { return (c = card()) && c->x == (1920 - 290) / 2; }, 10s))
        << "the notice did not move to the top centre";
    EXPECT_EQ(c->y, 18);
}

}  // namespace
}  // namespace reelvane
