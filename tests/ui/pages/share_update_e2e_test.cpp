// The share panel and the update dialog in the real program on the test
// session's Xvfb (Mesa llvmpipe), driven by xdotool against loopback
// servers: an upload held by the server cannot be closed and ends in the
// link, which the clipboard then holds (xclip); a failing server shows its
// error and "Nochmal versuchen" sends a new upload; an update whose
// signature is not ours ends in "HAT NICHT GEKLAPPT" with the error line,
// and the dialog stays open through clicks while it downloads.

#include <gtest/gtest.h>

#include <signal.h>

#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/clip_files.hpp"
#include "ui/pages/clip_list.hpp"
#include "ui/pages/clips_page.hpp"
#include "ui/pages/share_panel.hpp"
#include "ui/pages/update_dialog.hpp"
#include "support/harness.hpp"
#include "support/http_server.hpp"
#include "support/loopback_ca.hpp"
#include "support/media_tools.hpp"
#include "support/minisign_keys.hpp"
#include "support/screen_probe.hpp"
#include "support/temp_dir.hpp"
#include "ui/chrome.hpp"
#include "ui/pages/router.hpp"

namespace reelvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using test::pixel;
using test::Rgb;

// All click and pixel positions are computed for this window size and used on the real screen, so
// the program's window has to open at exactly this size.
constexpr float kWindowW = 1280, kWindowH = 800;
const ImVec2 kScreen{kWindowW, kWindowH};

// Plain box background, used to tell that a panel or dialog is open at all. It is far too dark to
// pass is_gradient as well, so one pixel cannot count as both.
bool is_box_fill(const Rgb& c) { return c.near(0x12, 0x12, 0x1e, 4); }
// Wide bounds instead of one colour, because the value changes along a gradient and the probes hit
// it at different places: strong red and blue with little green.
bool is_gradient(const Rgb& c) { return c.r > 150 && c.g < 110 && c.b > 130; }

bool has_colour(const fs::path& png, const ui::Rect& area, int r, int g, int b) {
    return test::area_has_colour(png, area.min.x, area.min.y, area.width(), area.height(), {r, g, b});
}

// The first card's share button of the library page (window points).
ImVec2 first_card_share_button() {
    // The position comes from the page's own layout functions, so it follows when they change.
    // Passing false gives the geometry without the update card, which fits the share tests, where
    // no update is offered.
    const ui::ChromeGeometry g = ui::chrome_geometry(ui::Rect{{0, 0}, {kWindowW, kWindowH}}, false);
    const float left = g.content.min.x + 34;
    const float width = ui::page_width(g.content.width());
    const ui::ClipsBodyRows rows = ui::clips_body_rows(g.content.min.y + 30 + 39.5f + 4, false);
    const ClipGridMetrics m = clip_grid_metrics(width);
    // 15 in from the first card's right edge and 29 below its thumbnail.
    return {left + m.card_width - 15, rows.grid_top + m.thumb_height + 29};
}

// Shared base of both dialogs: it brings up a session with a display and an empty clip folder, but
// not the program. Each derived fixture starts its server first, then writes settings that may
// name the server's address, and only then calls start. The session is declared before screen and
// program, so it is destroyed after them.
class OnScreen : public test::LoopbackTls {
protected:
    void SetUp() override {
        // Checked before anything is started, so a missing tool is reported by name instead of as
        // a picture that never appears.
        const auto tools = test::require_programs({"convert", "import", "xdotool", "xclip", "xwininfo", "tesseract"});
        ASSERT_TRUE(tools) << tools.error();
        auto started = test::TestSession::start({.x = true, .pulse = true});
        ASSERT_TRUE(started) << started.error();
        session = std::move(*started);
        screen = std::make_unique<test::ProgramScreen>(*session);
        clips = session->root() / "Clips";
        fs::create_directories(clips);
        // Only the path is set here. A server told to hold a reply waits until a test writes this
        // file, which is how the tests freeze a transfer for as long as they need.
        hold = session->root() / "weiter";
    }
    // Googletest also runs this after a failed SetUp, when there may be no program yet, hence the
    // check. After the kill it waits for the process to end, so that it is gone before the session
    // is taken down.
    void TearDown() override {
        if (program && program->running()) {
            program->signal(SIGKILL);
            (void)program->wait_for(10s);
        }
    }

