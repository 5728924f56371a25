/*
 * Runs lists of clips page intents against an app from the test harness and compares the state
 * they leave behind. The intents go in one at a time, so each one acts on what the one before it
 * left, as happens when a frame yields several. The selection cases set the page's state directly,
 * apply a list and read the mode and the set back. The upload test swaps the upload service for
 * one that only collects jobs, then compares the collected job with the share panel.
 */
#include "ui/state/intents_clips.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/ui_app_harness.hpp"
#include "ui/state/ui_app.hpp"

namespace reelvane::ui {
namespace {

using test::UiAppHarness;

void apply_all(UiApp& app, const std::vector<ClipsIntent>& intents) {
    for (const ClipsIntent& i : intents) apply_clips_intent(app, i);
}

TEST(ClipsIntents, SelectionFollowsTheIntentsInOrder) {
    struct Case {
        const char* what;
        bool mode_before;
        std::set<std::string> before;
        std::vector<ClipsIntent> intents;
        bool mode_after;
        std::set<std::string> after;
    };
    const Case cases[] = {
        {"clips join", true, {"a"}, {SetClipsSelected{{"b", "c"}, true}}, true, {"a", "b", "c"}},
        {"clips leave, absent ones are ignored", true, {"a", "b"}, {SetClipsSelected{{"a", "x"}, false}}, true, {"b"}},
        {"leaving selection mode empties it", true, {"a", "b"}, {SetSelectMode{false}}, false, {}},
        {"entering keeps what is there", false, {}, {SetSelectMode{true}, SetClipsSelected{{"a"}, true}}, true, {"a"}},
        {"a card after Fertig in one frame", true, {"a"}, {SetSelectMode{false}, SetClipsSelected{{"b"}, true}}, false,
         {"b"}},
    };
    for (const Case& c : cases) {
        // A fresh app for every row, so no selection carries over from the row before.
        UiAppHarness h;
        UiApp& app = h.start();
        app.library_page.select_mode = c.mode_before;
        app.library_page.selected = c.before;
        apply_all(app, c.intents);
        EXPECT_EQ(app.library_page.select_mode, c.mode_after) << c.what;
        EXPECT_EQ(app.library_page.selected, c.after) << c.what;
    }
}

TEST(ClipsIntents, UploadSendsTheTitleTypedInTheSameFrame) {
    UiAppHarness h;
    std::vector<UploadJob> jobs;
    // The fake starts no thread: it keeps the job, which can be examined once the intents are
    // applied.
    h.services.upload = [&](ThreadGroup&, Sender<UiMsg>, UploadJob job) { jobs.push_back(std::move(job)); };
    UiApp& app = h.start();

    // Without a panel (closed by a reply in between) nothing is sent.
    apply_all(app, {EditShareTitle{"weg"}, StartUpload{"weg"}});
    EXPECT_TRUE(jobs.empty());
    EXPECT_FALSE(app.share);

    app.share = ShareState{.title = "Alt", .game = "Minecraft", .path = "/clips/a.mp4"};
    apply_all(app, {EditShareTitle{" Neu "}, StartUpload{"Neu"}});
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].path, "/clips/a.mp4");
    EXPECT_EQ(jobs[0].title, "Neu");
    EXPECT_EQ(jobs[0].game, "Minecraft");
    ASSERT_TRUE(jobs[0].progress) << "the worker gets a progress to write";
    // Both must point to one object, or the panel would not see what the worker writes.
    EXPECT_EQ(jobs[0].progress, app.share->progress);
    EXPECT_EQ(app.share->title, " Neu ");
    EXPECT_EQ(app.share->stage, ShareState::Stage::Uploading);
}

}  // namespace
}  // namespace reelvane::ui
