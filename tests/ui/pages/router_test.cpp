// The page router's width rule and dispatch, the shared-links page's
// account card, quota bar, avatar and meta line, its buttons, and the rule
// that only http(s) links from the server are opened.

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/scoped_env.hpp"
#include "support/ui_app_harness.hpp"
#include "ui/pages/router.hpp"
#include "ui/state/ui_app.hpp"

namespace reelvane::ui {
namespace {

// Checks the helpers behind the shared-links page by calling them directly, then drives the page
// itself through the UI harness. The SharedPage tests put a clip list or an error into the app,
// draw a frame and click at pixel positions worked out from the layout. What those clicks set off
// is read back from the log h.started, the clipboard, the toast or the current page. The width
// rule takes 68 off the content width, so 1040 gives 972, while 70 would leave 2 and is raised to
// 10.
TEST(PageWidth, ContentLessMarginsNeverBelow10) {
    EXPECT_EQ(page_width(1040), 972);
    EXPECT_EQ(page_width(78), 10);
    EXPECT_EQ(page_width(70), 10);
    EXPECT_EQ(page_width(0), 10);
}

TEST(AccountCard, TextsAndQuotaBar) {
    const auto none = account_card(std::nullopt);
    EXPECT_EQ(none.large, "Nicht verbunden");
    EXPECT_EQ(none.small, "Server in den Einstellungen eintragen");
    EXPECT_EQ(none.used_ratio, 0);

    // Sizes count in steps of 1024 and use a decimal comma: 5 shifted left by 30 bits prints as
    // 5,00 GB.
    const auto half = account_card(Account{"mira", 5ull << 30, 10ull << 30});
    EXPECT_EQ(half.large, "5,00 GB");
    EXPECT_EQ(half.small, "von 10,00 GB belegt · 5,00 GB frei");
    EXPECT_DOUBLE_EQ(half.used_ratio, 0.5);

    const auto over = account_card(Account{"mira", 3ull << 20, 1ull << 20});
    EXPECT_EQ(over.small, "von 1 MB belegt · 0 KB frei") << "free space never below 0";
    EXPECT_DOUBLE_EQ(over.used_ratio, 1.0);

    const auto zero_quota = account_card(Account{"mira", 7, 0});
    EXPECT_DOUBLE_EQ(zero_quota.used_ratio, 1.0) << "u = used / 1, capped at 1";
    EXPECT_TRUE(quota_alert(zero_quota.used_ratio));
    EXPECT_EQ(account_card(Account{"mira", 0, 0}).used_ratio, 0) << "nothing used leaves the bar empty";

    // A used ratio of 0 draws no fill at all, while 0.0001 is raised to 0.01 so that a little use
    // stays visible. The alert starts at exactly 0.9, and 0.8999 is still below it.
    const struct {
        double u;
        std::optional<double> fill;
        bool alert;
    } bars[] = {{0, std::nullopt, false}, {0.0001, 0.01, false}, {0.5, 0.5, false}, {0.9, 0.9, true}, {0.8999, 0.8999, false},
                {1, 1, true}};
    for (const auto& b : bars) {
        SCOPED_TRACE(b.u);
        EXPECT_EQ(quota_fill(b.u), b.fill);
        EXPECT_EQ(quota_alert(b.u), b.alert);
    }
}

TEST(AccountCard, AvatarLetter) {
    EXPECT_EQ(avatar_letter(""), "?");
    EXPECT_EQ(avatar_letter("mira"), "M");
    EXPECT_EQ(avatar_letter("ömer"), "Ö") << "Unicode upper case";
    // One letter can become two in upper case, so the result is a string and not a single
    // character.
    EXPECT_EQ(avatar_letter("ßtefan"), "SS");
}

TEST(RemoteClipRow, MetaLine) {
    test::ScopedEnv env;
    env.set("TZ", "UTC");
    // localtime_r need not read TZ again by itself, so tzset has to follow the change or the
    // expected 22:13 would depend on the machine's zone.
    tzset();
    RemoteClip clip{"r1", "Sprung", "", 3ull << 20, 1700000000, "https://s/r1"};
    // With an empty game name the middle part falls back to "Video".
    EXPECT_EQ(remote_meta_line(clip), "14.11.2023, 22:13 · Video · 3 MB");
    clip.game = "Robrun";
    EXPECT_EQ(remote_meta_line(clip), "14.11.2023, 22:13 · Robrun · 3 MB");
    // Converted straight to a signed 64-bit time this value would become -1 and print a date in
    // 1969, so the empty date also shows that the range is respected.
    clip.created = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(remote_meta_line(clip), " · Robrun · 3 MB") << "a time localtime_r cannot take leaves the date empty";
}

TEST(ServerLinks, OnlyHttpAndHttpsReachTheOpener) {
    // The scheme is compared without regard to case and as a whole word: HTTPS passes, httpx does
    // not. Paths, option-like text and an empty string have no scheme and are refused.
    const struct {
        std::string url;
        bool opened;
    } cases[] = {{"https://s.example/v/1", true}, {"http://127.0.0.1:8080/v/1", true}, {"HTTPS://S/v", true},
                 {"file:///etc/passwd", false},    {"/etc/passwd", false},            {"javascript:alert(1)", false},
                 {"--help", false},                {"", false},                       {"httpx://s", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        std::vector<std::string> opened;
        EXPECT_EQ(open_server_link(c.url, [&](std::string_view u) { opened.emplace_back(u); }), c.opened);
        // The return value and the number of calls are checked separately, so a refused link must
        // both report false and leave the opener uncalled.
        EXPECT_EQ(opened.size(), c.opened ? 1u : 0u);
    }
}

TEST(CloudStatusLine, ThreeStates) {
    // An account wins over an error text: "alt" is passed along here and must not show up. The
    // error counts only without an account, and an empty one means not connected.
    const auto connected = cloud_status(Account{"mira", 1, 2}, "alt");
    EXPECT_EQ(connected.text, "Verbunden als mira");
    EXPECT_EQ(connected.dot, palette::kLevelGreen);
    const auto failed = cloud_status(std::nullopt, "Server antwortet mit 401");
    EXPECT_EQ(failed.text, "Server antwortet mit 401");
    EXPECT_EQ(failed.dot, palette::kAlert);
    EXPECT_EQ(failed.text_color, palette::kDangerText);
    const auto none = cloud_status(std::nullopt, "");
    EXPECT_EQ(none.text, "Nicht verbunden");
    EXPECT_EQ(none.dot, palette::kTextMuted);
}

// The shared-links page inside the whole frame.
class SharedPage : public ::testing::Test {
protected:
    void SetUp() override {
        h.services.remote_delete = [this](ThreadGroup&, Sender<UiMsg>, std::string id) { h.started.push_back("delete " + id); };
        h.services.shell_open = [this](std::string_view url) { h.started.push_back("open " + std::string(url)); };
        app = &h.start();
        app->navigate(Page::Shared);
        h.frame();
        // Drops whatever the start and the first frame logged, so that each test sees only the
        // calls its own clicks cause.
        h.started.clear();
    }
    void click(ImVec2 at) { h.click(at); }
    test::UiAppHarness h;
    UiApp* app = nullptr;
};

// Content starts at (240 + 34, 46 + 30); the heading is about 40 high, the
// account card 110 after 22 points, the rows 18 below it.
TEST_F(SharedPage, RowButtonsCopyDeleteAndOpen) {
    app->remote_clips = std::vector<RemoteClip>{{"r1", "Sprung", "", 1, 1700000000, "file:///etc/passwd"},
                                               {"r2", "Lauf", "Robrun", 2, 1700000000, "https://s/r2"}};
    h.frame();
    const float right = 1280 - 34;
    // This comes to 265.5. A row is 84 high with a gap of 4, so the first row's middle is at 307.5
    // and the second's at 395.5.
    const float row_top = 76 + 39.5f + 22 + 110 + 18;
    const float mid = row_top + 42;
    const float row_step = 84 + 4;
    // The buttons are reached from the right edge at 1246: 12 of padding, then 30-wide buttons 6
    // apart. Delete is hit at x 1219, open at 1183 and copy at 1142.
    click({right - 12 - 15, mid});
    EXPECT_EQ(h.started, std::vector<std::string>{"delete r1"}) << "at once, without a question";

    h.started.clear();
    click({right - 12 - 30 - 6 - 15, mid});
    EXPECT_TRUE(h.started.empty()) << "a file link is not opened";
    click({right - 12 - 30 - 6 - 15, mid + row_step});
    EXPECT_EQ(h.started, std::vector<std::string>{"open https://s/r2"});

    click({right - 12 - 30 - 6 - 30 - 6 - 20, mid});
    // Copying is not bound by the http(s) rule: the same file link that was not opened lands in
    // the clipboard unchanged.
    EXPECT_EQ(h.shell.clipboard, "file:///etc/passwd");
    ASSERT_TRUE(app->toast);
    EXPECT_EQ(app->toast->title, "Link kopiert");
    EXPECT_EQ(app->toast->icon, "copy");
}

TEST_F(SharedPage, FailedListLeadsToTheCloudSettings) {
    app->remote_clips = Result<std::vector<RemoteClip>>(std::unexpected(std::string("Server antwortet mit 500")));
    h.frame();
    const float card_top = 76 + 39.5f + 22 + 110 + 18;
    // The horizontal middle of the content: 274 plus half of 972 is 760.
    click({240 + 34 + (1280 - 240 - 68) / 2.0f, card_top + 75 + 30});
    EXPECT_EQ(app->page, Page::Settings);
    EXPECT_EQ(app->settings_section, SettingsSection::Cloud);
}

TEST_F(SharedPage, RefreshStartsListAndQuietAccount) {
    h.frame();
    // "Aktualisieren" is the second action from the right of the heading.
    bool found = false;
    // The button's width depends on its text, so the test probes leftwards from x 1096 in steps of
    // 20 and stops at the first click that starts something. Beginning 150 left of the edge is
    // meant to pass over the rightmost action.
    for (float x = 1280 - 34 - 150; x > 700 && !found; x -= 20) {
        click({x, 76 + 20});
        found = !h.started.empty();
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(h.started, (std::vector<std::string>{"remote list", "account quiet"}));
}

}  // namespace
}  // namespace reelvane::ui
