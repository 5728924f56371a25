// The share panel in a headless toolkit: its layout, the texts of a running
// upload, the quota bar, and the panel's states driven by clicks and by the
// upload worker's reply over a recording upload service.

#include <gtest/gtest.h>

#include "ui/pages/share_panel.hpp"
#include "support/ui_app_harness.hpp"

namespace reelvane::ui {
namespace {

using namespace std::chrono_literals;
using test::UiAppHarness;

// Click positions are worked out from the layout for this size, so they only hit their targets if
// the harness draws at the same size.
const ImVec2 kScreen{1280, 800};

// The box is 480×470 and centred: (1280 − 480) / 2 = 400 and (800 − 470) / 2 = 165. Its content is
// inset by 28, from 428 to 852, which gives the 424 points used for the progress bar below. Upload
// button, track and link box overlap on purpose: they belong to different stages and are not on
// screen together.
TEST(ShareLayout, BoxIsCentredAndTheStateAreaStartsBelowTheFileName) {
    const ShareLayout l = share_layout(kScreen);
    EXPECT_EQ(l.box, (Rect{{400, 165}, {880, 635}}));
    EXPECT_EQ(l.preview, (Rect{{400, 165}, {880, 335}}));
    EXPECT_EQ(l.title_field, (Rect{{424, 375}, {852, 411}}));
    EXPECT_EQ(l.state_top, 165 + 274);
    EXPECT_EQ(l.upload_button, (Rect{{428, 439}, {852, 487}}));
    EXPECT_EQ(l.track, (Rect{{428, 471}, {852, 479}}));
    EXPECT_EQ(l.link_box, (Rect{{428, 439}, {852, 481}}));
    EXPECT_EQ(l.open_button, (Rect{{428, 489}, {852, 527}}));
    EXPECT_EQ(l.quota_bar, (Rect{{712, 598}, {852, 604}}));
    // Another screen moves the box, not its insides.
    const ShareLayout small = share_layout({960, 620});
    EXPECT_EQ(small.box.size().x, 480);
    EXPECT_EQ(small.box.size().y, 470);
    EXPECT_EQ(small.state_top - small.box.min.y, 274);
}

// The drawn bar has a floor of 1 %, so 424 × 0.01 = 4.24 points show even before anything is sent,
// and a ceiling at full width. The percent text follows the true fraction and still says "0 %".
// The rate text is not capped: with 12 of 10 MB sent, the bar stops at 424 while the text reports
// 12 MB.
TEST(ShareProgress, FillTextsAndQuota) {
    const struct {
        const char* name;
        std::uint64_t done, total;
        double seconds;
        float fill;  // of 424
        const char* percent;
        const char* rate;
    } cases[] = {
        {"nothing reported yet", 0, 0, 3, 4.24f, "0 %", "Verbinde …"},
        {"total known, nothing sent", 0, 10 << 20, 2, 4.24f, "0 %", "0 KB / 10 MB · 0 KB/s"},
        {"half after five seconds", 5 << 20, 10 << 20, 5, 212, "50 %", "5 MB / 10 MB · 1 MB/s"},
        {"no time has passed", 1 << 20, 10 << 20, 0, 42.4f, "10 %", "1 MB / 10 MB · 0 KB/s"},
        {"a server that counts past the end", 12 << 20, 10 << 20, 1, 424, "100 %", "12 MB / 10 MB · 12 MB/s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const float f = transfer_fraction(c.done, c.total);
        EXPECT_NEAR(progress_fill_width(f, 424), c.fill, 1e-3);
        EXPECT_EQ(percent_text(f), c.percent);
        EXPECT_EQ(transfer_rate_text(c.done, c.total, c.seconds), c.rate);
    }

    const struct {
        std::uint64_t used, quota;
        float bar;  // of 140
    } quotas[] = {{5, 0, 140}, {0, 0, 1.4f}, {0, 100, 1.4f}, {50, 100, 70}, {300, 100, 140}};
    // A quota of 0 causes no division: with something used the bar is full (140), with nothing
    // used it gets the 1 % minimum (1.4). Usage above the quota stops at the full bar.
    for (const auto& q : quotas) {
        SCOPED_TRACE(testing::Message() << q.used << " of " << q.quota);
        EXPECT_NEAR(quota_fill_fraction(q.used, q.quota) * 140, q.bar, 1e-3);
    }
    // The figures are 5 × 2^30 and 10 × 2^30 bytes, so GB is counted in steps of 1024 and written
    // with a decimal comma.
    EXPECT_EQ(quota_text(5368709120, 10737418240), "Cloud: 5,00 GB von 10,00 GB belegt");
}

// Whitespace is trimmed at both ends but kept inside, and a title made of nothing else becomes
// "Clip". The file name is whatever follows the last slash, so a path that ends in a slash has
// none.
TEST(ShareTexts, TitleAndFileName) {
    EXPECT_EQ(upload_title("  \t "), "Clip");
    EXPECT_EQ(upload_title(""), "Clip");
    EXPECT_EQ(upload_title("  Sprung \n"), "Sprung");
    EXPECT_EQ(shown_file_name("/clips/Sprung 2026.mp4"), "Sprung 2026.mp4");
    EXPECT_EQ(shown_file_name("/clips/"), "");
    EXPECT_EQ(shown_file_name(""), "");
}

// An app with a cloud connection whose upload service records its jobs.
class SharePanel : public ::testing::Test {
protected:
    void SetUp() override {
        h.connect_cloud();
        h.services.upload = [this](ThreadGroup&, Sender<UiMsg>, UploadJob job) { uploads.push_back(std::move(job)); };
        h.services.shell_open = [this](std::string_view url) { opened.emplace_back(url); };
        h.start();
        h.frame();
    }
    UiApp& app() { return h.app(); }
    // begin_share only sets up the state; the frame after it draws the panel, so that the
    // following clicks have something to hit. The path is the same for every title, which lets
    // tests tell this clip from another one.
    void open(std::string title = "Sprung") {
        app().begin_share(std::move(title), "Minecraft", "minecraft", std::string("/clips/Sprung.mp4"), std::nullopt);
        h.frame();
        ASSERT_TRUE(app().share);
    }
    // Sends the message an upload worker would send through the app's own channel, then runs a
    // frame so that the app takes it in. Success and failure go the same way.
    void reply(Result<UploadResult> result) {
        ASSERT_TRUE(app().ui_tx.try_send(Uploaded{std::move(result)}));
        h.frame();
    }
    ShareLayout layout() const { return share_layout(kScreen); }
    // The centre of the close button, 28 in from the box's right and top edges, here (852, 193).
    // It is clicked even in the stage where no button is there, to show that nothing happens.
    ImVec2 close_spot() const { return {layout().box.max.x - 28, layout().box.min.y + 28}; }
    ImVec2 outside() const { return {100, 100}; }
    ImVec2 upload_spot() const { return layout().upload_button.center(); }

    UiAppHarness h;
    std::vector<UploadJob> uploads;
    std::vector<std::string> opened;
};

TEST_F(SharePanel, UploadStartsWithTheTrimmedTitleOrClip) {
    const struct {
        const char* title;
        const char* sent;
    } cases[] = {{"   ", "Clip"}, {"  Sprung ", "Sprung"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The fixture lives through all cases of the loop, so the earlier job has to go for the
        // count of 1 to hold.
        uploads.clear();
        open(c.title);
        // Moves the clock between opening and clicking. If the start time were taken when the
        // panel opens, the comparison with h.now below would fail.
        h.now += 5s;
        h.click(upload_spot());
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].title, c.sent);
        EXPECT_EQ(uploads[0].path, "/clips/Sprung.mp4");
        EXPECT_EQ(uploads[0].game, "Minecraft");
        // Compares the pointers, not the numbers: the job and the panel must share one progress
        // object, or the bar would never move.
        EXPECT_EQ(uploads[0].progress, app().share->progress) << "the worker writes the panel's progress";
        EXPECT_EQ(app().share->stage, ShareState::Stage::Uploading);
        EXPECT_EQ(app().share->started, h.now);
        EXPECT_EQ(app().share->title, c.title) << "the field keeps what was typed";
        // Ends this upload. While it ran, begin_share in the next round would keep the old record
        // and the new title would not arrive.
        reply(UploadResult{"id", "https://s/x", 1, 2});
    }
}

TEST_F(SharePanel, WhileUploadingNeitherTheCloseSpotNorAnOutsideClickCloses) {
    open();
    h.click(upload_spot());
    ASSERT_EQ(app().share->stage, ShareState::Stage::Uploading);
    // Forgets repaint requests from opening and clicking, so that the one checked below must come
    // from the frames drawn while uploading.
    h.shell.earliest_repaint.reset();
    h.click(close_spot());
    h.click(outside());
    h.frame_with_key(UiAppHarness::key_of(ImGuiKey_Escape));
    ASSERT_TRUE(app().share) << "an upload cannot be closed";
    EXPECT_EQ(app().share->stage, ShareState::Stage::Uploading);
    EXPECT_EQ(uploads.size(), 1u) << "clicks on the panel start nothing more";
    ASSERT_TRUE(h.shell.earliest_repaint);
    EXPECT_LE(*h.shell.earliest_repaint, 100ms) << "the progress is redrawn while uploading";
}

// The reply carries no path, so the app attaches it to whatever record the panel holds. Replacing
// the record during an upload would put this link on the other clip.
TEST_F(SharePanel, AShareRequestDuringAnUploadKeepsTheRunningRecord) {
    open();
    h.click(upload_spot());
    app().begin_share("Anderer", "Valorant", "valorant", std::string("/clips/Anderer.mp4"), std::nullopt);
    reply(UploadResult{"id", "https://s/sprung", 1, 2});
    ASSERT_TRUE(app().share);
    EXPECT_EQ(app().share->path, "/clips/Sprung.mp4") << "the link belongs to the uploaded clip";
    EXPECT_EQ(app().share->link, "https://s/sprung");
    // Once the upload has ended a new request replaces the panel.
    app().begin_share("Anderer", "Valorant", "valorant", std::string("/clips/Anderer.mp4"), std::nullopt);
    EXPECT_EQ(app().share->path, "/clips/Anderer.mp4");
    EXPECT_EQ(app().share->stage, ShareState::Stage::Ready);
}

TEST_F(SharePanel, DoneCopiesTheLinkAndClosesOnAnOutsideClick) {
    open();
    h.click(upload_spot());
    // Starts from figures that differ from the reply's 40 and 200, so the check below can only
    // pass if the reply was copied into the account.
    app().account = Account{"mia", 1, 2};
    reply(UploadResult{"id", "https://s/v/abc", 40, 200});
    ASSERT_EQ(app().share->stage, ShareState::Stage::Done);
    EXPECT_EQ(app().account->used, 40u) << "the quota line shows the server's new figures";
    // Emptied first, so that a link found afterwards was put there by the click on the button and
    // not by the end of the upload.
    h.shell.clipboard.clear();
    // "Kopieren" sits in the link box's right end, 5 in from its edges.
    h.click({layout().link_box.max.x - 12, layout().link_box.min.y + 21});
    EXPECT_EQ(h.shell.clipboard, "https://s/v/abc");
    ASSERT_TRUE(app().toast);
    EXPECT_EQ(app().toast->title, "Link kopiert");
    EXPECT_EQ(app().toast->detail, "https://s/v/abc");
    EXPECT_EQ(app().toast->icon, "copy");
    h.click(layout().open_button.center());
    EXPECT_EQ(opened, std::vector<std::string>{"https://s/v/abc"});
    // The box's centre, (640, 400), lies in the title field, so this also shows that clicking a
    // control does not count as a click outside.
    h.click(layout().box.center());
    EXPECT_TRUE(app().share) << "a click inside the box keeps it";
    h.click(outside());
    EXPECT_FALSE(app().share);
}

TEST_F(SharePanel, FailureShowsItsTextAndRetrySendsANewUpload) {
    open();
    h.click(upload_spot());
    reply(std::unexpected(std::string("Server antwortet mit 500")));
    ASSERT_EQ(app().share->stage, ShareState::Stage::Failed);
    EXPECT_EQ(app().share->error, "Server antwortet mit 500");
    // Leaves numbers from the failed attempt behind. Without them the check for {0, 0} would pass
    // even if the retry did not reset the progress.
    app().share->progress->store(7, 9);
    h.now += 3s;
    // One line of error text (12.5 high), 10 below it the 42-high button.
    h.click({layout().content_x + 200, layout().state_top + 12.5f + 10 + 21});
    // One job from the first click and one from the retry: the second attempt goes through the
    // same service as a complete new job.
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(app().share->stage, ShareState::Stage::Uploading);
    EXPECT_EQ(app().share->progress->load(), (std::pair<std::uint64_t, std::uint64_t>{0, 0})) << "progress starts over";
    EXPECT_EQ(app().share->started, h.now);
}

// The counterpart to the test of a running upload: before it starts and after it has failed, the
// same spot closes the panel. The reply has to come before the second click, since the panel
// ignores the close spot while uploading.
TEST_F(SharePanel, ReadyAndFailedCloseByTheCloseButton) {
    open();
    h.click(close_spot());
    EXPECT_FALSE(app().share);
    open();
    h.click(upload_spot());
    reply(std::unexpected(std::string("kaputt")));
    h.click(close_spot());
    EXPECT_FALSE(app().share);
}

}  // namespace
}  // namespace reelvane::ui
