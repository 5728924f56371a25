// An update installation with the program's own calls, run in this process
// up to a download that cannot reach its server: the running recording is
// stopped while no new one may start, and after the failure recording is
// allowed again.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "app/update_calls.hpp"
#include "app/update_workers.hpp"
#include "app_fakes.hpp"
#include "support/http_server.hpp"

namespace reelvane {
namespace {

// Notes whether the installation had barred new recordings when it stopped this one.
class RecordingStoppedByTheUpdate : public test::FakeRecording {
public:
    void stop() override {
        FakeRecording::stop();
        installing_at_stop = app_state().installing_update.load();
    }
    std::atomic<bool> installing_at_stop{false};
};

TEST(ProgramUpdateInstallCalls, FailedInstallStopsTheRecordingUnderTheFlagAndLiftsIt) {
    test::TempDir home{"reelvane-update-calls"};
    test::AppStateReset reset{home.path()};
    auto recording = std::make_shared<RecordingStoppedByTheUpdate>();
    app_state().recorder.replace(std::make_shared<RunningRecorder>(RunningRecorder{.handle = recording}));
    app_state().pending_update.replace(UpdateInfo{
        "0.6.17", "0.6.16", "", fmt::format("https://127.0.0.1:{}/setup", test::closed_port()), "sig"});

    std::vector<std::string> replies;
    install_update_thread([&](std::string text) { replies.push_back(std::move(text)); }, nullptr,
                          program_update_install_calls());

    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0].starts_with("Download fehlgeschlagen: ")) << replies[0];
    EXPECT_EQ(recording->stops, 1);
    EXPECT_TRUE(recording->installing_at_stop);
    EXPECT_FALSE(app_state().recorder.copy()) << "the stopped recording is still in the app state";
    EXPECT_FALSE(app_state().installing_update) << "a failed installation keeps recordings barred";
}

}  // namespace
}  // namespace reelvane
