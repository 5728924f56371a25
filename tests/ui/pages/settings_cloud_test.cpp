// The Cloud section of the settings page in a headless toolkit over a fake
// core: what the two fields store, the connect check with its disabled
// button, a refused save, and the masked key field. Controls are found
// through the test map (TW_TEST_UIMAP).

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <map>
#include <tuple>

#include "support/settings_ui_fixture.hpp"
#include "ui/frame_update.hpp"
#include "ui/pages/pages.hpp"
#include "ui/pages/settings_cloud.hpp"
#include "ui/pages/settings_page.hpp"
#include "ui/pages/settings_rows.hpp"

namespace reelvane::ui {
namespace {

TEST(CloudInput, FieldsAreStoredTrimmedAndWithoutTrailingSlashes) {
    const struct {
        const char* server;
        const char* token;
        CloudInput want;
    } cases[] = {
        {"  https://clips.example.org/ ", "abc", {"https://clips.example.org", "abc"}},
        {"https://a.b///", " abc\n", {"https://a.b", "abc"}},
        {"\thttps://a.b/clips/\n", "\t", {"https://a.b/clips", ""}},
        {" / ", "", {"", ""}},
        {"clips.example.org", "a b", {"clips.example.org", "a b"}},  // the core adds the scheme
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        EXPECT_EQ(cloud_input(c.server, c.token), c.want);
    }
}

TEST(CloudInput, ConnectionReplacesAKeyKeptSealed) {
    for (const std::string token : {"", "neu"}) {
        SCOPED_TRACE(token);
        Settings s;
        s.token_sealed = "00ff";  // a stored key the locked keyring could not open
        set_cloud_connection(s, {"https://a.b", token});
        EXPECT_EQ(s.server_url, "https://a.b");
        EXPECT_EQ(s.token, token);
        EXPECT_EQ(s.token_sealed, "");
    }
}

class CloudSection : public test::SettingsUiFixture {
protected:
    void SetUp() override {
        start(ImVec2{1280, 1400});
        app().settings_section = SettingsSection::Cloud;
        h.started.clear();
    }

    // Where and with which atlas corner every vertex of the page lands.
    std::vector<std::tuple<float, float, float, float>> page_vertices() {
        frame();
        frame();  // the second frame of a change is the settled one
        std::vector<std::tuple<float, float, float, float>> out;
        const ImDrawList* list = h.ui.window_draw_list("page");
        if (!list) {
            ADD_FAILURE() << "no page window";
            return out;
        }
        for (const ImDrawVert& v : list->VtxBuffer) out.emplace_back(v.pos.x, v.pos.y, v.uv.x, v.uv.y);
        return out;
    }
};

TEST_F(CloudSection, ConnectStoresTheFieldsAndAsksTheServerOnce) {
    app().settings_page.server_edit = "  https://clips.example.org/ ";
    app().settings_page.token_edit = " abc\n";
    app().settings.token_sealed = "00ff";
    app().cloud_error = "Server antwortet mit 401";
    h.shell.earliest_repaint.reset();
    ASSERT_NO_FATAL_FAILURE(click("Verbinden"));
    EXPECT_EQ(h.shell.earliest_repaint, std::chrono::nanoseconds(0)) << "the new label is drawn at once";
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(applied[0].server_url, "https://clips.example.org");
    EXPECT_EQ(applied[0].token, "abc");
    EXPECT_EQ(applied[0].token_sealed, "");
    EXPECT_EQ(app().settings.server_url, "https://clips.example.org");
    EXPECT_TRUE(app().connecting);
    EXPECT_EQ(app().cloud_error, "");
    EXPECT_EQ(h.started, std::vector<std::string>{"account"});
    // The buffers keep what was typed.
    EXPECT_EQ(app().settings_page.server_edit, "  https://clips.example.org/ ");
    EXPECT_EQ(app().settings_page.token_edit, " abc\n");

    frame();
    EXPECT_FALSE(map().contains("Verbinden"));
    ASSERT_NO_FATAL_FAILURE(click("Verbinde_…"));
    EXPECT_EQ(applied.size(), 1u) << "a click while connecting stores nothing";
    EXPECT_EQ(h.started, std::vector<std::string>{"account"}) << "and asks nothing";

    // A background refresh that answers first does not end the check.
    (void)app().ui_tx.try_send(AccountReceived{std::unexpected(std::string("Kein Server verbunden")), true});
    h.ui.frame([this] { drain_ui_events(app()); });
    EXPECT_TRUE(app().connecting);
    EXPECT_FALSE(app().account);
    frame();
    EXPECT_TRUE(map().contains("Verbinde_…"));

    (void)app().ui_tx.try_send(AccountReceived{Account{"Mia", 1, 2}, false});
    h.ui.frame([this] { drain_ui_events(app()); });
    EXPECT_FALSE(app().connecting);
    ASSERT_TRUE(app().toast);
    EXPECT_EQ(app().toast->title, "Server verbunden");
    frame();
    EXPECT_TRUE(map().contains("Verbinden"));
}

// Every line of the card starts at its content column, the first row's
// left edge, and the fields end at its right edge.
TEST_F(CloudSection, RowsStayInTheCardsColumn) {
    frame();
    const auto m = map();
    for (const char* id : {"Server-Adresse", "Zugangsschlüssel", "cloud_status", "Server-Adresse#0",
                           "Zugangsschlüssel#0", "Verbinden"})
        ASSERT_TRUE(m.contains(id)) << id;
    const float left = m.at("Server-Adresse").min.x;
    EXPECT_EQ(m.at("Zugangsschlüssel").min.x, left);
    EXPECT_EQ(m.at("cloud_status").min.x, left);
    const float right = m.at("Server-Adresse").max.x;
    EXPECT_EQ(m.at("Server-Adresse#0").max.x, right);
    EXPECT_EQ(m.at("Zugangsschlüssel#0").max.x, right);
    EXPECT_EQ(m.at("Verbinden").max.x, right);
    EXPECT_EQ(m.at("Server-Adresse").width(), kPageWidth - 44);
}

TEST_F(CloudSection, RefusedSaveShowsTheCoreTextAndAsksNothing) {
    reject = true;
    app().settings_page.server_edit = "https://clips.example.org";
    app().settings_page.token_edit = "abc";
    app().cloud_error = "Server antwortet mit 401";
    const Settings before = app().settings;
    ASSERT_NO_FATAL_FAILURE(click("Verbinden"));
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(app().settings, before);
    EXPECT_FALSE(app().connecting);
    EXPECT_TRUE(h.started.empty());
    EXPECT_EQ(app().cloud_error, "Server antwortet mit 401");
    ASSERT_TRUE(app().toast);
    EXPECT_EQ(app().toast->title, "Nicht gespeichert");
    EXPECT_EQ(app().toast->detail, "Datei schreibgeschützt");
    EXPECT_TRUE(app().toast->is_error);
    EXPECT_EQ(app().settings_page.token_edit, "abc");
}

TEST_F(CloudSection, KeyFieldShowsOnlyTheKeysLength) {
    app().settings_page.token_edit = "abcdef12";
    const auto first = page_vertices();
    app().settings_page.token_edit = "zzzzWWWW";
    const auto same_length = page_vertices();
    app().settings_page.token_edit = "abcdef123";
    const auto longer = page_vertices();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, same_length);
    EXPECT_NE(first, longer) << "the comparison sees the field";
    // The address field is not masked.
    app().settings_page.server_edit = "https://a.example";
    const auto a = page_vertices();
    app().settings_page.server_edit = "https://b.example";
    EXPECT_NE(a, page_vertices());
}

}  // namespace
}  // namespace reelvane::ui
