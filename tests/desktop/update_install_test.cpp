// The installation thread end to end: a driver process runs it against a
// loopback HTTPS update server with update files signed by the fixture key
// of the test build.

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "update_install_fixture.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::lines_of;

class UpdateInstall : public test::UpdateInstallDriver {
protected:
    void SetUp() override {
        start_session({.x = false, .pulse = false});
        stub_ = session_->root() / "stub-installer";
        test::write_text(stub_, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$DRIVER_OUT/installer.txt\"\n");
    }

    std::vector<fs::path> installers() const {
        std::vector<fs::path> out;
        if (!fs::exists(update_folder())) return out;
        for (const auto& e : fs::directory_iterator(update_folder()))
            if (e.path().filename().string().ends_with("-setup")) out.push_back(e.path());
        return out;
    }

    fs::path stub_;
};

TEST_F(UpdateInstall, SignedInstallerStartsInUpdateModeWithTheSplashBesideIt) {
    auto server = serve_update(stub_, "1.0 beta/2");
    ASSERT_TRUE(server);
    const auto run = run_driver(*server);
    EXPECT_EQ(run.exit_code, 0) << test::read_text(out_ / "failed.txt");
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(out_ / "installer.txt") && fs::exists(out_ / "splash.txt"); }, 10s));

    const auto installer = update_folder() / "Reelvane-1.0_beta_2-setup";
    EXPECT_EQ(lines_of(out_ / "installer.txt"), (std::vector<std::string>{installer.string(), "/S", "/UPDATE"}));
    EXPECT_EQ(test::read_text(installer), test::read_text(stub_));
    struct stat st {};
    ASSERT_EQ(::stat(update_folder().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const auto splash = lines_of(out_ / "splash.txt");
    ASSERT_EQ(splash.size(), 5u);
    EXPECT_EQ(splash[0], (update_folder() / fmt::format("Reelvane-Update-{}", run.pid)).string());
    EXPECT_EQ(splash[1], "--update-splash");
    EXPECT_EQ(splash[2], std::to_string(run.pid));
    EXPECT_EQ(splash[3], "1.0 beta/2");

    EXPECT_EQ(lines_of(out_ / "calls.txt"), (std::vector<std::string>{"stop_recorder installing=1", "tray_remove_icon"}));
    EXPECT_NE(test::read_text(session_->data_dir() / "recorder.log").find("Update auf 1.0 beta/2 wird installiert"),
              std::string::npos);
}

TEST_F(UpdateInstall, TruncatedDownloadIsRefusedAndNothingIsWritten) {
    // Without a stated length the cut is not seen by the transport.
    auto server = serve_update(stub_, "0.6.17", {{"framing", "close"}, {"truncate", 20}});
    ASSERT_TRUE(server);
    const auto run = run_driver(*server);
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(lines_of(out_ / "failed.txt"),
              (std::vector<std::string>{"Die Update-Datei ist nicht korrekt signiert – wird nicht installiert.", "installing=0"}));
    EXPECT_EQ(lines_of(out_ / "calls.txt"), (std::vector<std::string>{"stop_recorder installing=1"}));
    EXPECT_TRUE(installers().empty());
    EXPECT_FALSE(fs::exists(out_ / "installer.txt"));
}

TEST_F(UpdateInstall, NothingNewerMeansNoInstallation) {
    auto server = serve_update(stub_, "0.6.16");
    ASSERT_TRUE(server);
    EXPECT_EQ(run_driver(*server).exit_code, 3);
    EXPECT_EQ(lines_of(out_ / "failed.txt"), (std::vector<std::string>{"Kein Update verfügbar.", "installing=0"}));
    EXPECT_FALSE(fs::exists(out_ / "calls.txt"));
    EXPECT_TRUE(server->requests("/dl/setup").empty());
}

TEST_F(UpdateInstall, InstallerThatCannotStartTakesTheSplashWithIt) {
    // Signed, but no program: the start fails.
    const auto payload = session_->root() / "not-a-program";
    test::write_text(payload, std::string(4096, '\x01'));
    auto server = serve_update(payload, "0.6.17");
    ASSERT_TRUE(server);
    // The pending update is used as it is; the manifest is not asked again.
    test::write_text(out_ / "sig.txt", signature_);
    const auto run = run_driver(*server, {{"DRIVER_PENDING_VERSION", "0.6.17"},
                                          {"DRIVER_PENDING_URL", server->url("/dl/setup")},
                                          {"DRIVER_PENDING_SIGFILE", (out_ / "sig.txt").string()},
                                          {"DRIVER_SPLASH_HOLD", "20"}});
    EXPECT_EQ(run.exit_code, 3);
    const auto failed = lines_of(out_ / "failed.txt");
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_TRUE(failed[0].starts_with("Installer startet nicht: ")) << failed[0];
    EXPECT_EQ(failed[1], "installing=0");
    EXPECT_TRUE(server->requests("/update/latest.json").empty());

    // The splash copy was made, and no process of it outlives the driver
    // (it would wait 20 s).
    EXPECT_TRUE(fs::exists(update_folder() / fmt::format("Reelvane-Update-{}", run.pid)));
    EXPECT_TRUE(test::wait_until([&] { return test::processes_below(update_folder()).empty(); }, 10s));
}

}  // namespace
}  // namespace reelvane