    // Must run before start, so that the program finds the file when it launches. The basic values
    // keep the buffer off and the window visible; entries in extra are added and replace basic
    // ones of the same name.
    void write_settings(const json& extra) {
        json s = {{"buffer_on", false}, {"start_minimized", false}, {"save_dir", clips.string()}};
        s.update(extra);
        test::write_text(session->config_home() / "app.tarnwick.desktop" / "settings.json", s.dump());
    }
    // Creates a real two-second video with its metadata, which gives the library page a first card
    // whose share button can be clicked.
    void add_clip() {
        const fs::path path = clips / "Sprung 2026-06-01 10-00-00.mp4";
        test::make_clip(path, {.seconds = 2, .size = "160x120"});
        Meta m;
        m.title = "Sprung";
        m.game_id = "desktop";
        m.game = "Desktop";
        m.duration = 2;
        m.created = unix_now() - 60;
        ASSERT_TRUE(write_clip_meta(path, m));
    }
    // The checks here leave only this function when they fail. Callers therefore wrap it in
    // ASSERT_NO_FATAL_FAILURE, or a test would go on without a window.
    void start(const std::string& exe, const std::map<std::string, std::string>& env = {}) {
        auto p = session->spawn({exe}, env);
        ASSERT_TRUE(p) << p.error();
        program = std::move(*p);
        ASSERT_TRUE(screen->find_window()) << "the window opens";
    }
    bool wait_for(const std::function<bool(const fs::path&)>& pred, std::string_view keep_as,
                  std::chrono::seconds timeout = 30s) {
        return screen->wait_for_picture(pred, "share_update", keep_as, timeout);
    }
    // A click that a slow frame let go by unseen is given again.
    bool click_until(ImVec2 at, const std::function<bool(const fs::path&)>& shown, std::string_view keep_as) {
        // Up to four clicks, each with 15 seconds to take effect, so a failure takes about a
        // minute. A click is also repeated when the first one worked but its picture came late, so
        // this only suits spots where a second click does no harm.
        for (int attempt = 0; attempt < 4; ++attempt) {
            screen->click_at(at.x, at.y);
            if (wait_for(shown, keep_as, 15s)) return true;
        }
        return false;
    }
    // Clicks where the box's close button sits and on the backdrop outside
    // the box; the picture afterwards.
    fs::path click_close_spot_and_outside(const ui::Rect& box) {
        // The close spot is clicked twice with a pause, in case a slow frame misses one click. A
        // lost click would make "stays open" pass without having tested anything.
        for (int i = 0; i < 2; ++i) {
            screen->click_at(box.max.x - 28, box.min.y + 28);
            std::this_thread::sleep_for(400ms);
        }
        screen->click_at(100, 400);
        // Nothing is expected to change, so there is no picture to wait for. The pause gives a
        // wrongly closing panel time to disappear before the picture is taken.
        std::this_thread::sleep_for(800ms);
        return screen->grab();
    }
    // Searches a 16×16 square around the point clicked above, 28 in from the right and top edges,
    // for the button's grey. A search in an area is needed because a thin symbol may miss any
    // single pixel.
    static bool close_button_shown(const fs::path& png, const ui::Rect& box) {
        return has_colour(png, ui::Rect{{box.max.x - 36, box.min.y + 20}, {box.max.x - 20, box.min.y + 36}}, 0xa6, 0xa6,
                          0xac);
    }
    // A failed or timed-out xclip gives an empty string, so a caller that polls just tries again.
    std::string clipboard() {
        auto r = session->run({"xclip", "-o", "-selection", "clipboard"}, 10s);
        return r && r->exit_code == 0 ? r->out : std::string();
    }
    // The text in a part of the picture, enlarged and black on white.
    std::string ocr(const fs::path& png, const ui::Rect& area) {
        const fs::path prepared = session->root() / "ocr.png";
        // The steps build on each other: crop, drop the crop's offset with +repage, turn grey,
        // enlarge four times, then invert, because the dialog has light text on dark, and cut to
        // pure black and white. Small light text would otherwise be read poorly.
        const auto c = test::run_tool({"convert", png.string(), "-crop",
                                       fmt::format("{}x{}+{}+{}", int(area.width()), int(area.height()), int(area.min.x),
                                                   int(area.min.y)),
                                       "+repage", "-colorspace", "Gray", "-resize", "400%", "-negate", "-threshold",
                                       "60%", prepared.string()});
        EXPECT_EQ(c.exit_code, 0) << c.err;
        // Page mode 7 makes tesseract treat the picture as a single line of text, so the area
        // passed in must hold just one line.
        const auto t = session->run({"tesseract", prepared.string(), "stdout", "-l", "deu", "--psm", "7"}, 300s);
        return t && t->exit_code == 0 ? t->out : std::string();
    }

