// The cloud workers as the window starts them: the connection comes from
// the settings file, the reply from the loopback server (plain http is
// allowed to this machine).

#include <gtest/gtest.h>

#include "core/settings_file.hpp"
#include "desktop/cloud.hpp"
#include "desktop/cloud_upload.hpp"
#include "support/http_server.hpp"
#include "support/private_home.hpp"
#include "support/temp_dir.hpp"

namespace reelvane {
namespace {

using nlohmann::json;

// Each test starts with its own home directory and its own server. The four routes answer with
// success, so an error text in a test comes from the worker's side and not from the script.
class CloudWorkers : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before any save(), which would otherwise write to the settings of the user
        // running the tests.
        test::use_private_home(home_.path());
        auto s = test::LoopbackServer::start(
            {{"/api/clips", json::array({{{"body", R"([{"id":"a","title":"t","game":"g","size":1,"created":2,"url":"u"}])"}}})},
             {"/api/me", json::array({{{"body", R"({"name":"mira","used":1,"quota":2})"}}})},
             {"/api/clips/x%2Fy", json::array({{{"status", 204}}})},
             {"/api/clips/chunk", json::array({{{"body", R"({"id":"c","url":"https://s/c","used":3,"quota":4})"}}})}});
        ASSERT_TRUE(s) << s.error();
        server_ = std::move(*s);
    }
    // Writes the settings file, the only way a test hands a url and token to the workers, as they
    // take neither as an argument.
    void save(const std::string& url, const std::string& token) {
        Settings s;
        s.server_url = url;
        s.token = token;
        ASSERT_TRUE(save_settings(s, SettingsChange::deliberate));
    }

    test::TempDir home_{"reelvane-home"};
    std::unique_ptr<test::LoopbackServer> server_;
};

// The test counts on each call returning only after its callback has run, so the callbacks can
// write to a local vector without a lock and the order of replies is fixed.
TEST_F(CloudWorkers, EachWorkerSendsOneRequestAndOneReply) {
    save(server_->url(""), "tok");
    std::vector<std::string> replies;
    cloud_list_thread([&](Result<std::vector<RemoteClip>> r) { replies.push_back(r ? r->at(0).id : r.error()); });
    cloud_account_thread(
        [&](Result<Account> r, bool quiet) { replies.push_back((r ? r->name : r.error()) + (quiet ? " quiet" : "")); }, true);
    cloud_delete_thread([&](Status r) { replies.push_back(r ? "deleted" : r.error()); }, "x/y");
    const auto clip = home_.path() / "clip.mp4";
    test::write_text(clip, std::string(1000, 'c'));
    auto progress = std::make_shared<TransferProgress>();
    cloud_upload_thread([&](Result<UploadResult> r) { replies.push_back(r ? r->url : r.error()); }, clip, "t", "g", progress);

    EXPECT_EQ(replies, (std::vector<std::string>{"a", "mira quiet", "deleted", "https://s/c"}));
    // All 1000 bytes are reported as done, out of a total of 1000.
    EXPECT_EQ(progress->load(), std::make_pair(std::uint64_t{1000}, std::uint64_t{1000}));
    EXPECT_EQ(server_->requests().size(), 4u);
    for (const auto& r : server_->requests()) EXPECT_EQ(r.headers.at("authorization"), "Bearer tok");
}

TEST_F(CloudWorkers, WithoutATokenOrOverPlainHttpNothingIsSent) {
    // The first case has a reachable server but no token, the second a token but no address, the
    // third plain http to a host other than this machine.
    const struct {
        std::string url;
        std::string token;
        std::string want;
    } cases[] = {
        {server_->url(""), "", std::string(kNoServerText)},
        {"", "tok", std::string(kNoServerText)},
        {"http://clips.example", "tok", "Die Server-Adresse muss mit https:// beginnen."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " / " + c.token);
        save(c.url, c.token);
        std::string reply;
        cloud_list_thread([&](Result<std::vector<RemoteClip>> r) { reply = r ? "list" : r.error(); });
        EXPECT_EQ(reply, c.want);
        // No file x is written here, yet the connection's error is expected: the settings are
        // checked before the file is opened. The progress pointer may be null on this path.
        cloud_upload_thread([&](Result<UploadResult> r) { reply = r ? "uploaded" : r.error(); }, home_.path() / "x", "t",
                            "g", nullptr);
        EXPECT_EQ(reply, c.want);
    }
    EXPECT_TRUE(server_->requests().empty());
}

}  // namespace
}  // namespace reelvane
