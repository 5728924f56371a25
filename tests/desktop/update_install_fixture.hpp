#pragma once
// A driver process runs install_update_thread against a loopback HTTPS
// update server whose files are signed by the fixture key of the test build.

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/harness.hpp"
#include "support/loopback_ca.hpp"
#include "support/minisign_keys.hpp"
#include "support/processes.hpp"

namespace reelvane::test {

inline std::vector<std::string> lines_of(const std::filesystem::path& file) {
    std::vector<std::string> out;
    std::istringstream in(read_text(file));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class UpdateInstallDriver : public LoopbackTls {
protected:
    using json = nlohmann::json;

    void start_session(SessionOptions options) {
        auto session = TestSession::start(options);
        ASSERT_TRUE(session) << session.error();
        session_ = std::move(*session);
        out_ = session_->root() / "driver";
        std::filesystem::create_directories(out_);
    }
    // Whatever the driver's children started: installers, splash copies and
    // installed programs all have their program files in the session.
    void TearDown() override {
        if (session_) kill_processes_below(session_->root());
    }

    // Serves payload at /dl/setup, signed by the fixture key, and a manifest
    // naming it ("{self}" is the server's own address).
    std::unique_ptr<LoopbackServer> serve_update(const std::filesystem::path& payload, const std::string& version,
                                                 const json& download_extra = json::object()) {
        auto sig = MinisignKeyPair::fixture().sign(payload);
        EXPECT_TRUE(sig) << sig.error();
        signature_ = base64_standard(sig.value_or(""));
        json download = {{"body_file", payload.string()}};
        download.update(download_extra);
        const json manifest = {
            {"version", version},
            {"platforms", {{"linux-x86_64", {{"url", "{self}/dl/setup"}, {"signature", signature_}}}}}};
        return serve({{"/dl/setup", json::array({download})},
                      {"/update/latest.json", json::array({{{"body", manifest.dump()}}})}});
    }

    struct DriverRun {
        int exit_code = -1;
        pid_t pid = 0;
    };
    DriverRun run_driver(const LoopbackServer& server, std::map<std::string, std::string> extra = {}) {
        extra["TW_TEST_UPDATE_URL"] = server.url("/update/latest.json");
        extra["TW_TEST_CA_BUNDLE"] = ca_->ca_cert.string();
        extra["DRIVER_OUT"] = out_.string();
        auto child = session_->spawn({tool_path("update_install_driver").string()}, extra);
        EXPECT_TRUE(child) << child.error();
        if (!child) return {};
        DriverRun run;
        run.pid = child->pid();
        run.exit_code = child->wait_for(std::chrono::seconds(60)).value_or(-1);
        return run;
    }

    std::filesystem::path update_folder() const { return session_->cache_home() / "Reelvane/update"; }

    std::unique_ptr<TestSession> session_;
    std::filesystem::path out_;
    std::string signature_;
};

}  // namespace reelvane::test