    std::unique_ptr<test::TestSession> session;
    std::unique_ptr<test::ProgramScreen> screen;
    std::optional<platform::ChildProcess> program;
    fs::path clips;
    fs::path hold;
};

// A cloud server whose first upload reply waits for the test, or fails.
class SharePanelOnScreen : public OnScreen {
protected:
    // The replies in chunk_replies are given to the upload requests in order, which lets a test
    // fail the first and accept the second. The order here matters: the server's address is needed
    // for the settings, and settings and clip must exist before the program starts.
    void start_cloud(const json& chunk_replies) {
        json me = json::array();
        for (int i = 0; i < 20; ++i) me.push_back({{"body", R"({"name":"mia","used":1048576,"quota":10485760})"}});
        auto s = test::LoopbackServer::start({{"/api/me", me}, {"/api/clips", json::array({{{"body", "[]"}}})},
                                              {"/api/clips/chunk", chunk_replies}});
        ASSERT_TRUE(s) << s.error();
        cloud = std::move(*s);
        write_settings({{"server_url", cloud->url("")}, {"token", "geheim"}});
        ASSERT_NO_FATAL_FAILURE(add_clip());
        ASSERT_NO_FATAL_FAILURE(start(REELVANE_EXE));
    }
    // This pixel is 6 in from the left edge, and the content starts only at 28. It shows bare
    // background in every stage, so the check works whatever the panel displays.
    bool panel_open(const fs::path& png) const { return is_box_fill(pixel(png, l.box.min.x + 6, l.box.min.y + 300)); }
    // The probed point, 20 below state_top, lies inside the 48-high upload button.
    bool ready(const fs::path& png) const {
        return panel_open(png) && is_gradient(pixel(png, l.content_x + 380, l.state_top + 20));
    }
    // The point that was on the button is plain background now, since the track starts only 32
    // below state_top. The second point is 300 of 424 along the track, so this is true only once
    // about 71 % has been sent. A held reply makes that possible: the data is through, only the
    // answer is missing.
    bool uploading(const fs::path& png) const {
        return panel_open(png) && is_box_fill(pixel(png, l.content_x + 380, l.state_top + 20)) &&
               is_gradient(pixel(png, l.content_x + 300, l.track.center().y));
    }
    // The copy button at the link box's right end is coloured, while the point on the former track
    // is not. The second condition rules out the ready stage, where the upload button is 48 high
    // and covers both points with its gradient.
    bool done(const fs::path& png) const {
        return panel_open(png) && is_gradient(pixel(png, l.link_box.max.x - 12, l.link_box.center().y)) &&
               !is_gradient(pixel(png, l.content_x + 300, l.track.center().y));
    }
    // Looks for the error colour in the first 14 points below state_top, where a one-line message
    // is drawn.
    bool failed(const fs::path& png) const {
        return panel_open(png) &&
               has_colour(png, ui::Rect{{l.content_x, l.state_top}, {l.content_x + 300, l.state_top + 14}}, 0xff, 0x6b, 0x80);
    }
    // Returns one entry per chunk request, not per upload. Tests that expect one entry per attempt
    // rely on the small clip fitting into a single chunk. A request without the header makes at()
    // throw, which fails the test.
    std::vector<std::string> upload_ids() const {
        std::vector<std::string> ids;
        for (const auto& r : cloud->requests("/api/clips/chunk")) ids.push_back(r.headers.at("x-upload-id"));
        return ids;
    }

    const ui::ShareLayout l = ui::share_layout(kScreen);
    std::unique_ptr<test::LoopbackServer> cloud;
};

