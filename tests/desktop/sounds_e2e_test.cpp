// The save sound reaches the sound server: recorded from the monitor of the
// session's default sink and measured with sox.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "desktop/sounds.hpp"
#include "support/harness.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

double max_amplitude(const std::string& sox_stat) {
    const std::string label = "Maximum amplitude:";
    const auto at = sox_stat.find(label);
    if (at == std::string::npos) return -1;
    return std::stod(sox_stat.substr(at + label.size()));
}

TEST(SoundsE2e, SaveSoundIsHeardOnTheDefaultSink) {
    ASSERT_TRUE(test::require_program("parec"));
    ASSERT_TRUE(test::require_program("sox"));
    auto session = test::TestSession::start({.x = false, .pulse = true});
    ASSERT_TRUE(session.has_value()) << session.error();
    auto& s = **session;
    s.apply_to_this_process();

    const fs::path raw = s.root() / "monitor.raw";
    platform::SpawnOptions parec;
    parec.argv = {"parec", "-d", "game.monitor", "--format=s16le", "--rate=44100", "--channels=1", "--raw"};
    parec.env = s.child_env();
    parec.out = platform::Stdio::file;
    parec.output_file = raw;
    parec.err = platform::Stdio::null;
    auto recorder = platform::spawn_process(parec);
    ASSERT_TRUE(recorder.has_value()) << recorder.error();
    // The recording runs once it has written its first silent bytes.
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(raw) && fs::file_size(raw) > 8820; }, 15s));

    Settings settings = settings_default();  // "pling" at 70 %
    play_save_sound(settings);
    const auto before = fs::file_size(raw);
    // 0.21 s of sound plus the server's latency, in recorded bytes.
    ASSERT_TRUE(test::wait_until([&] { return fs::file_size(raw) > before + 2 * 44100; }, 15s));
    recorder->signal(SIGINT);
    recorder->wait_for(5s);

    auto stat = s.run({"sox", "-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "1", raw.string(), "-n", "stat"}, 30s);
    ASSERT_TRUE(stat.has_value()) << stat.error();
    const double amplitude = max_amplitude(stat->err);
    // Synthesised at 0.22 of full scale; silence stays at 0.
    EXPECT_GT(amplitude, 0.1) << stat->err;
    EXPECT_LT(amplitude, 0.3) << stat->err;
}

}  // namespace
}  // namespace reelvane
