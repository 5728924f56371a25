// The update dialog in a headless toolkit: its box for short and long
// notes, the sliding segment of the installation, and its phases driven by
// clicks, the download's progress and the installer's failure reply.

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "ui/pages/update_dialog.hpp"
#include "support/ui_app_harness.hpp"

namespace reelvane::ui {
namespace {

using namespace std::chrono_literals;
using test::UiAppHarness;
using Stage = UpdateDialogState::Stage;

const ImVec2 kScreen{1280, 800};

// Without notes the height is 0 and no notes box exists. Otherwise the height follows the notes
// until the cap, so 40 stays 40 while 900 becomes 160.
TEST(UpdateLayout, BoxGrowsWithTheNotesUpTo160) {
    EXPECT_EQ(update_notes_height(0, false), 0);
    EXPECT_EQ(update_notes_height(40, true), 40);
    EXPECT_EQ(update_notes_height(900, true), 160);

    // The box is centred on the 1280x800 screen: 440 wide gives x 420 to 860, and 330 high gives y
    // 235 to 565. The buttons hang from y, which lies 206 below the top edge.
    const UpdateLayout plain = update_layout(kScreen, 0);
    EXPECT_EQ(plain.box, (Rect{{420, 235}, {860, 565}}));
    EXPECT_FALSE(plain.notes_box);
    EXPECT_EQ(plain.y, 235 + 206);

    // Notes of height 160 make the box 490 high, so its top moves up by half the growth, from 235
    // to 155. The notes box is 20 higher than the text it holds, and y moves down by 192, which is
    // those 180 plus a gap of 12.
    const UpdateLayout noted = update_layout(kScreen, 160);
    EXPECT_EQ(noted.box.height(), 490);
    EXPECT_EQ(noted.box.min.y, 155);
    ASSERT_TRUE(noted.notes_box);
    EXPECT_EQ(*noted.notes_box, (Rect{{440, 155 + 206}, {840, 155 + 206 + 180}}));
    EXPECT_EQ(noted.y, 155 + 206 + 192);
    EXPECT_EQ(noted.content_left, 448);
    EXPECT_EQ(noted.content_right, 832);
}

TEST(UpdateLayout, InstallingSegmentSlidesAcrossTheTrack) {
    const float left = 448, right = 832;  // L + 28 and R − 28 of a centred box
    const struct {
        const char* name;
        double seconds;
        std::optional<Span> want;
    } cases[] = {
        {"starts wholly before the track", 0, std::nullopt},
        {"its head has entered", 0.5 / 0.7 * 0.1, Span{left, left + 25.92f}},
        {"in the middle", 0.5 / 0.7, Span{left + 124.8f, left + 259.2f}},
        {"its tail is leaving", 0.95 / 0.7, Span{left + 358.08f, right}},
        {"a second lap looks like the first", 1 / 0.7 + 0.5 / 0.7, Span{left + 124.8f, left + 259.2f}},
        {"before the start time", -0.5 / 0.7, Span{left + 124.8f, left + 259.2f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = installing_segment(left, right, c.seconds);
        // This has to be an assertion that ends the test, because the lines below dereference both
        // optionals.
        ASSERT_EQ(got.has_value(), c.want.has_value());
        if (!got) continue;
        EXPECT_NEAR(got->from, c.want->from, 0.01);
        EXPECT_NEAR(got->to, c.want->to, 0.01);
    }
}

// The labels are compared as exact German text, so a change of wording has to be made here too.
TEST(UpdateTexts, PhaseLabels) {
    EXPECT_EQ(update_phase_label(Stage::Notice), "UPDATE VERFÜGBAR");
    EXPECT_EQ(update_phase_label(Stage::Downloading), "WIRD HERUNTERGELADEN");
    EXPECT_EQ(update_phase_label(Stage::Installing), "FAST FERTIG");
    EXPECT_EQ(update_phase_label(Stage::Failed), "HAT NICHT GEKLAPPT");
}

// An app whose install service records its starts, with a player open.
class UpdateDialog : public ::testing::Test {
protected:
    void SetUp() override {
        // The recorder starts no worker. It keeps the progress object it was handed, and the tests
        // play the worker by storing into installs[i].
        h.services.update_install = [this](ThreadGroup&, Sender<UiMsg>, TransferProgressShare progress) {
            installs.push_back(std::move(progress));
        };
        h.start();
        h.frame();
    }
    UiApp& app() { return h.app(); }
    // Puts up a pending update and a dialog in its default stage, without going through whatever
    // normally opens it. The closing frame draws the dialog, so that the next click meets
    // something already on screen.
    void open(std::string notes = "") {
        h.core.update.set_pending(UpdateInfo{"9.9.9", "0.6.16", std::move(notes), "https://dl/x", "sig"});
        app().update_dialog = UpdateDialogState{.progress = std::make_shared<TransferProgress>()};
        h.frame();
    }
    // The height must match the notes given to open(). The default 0 fits only a dialog without
    // notes, and the two spots below rely on that.
    UpdateLayout layout(float notes_height = 0) const { return update_layout(kScreen, notes_height); }
    ImVec2 close_spot() const { return {layout().box.max.x - 28, layout().box.min.y + 28}; }
    // For the box without notes this is x 640, y 441 + 24 = 465.
    ImVec2 main_button() const { return {layout().cx, layout().y + 24}; }
    // Reports a failure the way a worker would, as a message in the app's channel. The frame
    // afterwards lets the app take it out, so the stage can be checked as soon as this returns.
    void fail(std::string text) {
        ASSERT_TRUE(app().ui_tx.try_send(UpdateInstallFailed{std::move(text)}));
        h.frame();
    }

    UiAppHarness h;
    std::vector<TransferProgressShare> installs;
};

TEST_F(UpdateDialog, UpdateStartsTheInstallerAfterStoppingThePlayer) {
    app().open_clip(ClipInfo{.path = "/clips/a.mp4", .duration = 3});
    ASSERT_TRUE(app().player);
    open();
    // Moving the clock away from its starting value makes the check of the started time below
    // meaningful.
    h.now += 7s;
    h.click(main_button());
    ASSERT_EQ(installs.size(), 1u);
    ASSERT_TRUE(app().update_dialog);
    EXPECT_EQ(app().update_dialog->stage, Stage::Downloading);
    // Compares the shared pointers and not the numbers: a copy with equal contents would never
    // show the worker's progress in the dialog.
    EXPECT_EQ(app().update_dialog->progress, installs[0]) << "the worker writes the dialog's progress";
    EXPECT_EQ(app().update_dialog->started, h.now);
    EXPECT_FALSE(app().player) << "the player is stopped and dropped";
    EXPECT_NE(std::find(h.player_log->calls.begin(), h.player_log->calls.end(), "stop"), h.player_log->calls.end());
}

TEST_F(UpdateDialog, WhileDownloadingOrInstallingNothingClosesIt) {
    open();
    h.click(main_button());
    // The stage is set by hand, so both busy stages get the same attempts without a download
    // having to finish.
    for (const Stage stage : {Stage::Downloading, Stage::Installing}) {
        SCOPED_TRACE(static_cast<int>(stage));
        app().update_dialog->stage = stage;
        // Clears what earlier frames asked for, so the repaint checked below comes from this
        // stage's own frames.
        h.shell.earliest_repaint.reset();
        h.click(close_spot());
        // Left of the box, which begins at x 420. In the notice stage the same click closes the
        // dialog.
        h.click({100, 100});
        h.frame_with_key(UiAppHarness::key_of(ImGuiKey_Escape));
        ASSERT_TRUE(app().update_dialog);
        EXPECT_EQ(app().update_dialog->stage, stage);
        ASSERT_TRUE(h.shell.earliest_repaint);
        EXPECT_LE(*h.shell.earliest_repaint, 30ms);
    }
    EXPECT_EQ(installs.size(), 1u);
}

TEST_F(UpdateDialog, FullDownloadMovesToInstalling) {
    open();
    h.click(main_button());
    // Here done equals total, so a bare comparison of the two would wrongly count as finished.
    installs[0]->store(0, 0);
    h.frame();
    EXPECT_EQ(app().update_dialog->stage, Stage::Downloading) << "total 0 is no finished download";
    installs[0]->store(99, 100);
    h.frame();
    EXPECT_EQ(app().update_dialog->stage, Stage::Downloading);
    installs[0]->store(100, 100);
    h.frame();
    EXPECT_EQ(app().update_dialog->stage, Stage::Installing);
}

// The dialog drawn from its view leaves the state alone and says what the
// app should do: a finished download asks for the installing phase (and
// the frame draws it already), a running one for the next frame soon.
TEST_F(UpdateDialog, TheViewOnlyAsksForTheNextPhase) {
    UpdateDialogState state{Stage::Downloading, {}, h.now, std::make_shared<TransferProgress>()};
    for (const auto& [done, total, moves_on] :
         {std::tuple<std::uint64_t, std::uint64_t, bool>{0, 0, false}, {99, 100, false}, {100, 100, true}}) {
        SCOPED_TRACE(done);
        state.progress->store(done, total);
        // A fresh list each round, so an intent from one case cannot satisfy the check of the
        // next.
        Intents intents;
        // Only the view is drawn, outside the app's own frame. The intents are collected and not
        // carried out, which is why the stage stays at Downloading even at 100 of 100.
        h.ui.frame([&] {
            update_dialog(UpdateDialogView{state, UpdateInfo{"9.9.9", "0.6.16", "", "", ""}, std::nullopt,
                                           app().grad_texture(), h.now},
                          intents);
        });
        EXPECT_EQ(state.stage, Stage::Downloading) << "the view is read-only";
        const bool asks_installing = std::any_of(intents.begin(), intents.end(), [](const Intent& i) {
            return std::holds_alternative<UpdateDownloaded>(i);
        });
        EXPECT_EQ(asks_installing, moves_on);
        // The repaint is wanted in all three cases, the finished one included, since the animation
        // goes on in the next phase.
        const bool asks_frame = std::any_of(intents.begin(), intents.end(), [](const Intent& i) {
            return std::holds_alternative<RepaintAfter>(i) && std::get<RepaintAfter>(i).after == 30ms;
        });
        EXPECT_TRUE(asks_frame);
        EXPECT_FALSE(std::any_of(intents.begin(), intents.end(), [](const Intent& i) {
            return std::holds_alternative<StartUpdateInstall>(i) || std::holds_alternative<CloseUpdateDialog>(i);
        }));
    }
    EXPECT_TRUE(installs.empty()) << "drawing starts no service";
}

TEST_F(UpdateDialog, FailureShowsPhaseThreeAndRetryStartsAfresh) {
    open();
    h.click(main_button());
    // A half-done first attempt, so a progress object carried over to the retry would show 50 of
    // 100 and not 0 of 0.
    installs[0]->store(50, 100);
    fail("Die Update-Datei ist nicht korrekt signiert – wird nicht installiert.");
    ASSERT_EQ(app().update_dialog->stage, Stage::Failed);
    // The error line takes 20 points above the button.
    h.click({layout().cx, layout().y + 20 + 24});
    ASSERT_EQ(installs.size(), 2u);
    EXPECT_NE(installs[1], installs[0]) << "a new progress for the new attempt";
    EXPECT_EQ(installs[1]->load(), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
    EXPECT_EQ(app().update_dialog->stage, Stage::Downloading);
    EXPECT_TRUE(app().update_dialog->error.empty());
    // The second attempt fails as well, which brings back the stage in which the close spot works.
    fail("kaputt");
    h.click(close_spot());
    EXPECT_FALSE(app().update_dialog) << "a failed attempt can be closed";
}

TEST_F(UpdateDialog, LaterAndOutsideClose) {
    open();
    h.click({layout().cx, layout().y + 54 + 19});  // "Später"
    EXPECT_FALSE(app().update_dialog);
    EXPECT_TRUE(installs.empty());
    open();
    h.click({100, 100});
    EXPECT_FALSE(app().update_dialog);
}

TEST_F(UpdateDialog, LongNotesMakeTheBoxTallerButNoTallerThan160) {
    // A point inside the 490-high box but below the 330-high one.
    const ImVec2 low{640, 400 + 330 / 2 + 40};
    // The low point is at y 605. The plain box ends at 565, so the click falls outside and closes
    // the dialog.
    open("");
    h.click(low);
    EXPECT_FALSE(app().update_dialog) << "without notes the point lies outside";
    std::string notes;
    // Forty lines are far more than 160 points can hold, so the cap decides the height and not the
    // text.
    for (int i = 0; i < 40; ++i) notes += "Eine lange Zeile der Neuerungen, die umbricht und weitergeht.\n";
    open(notes);
    h.click(low);
    EXPECT_TRUE(app().update_dialog) << "with long notes the box reaches down there";
    // The click inside left the dialog open, so it is removed by hand before it is opened anew.
    app().update_dialog.reset();
    h.frame();
    open(notes);
    // y is 655, ten points below the capped box, which ends at 400 + 245 = 645. Uncapped notes
    // would reach past this point and keep the dialog open.
    h.click({640, 400 + 490 / 2 + 10});
    EXPECT_FALSE(app().update_dialog) << "the notes are cut at 160: the box ends at 490";
}

TEST_F(UpdateDialog, WithoutAPendingUpdateTheButtonStillStartsTheWorker) {
    // Only the dialog is set here and no pending update, unlike in open(). The click must still
    // reach the install service.
    app().update_dialog = UpdateDialogState{.progress = std::make_shared<TransferProgress>()};
    h.frame();
    h.click(main_button());
    EXPECT_EQ(installs.size(), 1u);
}

}  // namespace
}  // namespace reelvane::ui