TEST_F(SharePanelOnScreen, HeldUploadCannotBeClosedAndEndsInTheLinkOnTheClipboard) {
    const std::string url = "https://clips.example.org/v/sprung";
    ASSERT_NO_FATAL_FAILURE(start_cloud(json::array(
        {{{"hold_file", hold.string()}, {"body", json{{"id", "s1"}, {"url", url}, {"used", 3}, {"quota", 9}}.dump()}}})));
    ASSERT_TRUE(click_until(first_card_share_button(), [&](const fs::path& png) { return ready(png); }, "bereit"))
        << "the card's share button opens the panel";
    ASSERT_TRUE(click_until(l.upload_button.center(), [&](const fs::path& png) { return uploading(png); }, "hochladen"))
        << "\"Hochladen & Link erstellen\" starts the upload";
    // Waits until the server really has the request, so that the clicks below meet an upload that
    // is waiting for its answer.
    ASSERT_TRUE(test::wait_until([&] { return !cloud->requests("/api/clips/chunk").empty(); }, 20s));

    const fs::path held = click_close_spot_and_outside(l.box);
    EXPECT_TRUE(uploading(held)) << "the running upload stays open";
    EXPECT_FALSE(close_button_shown(held, l.box)) << "no close button while uploading";

    test::write_text(hold, "");
    EXPECT_TRUE(wait_for([&](const fs::path& png) { return done(png); }, "fertig")) << "the link box replaces the bar";
    // No copy button is clicked in this test: the program puts the link on the clipboard by itself
    // when the upload ends. It is polled because that may happen slightly after the picture
    // changes.
    EXPECT_TRUE(test::wait_until([&] { return clipboard() == url; }, 10s)) << "clipboard: " << clipboard();
    // Neither a repeated click from click_until nor the clicks during the upload may have started
    // a second one.
    EXPECT_EQ(upload_ids().size(), 1u);
}

TEST_F(SharePanelOnScreen, FailingServerShowsItsErrorAndRetrySendsANewUpload) {
    ASSERT_NO_FATAL_FAILURE(start_cloud(json::array(
        {{{"status", 500}, {"body", R"({"error":"kaputt"})"}},
         {{"body", json{{"id", "s2"}, {"url", "https://clips.example.org/v/zwei"}, {"used", 3}, {"quota", 9}}.dump()}}})));
    ASSERT_TRUE(click_until(first_card_share_button(), [&](const fs::path& png) { return ready(png); }, "bereit"));
    ASSERT_TRUE(click_until(l.upload_button.center(), [&](const fs::path& png) { return failed(png); }, "fehler"))
        << "the server's error is shown";
    // Taken before the retry, so that the second id below can only come from the click on "Nochmal
    // versuchen".
    ASSERT_EQ(upload_ids().size(), 1u);
    // One line of error, 10 below it the 42-high "Nochmal versuchen".
    ASSERT_TRUE(click_until({l.content_x + 212, l.state_top + 15 + 10 + 21}, [&](const fs::path& png) { return done(png); },
                            "nochmal"))
        << "the retry ends in the link";
    const auto ids = upload_ids();
    ASSERT_EQ(ids.size(), 2u);
    // With the same id the server could take the retry for more data of the failed upload.
    EXPECT_NE(ids[0], ids[1]) << "a retry is a new upload";
}

// An update server over TLS whose installer is signed by a key that is not
// the program's, with its download held until the test lets it go.
class UpdateDialogOnScreen : public OnScreen {
protected:
    void SetUp() override {
        OnScreen::SetUp();
        // A fatal failure in the base SetUp returns only from that function. Going on would use a
        // session that was never created.
        if (HasFatalFailure()) return;
        const fs::path payload = session->root() / "setup";
        // The content is only filler: the download is meant to be refused for its signature.
        test::write_text(payload, std::string(300000, 'u'));
        // The signature is made properly for exactly this file, just with a freshly generated
        // foreign key. The refusal therefore tests whose key signed it, not damaged data.
        auto stranger = test::MinisignKeyPair::generate(session->root(), "fremd");
        ASSERT_TRUE(stranger) << stranger.error();
        auto sig = stranger->sign(payload);
        ASSERT_TRUE(sig) << sig.error();
        // The high version number makes the program see this as newer than itself and offer it.
        const json manifest = {
            {"version", "9.9.9"},
            {"platforms",
             {{"linux-x86_64", {{"url", "{self}/dl/setup"}, {"signature", test::base64_standard(*sig)}}}}}};
        updates = serve({{"/dl/setup", json::array({{{"body_file", payload.string()}, {"hold_file", hold.string()}}})},
                         {"/update/latest.json", json::array({{{"body", manifest.dump()}}})}});
        ASSERT_TRUE(updates);
        write_settings(json::object());
        // Uses the test-key build, which gets the address of the update server and the certificate
        // of the local authority through the environment. Without that certificate the TLS
        // connection would fail before any signature is looked at.
        ASSERT_NO_FATAL_FAILURE(start(REELVANE_TESTKEYS_EXE, {{"TW_TEST_UPDATE_URL", updates->url("/update/latest.json")},
                                                               {"TW_TEST_CA_BUNDLE", ca_->ca_cert.string()}}));
    }
    bool dialog_open(const fs::path& png) const { return is_box_fill(pixel(png, l.box.min.x + 6, l.box.min.y + 200)); }
    // Probes 100 to the right of the middle of "Jetzt aktualisieren"; the test clicks the same
    // button in its middle.
    bool offered(const fs::path& png) const { return dialog_open(png) && is_gradient(pixel(png, l.cx + 100, l.y + 24)); }
    // The button must be gone and a certain grey must show near the right end of the content.
    // Asking only for the missing button would also accept the failure phase.
    bool downloading(const fs::path& png) const {
        return dialog_open(png) && !is_gradient(pixel(png, l.cx + 100, l.y + 24)) &&
               pixel(png, l.content_right - 20, l.y + 12).near(96, 96, 107, 8);
    }

