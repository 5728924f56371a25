// The sealed token with a real Secret Service: a private session bus with an
// unlocked GNOME keyring, the program's settings code in a child process.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/harness.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

class KeyringSession : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = test::TestSession::start({.x = false, .pulse = false, .keyring = true});
        ASSERT_TRUE(s.has_value()) << s.error();
        session = std::move(*s);
        file = session->settings_file();
    }

    std::string tool(std::vector<std::string> args) {
        args.insert(args.begin(), test::tool_path("settings_tool").string());
        auto r = session->run(args, 60s);
        EXPECT_TRUE(r.has_value()) << r.error();
        if (!r) return {};
        EXPECT_EQ(r->exit_code, 0) << r->out << r->err;
        return r->out;
    }
    json file_json() const { return json::parse(test::read_text(file)); }

    std::unique_ptr<test::TestSession> session;
    fs::path file;
};

TEST_F(KeyringSession, PlainTokenMovesIntoTheKeyringAndSurvivesALockedKeyring) {
    test::write_text(file, R"({"fps":1000,"token":"abc"})");
    EXPECT_EQ(tool({"load"}), "token=abc\nfps=240\nsealed=\n");

    const json stored = file_json();
    EXPECT_FALSE(stored.contains("token"));
    ASSERT_TRUE(stored.contains("token_dpapi"));
    const std::string sealed = stored["token_dpapi"];
    // The key went to the keyring, not into a file.
    EXPECT_FALSE(fs::exists(session->data_dir() / "token.key"));
    auto key = session->run({"secret-tool", "lookup", "purpose", "token-key"}, 30s);
    ASSERT_TRUE(key.has_value()) << key.error();
    EXPECT_EQ(key->out.size(), 64u) << key->out << key->err;

    EXPECT_EQ(tool({"load"}), "token=abc\nfps=240\nsealed=\n");

    // Locked: nothing prompts, the token is not readable, and a save keeps it.
    ASSERT_TRUE(session->lock_keyring());
    EXPECT_EQ(tool({"save-fps", "30"}), "ok\n");
    EXPECT_EQ(file_json()["fps"], 30);
    EXPECT_EQ(file_json()["token_dpapi"], sealed);
    EXPECT_EQ(tool({"load"}), "token=\nfps=30\nsealed=" + sealed + "\n");
}

}  // namespace
}  // namespace reelvane
