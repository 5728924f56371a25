// The installation thread end to end: a driver process runs it against a
// loopback HTTPS update server with update files signed by the fixture key
// of the test build.

#include <sys/stat.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/harness.hpp"
#include "support/loopback_ca.hpp"
#include "support/minisign_keys.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> out;
    std::istringstream in(test::read_text(file));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Processes whose program file lies in folder.
std::vector<pid_t> processes_below(const fs::path& folder) {
    std::vector<pid_t> out;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const auto name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        const auto exe = fs::read_symlink(e.path() / "exe", ec);
        if (!ec && exe.parent_path() == folder) out.push_back(std::stoi(name));
    }
    return out;
}

class UpdateInstall : public test::LoopbackTls {
protected:
    void SetUp() override {
        auto session = test::TestSession::start({.x = false, .pulse = false});
        ASSERT_TRUE(session) << session.error();
        session_ = std::move(*session);
        out_ = session_->root() / "driver";
        fs::create_directories(out_);
        stub_ = session_->root() / "stub-installer";
        test::write_text(stub_, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$DRIVER_OUT/installer.txt\"\n");
    }

    // Serves payload at /dl/setup, signed by the fixture key, and a manifest
    // naming it ("{self}" is the server's own address).
    std::unique_ptr<test::LoopbackServer> serve_update(const fs::path& payload, const std::string& version,
                                                       const json& download_extra = json::object()) {
        auto sig = test::MinisignKeyPair::fixture().sign(payload);
        EXPECT_TRUE(sig) << sig.error();
        signature_ = test::base64_standard(sig.value_or(""));
        json download = {{"body_file", payload.string()}};
        download.update(download_extra);
        return serve({{"/dl/setup", json::array({download})},
                      {"/update/latest.json",
                       json::array({{{"body", json{{"version", version},
                                                    {"platforms",
                                                     {{"linux-x86_64", {{"url", "{self}/dl/setup"}, {"signature", signature_}}}}}}
                                                  .dump()}}})}});
    }

    struct DriverRun {
        int exit_code = -1;
        pid_t pid = 0;
    };
    DriverRun run_driver(const test::LoopbackServer& server, std::map<std::string, std::string> extra = {}) {
        extra["TW_TEST_UPDATE_URL"] = server.url("/update/latest.json");
        extra["TW_TEST_CA_BUNDLE"] = ca_->ca_cert.string();
        extra["DRIVER_OUT"] = out_.string();
        auto child = session_->spawn({test::tool_path("update_install_driver").string()}, extra);
        EXPECT_TRUE(child) << child.error();
        if (!child) return {};
        DriverRun run;
        run.pid = child->pid();
        run.exit_code = child->wait_for(60s).value_or(-1);
        return run;
    }
    fs::path update_folder() const { return session_->cache_home() / "Reelvane/update"; }
    std::vector<fs::path> installers() const {
        std::vector<fs::path> out;
        if (!fs::exists(update_folder())) return out;
        for (const auto& e : fs::directory_iterator(update_folder()))
            if (e.path().filename().string().ends_with("-setup")) out.push_back(e.path());
        return out;
    }

    std::unique_ptr<test::TestSession> session_;
    fs::path out_;
    fs::path stub_;
    std::string signature_;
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
    EXPECT_TRUE(test::wait_until([&] { return processes_below(update_folder()).empty(); }, 10s));
}

}  // namespace
}  // namespace reelvane