    const ui::UpdateLayout l = ui::update_layout(kScreen, 0);
    std::unique_ptr<test::LoopbackServer> updates;
};

TEST_F(UpdateDialogOnScreen, ForeignSignatureEndsInTheFailurePhaseAndDownloadingIgnoresCloseClicks) {
    // Passing true gives the geometry with the update card, whose place is needed to find its
    // button. The card is optional in the result, so it is checked before use.
    const ui::ChromeGeometry g = ui::chrome_geometry(ui::Rect{{0, 0}, {kWindowW, kWindowH}}, true);
    ASSERT_TRUE(g.update_card);
    const ImVec2 update_button{g.nav.min.x + 120, g.update_card->min.y + 102};
    // The start-up check finds the update a few seconds after the start.
    ASSERT_TRUE(wait_for([&](const fs::path& png) { return is_gradient(pixel(png, update_button.x, update_button.y)); },
                         "karte", 60s))
        << "the update card shows";
    ASSERT_TRUE(click_until(update_button, [&](const fs::path& png) { return offered(png); }, "angebot"));
    ASSERT_TRUE(click_until({l.cx, l.y + 24}, [&](const fs::path& png) { return downloading(png); }, "laden"))
        << "\"Jetzt aktualisieren\" starts the download";
    // The request must have reached the server, or the clicks below could come before the download
    // has begun.
    ASSERT_TRUE(test::wait_until([&] { return !updates->requests("/dl/setup").empty(); }, 20s));

    const fs::path held = click_close_spot_and_outside(l.box);
    EXPECT_TRUE(downloading(held)) << "clicks on the close spot and outside leave the download open";
    EXPECT_FALSE(close_button_shown(held, l.box)) << "no close button while downloading";

    // Lets the download finish; only then can the program check the signature and move on to the
    // failure phase.
    test::write_text(hold, "");
    // A strip 380 wide and 14 high around the error line. Its colour is awaited first because text
    // recognition is slow and should run once, on a finished picture.
    const ui::Rect error{{l.cx - 190, l.y - 7}, {l.cx + 190, l.y + 7}};
    ASSERT_TRUE(wait_for([&](const fs::path& png) { return dialog_open(png) && has_colour(png, error, 0xff, 0x6b, 0x80); },
                         "fehlgeschlagen"))
        << "the error line";
    const fs::path failed = screen->grab();
    const std::string label = ocr(failed, ui::Rect{{l.cx - 110, l.label_y - 10}, {l.cx + 110, l.label_y + 10}});
    EXPECT_NE(label.find("HAT NICHT GEKLAPPT"), std::string::npos) << label;
    const std::string line = ocr(failed, ui::Rect{{l.cx - 200, l.y - 10}, {l.cx + 200, l.y + 10}});
    // Only one word of the message is looked for, so a misread character elsewhere in the line
    // does not fail the test.
    EXPECT_NE(line.find("signiert"), std::string::npos) << line;
    EXPECT_TRUE(program->running()) << "a refused update leaves the program running";
}

}  // namespace
}  // namespace reelvane
