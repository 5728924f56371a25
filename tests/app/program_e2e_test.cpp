// The program itself under the test session: one instance, a second start
// that hands over to it, and the end on SIGTERM and SIGINT.

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <sstream>

#include "support/harness.hpp"
#include "support/recording_run.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::log_texts;

std::size_t count_of(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), text));
}

// The flags of the descriptor through which pid holds path open; none when it holds none.
std::optional<unsigned long> open_flags(pid_t pid, const fs::path& path) {
    const fs::path fds = fs::path("/proc") / std::to_string(pid) / "fd";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fds, ec)) {
        std::error_code link_ec;
        if (fs::read_symlink(entry.path(), link_ec) != path) continue;
        std::ifstream info(fs::path("/proc") / std::to_string(pid) / "fdinfo" / entry.path().filename());
        for (std::string line; std::getline(info, line);)
            if (line.starts_with("flags:")) return std::stoul(line.substr(6), nullptr, 8);
    }
    return std::nullopt;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = test::TestSession::start({.x = true, .pulse = true});
        ASSERT_TRUE(started) << started.error();
        session = std::move(*started);
        // Settings for a quiet start: no recording wanted, no window at start.
        test::write_text(session->settings_file(),
                         R"({"buffer_on": false, "start_minimized": true})");
    }

    fs::path log() const { return session->data_dir() / "recorder.log"; }
    bool log_has(const std::string& text) const { return count_of(log_texts(log()), text) > 0; }

    std::expected<platform::ChildProcess, std::string> start(std::vector<std::string> extra = {}) {
        std::vector<std::string> argv{REELVANE_EXE};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return session->spawn(argv);
    }

    std::unique_ptr<test::TestSession> session;
};

TEST_F(ProgramTest, SecondStartShowsTheFirstAndEnds) {
    auto first = start({"--autostart"});
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(test::wait_until([&] { return log_has("Reelvane 0.6.16 gestartet"); }, 20s));
    const fs::path lock = session->data_dir() / "Tarnwick-Einzelinstanz.lock";
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(session->data_dir() / "Tarnwick-FensterZeigen.sock"); }, 10s));

    // The lock is held through a close-on-exec descriptor: no child keeps it.
    const auto flags = open_flags(first->pid(), lock);
    ASSERT_TRUE(flags) << "the first instance holds the lock file open";
    EXPECT_NE(*flags & 02000000ul, 0ul) << "O_CLOEXEC";

    auto second = start();
    ASSERT_TRUE(second) << second.error();
    const auto code = second->wait_for(15s);
    ASSERT_TRUE(code) << "the second start must end by itself";
    EXPECT_EQ(*code, 0);
    EXPECT_TRUE(log_has("Zweiter Start: Fenster wird gezeigt"));
    EXPECT_EQ(count_of(log_texts(log()), "Reelvane 0.6.16 gestartet"), 1u) << "the second start logs nothing";
    EXPECT_TRUE(first->running());

    // A diagnostic mode runs beside the instance: it takes no lock and starts nothing.
    const fs::path report = session->root() / "sig.txt";
    auto mode = session->run({REELVANE_EXE, "--verify-sig", "fehlt.bin", "fehlt.minisig", report.string()}, 30s);
    ASSERT_TRUE(mode) << mode.error();
    EXPECT_EQ(mode->exit_code, 0);
    EXPECT_TRUE(test::read_text(report).starts_with("Err(")) << test::read_text(report);
    EXPECT_EQ(count_of(log_texts(log()), "Reelvane 0.6.16 gestartet"), 1u);

    first->signal(SIGTERM);
    const auto end = first->wait_for(10s);
    ASSERT_TRUE(end) << "SIGTERM ends the program";
    EXPECT_EQ(*end, 0);
    const auto lines = log_texts(log());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Reelvane beendet");
    EXPECT_EQ(count_of(lines, "Reelvane beendet"), 1u);

    // With the first one gone, a new start runs as the one instance.
    auto third = start({"--autostart"});
    ASSERT_TRUE(third);
    ASSERT_TRUE(test::wait_until([&] { return count_of(log_texts(log()), "Reelvane 0.6.16 gestartet") == 2; }, 20s));
    third->signal(SIGINT);
    const auto third_end = third->wait_for(10s);
    ASSERT_TRUE(third_end) << "SIGINT ends the program too";
    EXPECT_EQ(*third_end, 0);
    EXPECT_EQ(log_texts(log()).back(), "Reelvane beendet");
}

// Started where XDG_RUNTIME_DIR is unset (a login shell over ssh, cron, su)
// the program works on the same folders: the one-instance guard must hold
// there too, whichever of the two starts had the variable.
TEST_F(ProgramTest, WithoutARuntimeFolderASecondStartStillEnds) {
    const std::map<std::string, std::string> unset{{"XDG_RUNTIME_DIR", ""}};
    const struct {
        const char* name;
        std::map<std::string, std::string> first, second;
    } cases[] = {
        {"neither has it", unset, unset},
        {"only the first has it", {}, unset},
        {"only the second has it", unset, {}},
    };
    std::size_t runs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv{REELVANE_EXE, "--autostart"};
        auto first = session->spawn(argv, c.first);
        ASSERT_TRUE(first) << first.error();
        ++runs;
        ASSERT_TRUE(test::wait_until([&] { return count_of(log_texts(log()), "Reelvane 0.6.16 gestartet") == runs; }, 30s));
        const std::size_t shown = count_of(log_texts(log()), "Zweiter Start: Fenster wird gezeigt");

        auto second = session->spawn({REELVANE_EXE}, c.second);
        ASSERT_TRUE(second) << second.error();
        const auto code = second->wait_for(30s);
        ASSERT_TRUE(code) << "the second start must end by itself\n" << test::dump(log_texts(log()));
        EXPECT_EQ(*code, 0);
        EXPECT_EQ(count_of(log_texts(log()), "Reelvane 0.6.16 gestartet"), runs) << "the second copy ran";
        EXPECT_TRUE(test::wait_until(
            [&] { return count_of(log_texts(log()), "Zweiter Start: Fenster wird gezeigt") == shown + 1; }, 10s))
            << "the first copy was asked to show its window\n" << test::dump(log_texts(log()));
        first->signal(SIGTERM);
        ASSERT_EQ(first->wait_for(10s), 0) << test::dump(log_texts(log()));
    }
}

TEST_F(ProgramTest, ASwitchThatOnlyLooksLikeOneStartsNormally) {
    auto program = start({"--REC-TEST", "--bench=1"});
    ASSERT_TRUE(program) << program.error();
    EXPECT_TRUE(test::wait_until([&] { return log_has("Reelvane 0.6.16 gestartet"); }, 20s));
    program->signal(SIGTERM);
    EXPECT_EQ(program->wait_for(10s), 0);
}

}  // namespace
}  // namespace reelvane
