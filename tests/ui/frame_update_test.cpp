// One frame of the window: the drain of worker replies, core events, the
// file dialog and window commands; closing to the tray; the hidden
// throttle; the keyboard shortcuts; the toast's fade; the repaint requests.

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <imgui_internal.h>

#include "core/window_commands.hpp"
#include "support/recording_painter.hpp"
#include "support/ui_app_harness.hpp"
#include "ui/pages/clip_list.hpp"
#include "ui/frame_update.hpp"
#include "ui/main_window.hpp"

namespace reelvane::ui {
namespace {

using namespace std::chrono_literals;
using test::UiAppHarness;

// The game is fixed to the desktop entry so that tests need to name only what they check. The
// duration matters to the seek tests, as it limits how far the arrow keys go, and to the toast
// that names the clip's length.
ClipInfo clip(std::string path, std::string title, double duration = 10) {
    ClipInfo c;
    c.path = std::move(path);
    c.title = std::move(title);
    c.duration = duration;
    c.game_id = "desktop";
    c.game = "Desktop";
    return c;
}

// Whether the window of that name was submitted in the last frame.
bool drawn(const test::HeadlessUi& ui, const char* name) {
    ui.draw_data();  // makes the harness's context current
    // ImGui keeps a window's record after the program stops submitting it, so finding it by name
    // proves nothing about the last frame. Active is cleared when a frame begins and set again
    // only by a submission.
    const ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w && w->Active;
}

// Only the version varies, so two results can be compared as whole values, as the pending update
// is below.
UpdateInfo update_info(std::string version) { return UpdateInfo{std::move(version), "0.6.16", "Neu", "https://u", "sig"}; }

TEST(DrainUiEvents, TenMixedRepliesInOneFrameInSendingOrder) {
    UiAppHarness h;
    UiApp& app = h.start();
    // The upload reply fills an open share panel; without this one it would leave no stage or link
    // to check.
    app.share = ShareState{};
    // One of the two selected paths is missing from the clip list that arrives in the burst, so it
    // has to drop out of the selection.
    app.library_page.selected = {"/v/b.mp4", "/v/weg.mp4"};
    Settings imported = settings_default();
    imported.sound_name = "custom";
    imported.sound_file = "tusch.ogg";
    h.core.settings.store(imported);  // the import applied them before replying
    h.started.clear();

    // The order carries the meaning. The account reply says 10 of 100 and the later upload 40 of
    // 200, so handling them the other way round would leave the old figures. The two update checks
    // overlap in the same way, and the trimmed clip comes last because it opens the clip page and
    // shows its own toast.
    const std::vector<UiMsg> burst = {
        ClipList{{clip("/v/a.mp4", "A"), clip("/v/b.mp4", "B")}},
        AccountReceived{Account{"anna", 10, 100}, false},
        RemoteClips{std::vector<RemoteClip>{RemoteClip{"r1", "Eins", "", 5, 6, "https://s/r1"}}},
        Uploaded{UploadResult{"r2", "https://s/r2", 40, 200}},
        AudioDevices{{"Lautsprecher"}, {"Mikrofon"}, "Lautsprecher", "Mikrofon"},
        UpdateChecked{UpdateCheck{UpdateCheck::Available{update_info("9.0")}}, false},
        UpdateChecked{UpdateCheck{UpdateCheck::NoUpdate{}}, true},
        Cameras{{"Kamera 1"}},
        SoundImported{imported},
        TrimDone{clip("/v/a (gekürzt).mp4", "A (gekürzt)", 4)},
    };
    // try_send does not wait for room, so the assertion also shows that the queue holds ten
    // replies before a frame takes any.
    for (const auto& m : burst) ASSERT_TRUE(app.ui_tx.try_send(m));
    h.frame();

    EXPECT_FALSE(app.ui_rx.try_recv()) << "all ten taken in this frame";
    EXPECT_EQ(app.clips.size(), 2u);
    EXPECT_EQ(app.library_page.selected, std::set<std::string>{"/v/b.mp4"}) << "only listed clips stay selected";
    ASSERT_TRUE(app.account);
    EXPECT_EQ(app.account->name, "anna");
    EXPECT_EQ(app.account->used, 40u) << "the upload's figures came after the account";
    EXPECT_EQ(app.account->quota, 200u);
    // Two questions in one: whether a reply has arrived at all, and whether that reply is a list
    // and not an error.
    ASSERT_TRUE(app.remote_clips && *app.remote_clips);
    EXPECT_EQ((*app.remote_clips)->size(), 1u);
    EXPECT_EQ(app.share->stage, ShareState::Stage::Done);
    EXPECT_EQ(app.share->link, "https://s/r2");
    EXPECT_EQ(h.shell.clipboard, "https://s/r2");
    ASSERT_TRUE(app.audio_devices);
    EXPECT_EQ(app.audio_devices->default_input, "Mikrofon");
    EXPECT_EQ(app.update_status, "Du hast die neueste Version.") << "the later check wins";
    // The later "no update" result changes the status text only; the version found by the earlier
    // check stays pending in the core.
    EXPECT_EQ(h.core.update.pending(), update_info("9.0"));
    EXPECT_EQ(app.cameras, std::vector<std::string>{"Kamera 1"});
    EXPECT_EQ(app.settings.sound_file, "tusch.ogg");
    EXPECT_FALSE(app.clip_page.trimming);
    EXPECT_EQ(app.page, Page::Clip);
    EXPECT_EQ(app.open_clip_info->title, "A (gekürzt)");
    ASSERT_TRUE(app.toast);
    EXPECT_EQ(app.toast->title, "Ausschnitt gespeichert") << "the last toast of the burst";
    EXPECT_EQ(app.toast->detail, "A (gekürzt)");
    // The list is compared as a whole, so work started twice or in another order fails too. "all
    // games" follows the clip list and "remote list" the account, as the single cases below show;
    // the player comes last, for the trimmed clip.
    EXPECT_EQ(h.started, (std::vector<std::string>{"all games", "remote list", "account quiet", "clip scan",
                                                   "player /v/a (gekürzt).mp4"}));
}

// An empty title means that no toast may appear at all. The detail is read only when there is a
// title, so a case that sets a title must set the detail as well. The started list is compared in
// every case, and an empty one means that nothing may be started.
struct Expect {
    std::optional<std::string> toast_title;
    std::optional<std::string> toast_detail;
    bool toast_error = false;
    std::vector<std::string> started;
};

TEST(DrainUiEvents, EachReplyByItsOutcome) {
    const struct {
        const char* name;
        // Runs after the app has started and before the message is sent. It may be left empty.
        std::function<void(UiApp&)> setup;
        // A function and not a ready message, so that each case builds its own while the loop
        // runs.
        std::function<UiMsg()> msg;
        Expect want;
        std::function<void(UiApp&)> check;
    } cases[] = {
        {"account failed aloud", [](UiApp& a) { a.connecting = true; },
         [] { return UiMsg(AccountReceived{std::unexpected("Server antwortet mit 401"), false}); }, {},
         [](UiApp& a) {
             // An account failure is told in the cloud section through cloud_error, not in a
             // toast. The case therefore expects no toast although the error is not a quiet one.
             EXPECT_FALSE(a.connecting);
             EXPECT_FALSE(a.account);
             EXPECT_EQ(a.cloud_error, "Server antwortet mit 401");
         }},
        {"account failed quietly", [](UiApp& a) { a.cloud_error = "alt"; a.account = Account{"x", 1, 2}; },
         [] { return UiMsg(AccountReceived{std::unexpected("weg"), true}); }, {},
         [](UiApp& a) {
             // A quiet failure leaves the error text as it was but still drops the account, since
             // the stored figures are no longer confirmed.
             EXPECT_EQ(a.cloud_error, "alt");
             EXPECT_FALSE(a.account);
         }},
        {"account quietly there", [](UiApp& a) { a.cloud_error = "alt"; },
         [] { return UiMsg(AccountReceived{Account{"bo", 1, 2}, true}); }, {},
         [](UiApp& a) {
             // A quiet success clears an old error but shows no toast and does not fetch the
             // remote list, unlike the connection made aloud in the next case.
             EXPECT_EQ(a.cloud_error, "");
             EXPECT_EQ(a.account->name, "bo");
         }},
        {"account connected", {}, [] { return UiMsg(AccountReceived{Account{"bo", 1, 2}, false}); },
         {"Server verbunden", "Angemeldet als bo", false, {"remote list"}}, {}},
        {"remote clip deleted", {}, [] { return UiMsg(RemoteDeleted{{}}); },
         {"Vom Server gelöscht", "Der Link funktioniert nicht mehr", false, {"remote list", "account quiet"}}, {}},
        {"remote delete failed", {}, [] { return UiMsg(RemoteDeleted{std::unexpected("Server antwortet mit 500")}); },
         {"Löschen fehlgeschlagen", "Server antwortet mit 500", true, {"remote list", "account quiet"}}, {}},
        {"upload after the panel closed", {}, [] { return UiMsg(Uploaded{UploadResult{"i", "https://s/i", 1, 2}}); }, {},
         [](UiApp& a) { EXPECT_FALSE(a.share); }},
        {"upload failed", [](UiApp& a) { a.share = ShareState{}; },
         [] { return UiMsg(Uploaded{std::unexpected("Server nicht erreichbar – Adresse prüfen.")}); }, {},
         [](UiApp& a) {
             // The open panel shows the reason itself, so the failure brings no toast as well.
             EXPECT_EQ(a.share->stage, ShareState::Stage::Failed);
             EXPECT_EQ(a.share->error, "Server nicht erreichbar – Adresse prüfen.");
         }},
        {"trim failed", [](UiApp& a) { a.clip_page.trimming = true; },
         [] { return UiMsg(TrimDone{std::unexpected("Der Ausschnitt ist zu kurz.")}); },
         {"Zuschneiden fehlgeschlagen", "Der Ausschnitt ist zu kurz.", true, {}},
         [](UiApp& a) {
             // The flag has to fall on failure too, otherwise the page would go on as if the trim
             // were still running. The app stays on the page it was on, as there is no new clip to
             // open.
             EXPECT_FALSE(a.clip_page.trimming);
             EXPECT_EQ(a.page, Page::Clips);
         }},
        {"requested check failed", [](UiApp& a) { a.update_status = "alt"; },
         [] { return UiMsg(UpdateChecked{UpdateCheck{UpdateCheck::Failed{"Update-Server nicht erreichbar"}}, true}); }, {},
         [](UiApp& a) { EXPECT_EQ(a.update_status, "Update-Server nicht erreichbar"); }},
        {"background check failed", [](UiApp& a) { a.update_status = "alt"; },
         [] { return UiMsg(UpdateChecked{UpdateCheck{UpdateCheck::Failed{"weg"}}, false}); }, {},
         [](UiApp& a) { EXPECT_EQ(a.update_status, "alt"); }},
        {"background check found nothing", [](UiApp& a) { a.update_status = "alt"; },
         [] { return UiMsg(UpdateChecked{UpdateCheck{UpdateCheck::NoUpdate{}}, false}); }, {},
         [](UiApp& a) { EXPECT_EQ(a.update_status, "alt"); }},
        {"install failed in the dialog", [](UiApp& a) { a.update_dialog = UpdateDialogState{}; },
         [] { return UiMsg(UpdateInstallFailed{"Signatur ungültig"}); }, {},
         [](UiApp& a) {
             EXPECT_EQ(a.update_dialog->stage, UpdateDialogState::Stage::Failed);
             EXPECT_EQ(a.update_dialog->error, "Signatur ungültig");
         }},
        {"install failed without a dialog", {}, [] { return UiMsg(UpdateInstallFailed{"x"}); }, {},
         [](UiApp& a) { EXPECT_FALSE(a.update_dialog); }},
        {"sound import failed", {}, [] { return UiMsg(SoundImported{std::unexpected("Ton lesen: kaputt")}); },
         {"Sound nicht übernommen", "Ton lesen: kaputt", true, {}}, {}},
        {"empty clip list", [](UiApp& a) { a.library_page.select_mode = true; a.library_page.selected = {"/v/a.mp4"}; },
         [] { return UiMsg(ClipList{}); }, {{}, {}, false, {"all games"}},
         [](UiApp& a) {
             // With no clips left nothing can be selected, so the selection mode ends together
             // with the selection.
             EXPECT_FALSE(a.library_page.select_mode);
             EXPECT_TRUE(a.library_page.selected.empty());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh harness for each case keeps toasts, selections and started work from leaking
        // into the next one.
        UiAppHarness h;
        UiApp& app = h.start();
        // An empty std::function throws when called, so the optional steps are tested first.
        if (c.setup) c.setup(app);
        h.started.clear();
        ASSERT_TRUE(app.ui_tx.try_send(c.msg()));
        // Calls the drain directly and not through a whole frame, so what is checked comes from
        // the reply alone and not from drawing.
        drain_ui_events(app);
        if (c.want.toast_title) {
            ASSERT_TRUE(app.toast);
            EXPECT_EQ(app.toast->title, *c.want.toast_title);
            EXPECT_EQ(app.toast->detail, *c.want.toast_detail);
            EXPECT_EQ(app.toast->is_error, c.want.toast_error);
            // Among worker replies the icon follows from the error flag. Core events have further
            // icons, which is why the next table carries a column for them.
            EXPECT_EQ(app.toast->icon, c.want.toast_error ? "alert" : "check");
        } else {
            EXPECT_FALSE(app.toast);
        }
        EXPECT_EQ(h.started, c.want.started);
        if (c.check) c.check(app);
    }
}

// With the on-screen notice switched on, a saved or failed clip has already been announced over
// the game, so the window keeps quiet. The work that follows is the same either way: a saved clip
// starts a new scan in both cases. The duration of 83.6 s is rounded to 84 and shown as 1:24.
TEST(DrainUiEvents, CoreEventsByKind) {
    const struct {
        const char* name;
        bool overlay;
        std::function<AppEvent()> event;
        Expect want;
        // Overrides the default where an event uses its own icon: "bolt" for a detected game,
        // which is neither a plain success nor an error.
        std::string icon = "check";
    } cases[] = {
        {"clip saved, no on-screen notice", false, [] { return AppEvent(AppEvent::ClipSaved{clip("/v/a.mp4", "Runde", 83.6)}); },
         {"Clip gespeichert", "Runde · 1:24", false, {"clip scan"}}},
        {"clip saved, the notice told it", true, [] { return AppEvent(AppEvent::ClipSaved{clip("/v/a.mp4", "Runde")}); },
         {{}, {}, false, {"clip scan"}}},
        {"save failed", false, [] { return AppEvent(AppEvent::SaveFailed{"Der Replay-Puffer läuft gerade nicht."}); },
         {"Clip nicht gespeichert", "Der Replay-Puffer läuft gerade nicht.", true, {}}, "alert"},
        {"save failed, the notice told it", true, [] { return AppEvent(AppEvent::SaveFailed{"x"}); }, {}},
        {"temporary clips deleted", false, [] { return AppEvent(AppEvent::TempClipsDeleted{}); }, {{}, {}, false, {"clip scan"}}},
        {"game detected", false,
         [] { return AppEvent(AppEvent::GameChanged{GameInfo{"cs2", "Counter-Strike 2", "CS", "#000000", "#ffffff"}}); },
         {"Counter-Strike 2 erkannt", "Replay-Puffer startet", false, {}}, "bolt"},
        {"game ended", false, [] { return AppEvent(AppEvent::GameChanged{std::nullopt}); }, {}},
        {"notice", false, [] { return AppEvent(AppEvent::Notice{"Tastenkürzel nicht aktiv", "F8 belegt", true}); },
         {"Tastenkürzel nicht aktiv", "F8 belegt", true, {}}, "alert"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UiAppHarness h;
        UiApp& app = h.start();
        app.settings.overlay = c.overlay;
        h.started.clear();
        h.core.events.push(c.event());
        drain_ui_events(app);
        // The drain has to take the event out of the core's queue, or the next frame would handle
        // it again.
        EXPECT_TRUE(h.core.events.take().empty());
        if (c.want.toast_title) {
            ASSERT_TRUE(app.toast);
            EXPECT_EQ(app.toast->title, *c.want.toast_title);
            EXPECT_EQ(app.toast->detail, *c.want.toast_detail);
            EXPECT_EQ(app.toast->is_error, c.want.toast_error);
            EXPECT_EQ(app.toast->icon, c.icon);
        } else {
            EXPECT_FALSE(app.toast);
        }
        EXPECT_EQ(h.started, c.want.started);
    }
}

TEST(DrainUiEvents, UpdateAvailableAndSettingsChangedReadTheCore) {
    UiAppHarness h;
    UiApp& app = h.start();
    // Neither event carries any data; each only says that something changed. The values must
    // therefore be in the core before the events are pushed, because the drain reads them from
    // there.
    h.core.update.set_pending(update_info("1.2.3"));
    Settings changed = settings_default();
    changed.clip_seconds = 120;
    h.core.settings.store(changed);
    h.core.events.push(AppEvent::UpdateAvailable{});
    h.core.events.push(AppEvent::SettingsChanged{});
    drain_ui_events(app);
    EXPECT_EQ(app.update_status, "Version 1.2.3 ist verfügbar.");
    EXPECT_EQ(app.settings.clip_seconds, 120u);
}

TEST(DrainUiEvents, FileDialogRepliesByKind) {
    UiAppHarness h;
    h.connect_cloud();
    UiApp& app = h.start();
    // A video picked from disk says nothing about its game, so the share panel takes over the game
    // that is running now.
    app.current_game = GameInfo{"minecraft", "Minecraft", "MC", "#000000", "#ffffff"};

    app.open_file_dialog(FileDialogKind::Video);
    drain_ui_events(app);
    EXPECT_TRUE(app.file_dialog_rx) << "no reply yet: still waiting";
    h.dialog_reply->send(std::string("/home/u/Filme/Bester Moment.mp4"));
    drain_ui_events(app);
    EXPECT_FALSE(app.file_dialog_rx);
    ASSERT_TRUE(app.share);
    // The title is the file name without its folder and extension; the path keeps the full name.
    EXPECT_EQ(app.share->title, "Bester Moment");
    EXPECT_EQ(app.share->game, "Minecraft");
    EXPECT_EQ(app.share->game_id, "minecraft");
    EXPECT_EQ(app.share->path, "/home/u/Filme/Bester Moment.mp4");

    h.started.clear();
    app.open_file_dialog(FileDialogKind::Sound);
    h.dialog_reply->send(std::string("/home/u/tusch.ogg"));
    drain_ui_events(app);
    // Opening the dialog is recorded as started work too, so only the last entry tells what the
    // reply caused.
    EXPECT_EQ(h.started.back(), "sound import /home/u/tusch.ogg");

    h.started.clear();
    app.open_file_dialog(FileDialogKind::Folder);
    h.dialog_reply->send(std::string("/mnt/clips"));
    drain_ui_events(app);
    // A new folder becomes the save folder at once, and the clip scan that follows reads what is
    // in it.
    EXPECT_EQ(app.settings.save_dir, "/mnt/clips");
    EXPECT_EQ(h.started.back(), "clip scan");

    // Cancelled, or the dialog's thread gone without an answer: nothing, and the receiver is let go.
    h.started.clear();
    app.open_file_dialog(FileDialogKind::Folder);
    h.dialog_reply->send(std::nullopt);
    drain_ui_events(app);
    EXPECT_FALSE(app.file_dialog_rx);
    app.open_file_dialog(FileDialogKind::Folder);
    // Destroying the sender stands for a dialog thread that ended without answering. The receiver
    // must notice this and be dropped, or the app would go on waiting for a reply that cannot
    // come.
    h.dialog_reply.reset();
    drain_ui_events(app);
    EXPECT_FALSE(app.file_dialog_rx);
    // Had either empty reply been taken for a folder, a clip scan would have been recorded as a
    // third entry.
    EXPECT_EQ(h.started.size(), 2u) << "only the two dialogs";
    EXPECT_EQ(app.settings.save_dir, "/mnt/clips");
}

TEST(DrainUiEvents, WindowCommandsShowAndQuit) {
    UiAppHarness h;
    UiApp& app = h.start();
    const WindowCommandSender tx = h.core.window.sender();
    h.shell.visible = false;
    h.shell.minimized = true;
    tx.send(WindowCommand::show);
    drain_ui_events(app);
    // The order counts: the window is restored and shown before it is given the focus.
    EXPECT_EQ(h.shell.calls, (std::vector<std::string>{"unminimize", "show", "focus"}));
    EXPECT_FALSE(h.core.window.quit_requested());

    h.shell.calls.clear();
    tx.send(WindowCommand::quit);
    drain_ui_events(app);
    EXPECT_TRUE(h.core.window.quit_requested());
    // The quit flag is set as well as the close being asked for. Without the flag the close would
    // be taken for an ordinary one and turned into hiding, as the next test shows.
    EXPECT_EQ(h.shell.calls, (std::vector<std::string>{"hide", "close"}));
}

TEST(FrameUpdate, CloseHidesToTheTrayUnlessQuittingOrInScreenshotMode) {
    {
        UiAppHarness h;
        // Stands in for renaming on disk: it always succeeds and returns a clip with the new
        // title, which is how the test can see that the edit was saved.
        h.rename = [](const std::string& p, std::string_view t) { return Result<ClipInfo>(clip(p, std::string(t))); };
        UiApp& app = h.start();
        app.open_clip(clip("/v/a.mp4", "Alt"));
        // The edit is left unsaved on purpose. Closing the window has to save it on the way out of
        // the clip view.
        app.clip_page.title_edit = "Neu";
        h.frame();
        ASSERT_TRUE(thumbnail_cache_get(*app.thumbnails, "/v/.tarnwick/a.mp4.jpg", h.now) == std::nullopt);
        h.shell.close_asked = true;
        h.frame();
        // The desktop's close has to be refused before anything else in that frame, or the window
        // would be gone instead of hidden.
        EXPECT_EQ(h.shell.calls.front(), "cancel close");
        EXPECT_FALSE(h.shell.visible);
        EXPECT_FALSE(h.shell.closed);
        EXPECT_EQ(app.page, Page::Clips) << "the clip view is left, its title saved";
        EXPECT_EQ(app.open_clip_info->title, "Neu");
        // A hidden window keeps neither the player nor the thumbnails, which would hold resources
        // for nothing to show.
        EXPECT_FALSE(app.player);
        EXPECT_EQ(app.thumbnails->size(), 0u);
    }
    {
        UiAppHarness h;
        h.start();
        // The flag is set before the close request arrives, so this close is a real one and must
        // go through.
        h.core.window.request_quit();
        h.shell.close_asked = true;
        h.frame();
        EXPECT_TRUE(h.shell.closed);
        EXPECT_TRUE(h.shell.close_asked) << "not cancelled";
    }
    {
        UiAppHarness h;
        // The request is put in place before start(), so the app runs in screenshot mode from the
        // beginning.
        screenshot_request().replace(ScreenshotRequest{std::filesystem::path("/tmp/bilder"), false});
        h.start();
        h.shell.close_asked = true;
        h.frame();
        EXPECT_TRUE(h.shell.close_asked) << "the screenshot mode really closes";
        EXPECT_TRUE(h.shell.visible);
    }
}

TEST(FrameUpdate, TheDesktopsCloseRequestQuitsWhereNoTrayIconIsShown) {
    for (const bool tray : {true, false}) {
        SCOPED_TRACE(tray ? "tray icon shown" : "no tray icon");
        UiAppHarness h;
        int quits = 0;
        h.services.tray_icon_shown = [tray] { return tray; };
        // As the tray's "Beenden" does it, with the window open: the quit flag.
        h.services.quit_program = [&quits, &h] {
            // The counter shows that the quit is asked for exactly once, not again for the same
            // request.
            ++quits;
            h.core.window.request_quit();
        };
        h.start();
        h.shell.close_asked = true;
        h.frame();
        EXPECT_EQ(quits, tray ? 0 : 1);
        EXPECT_EQ(h.shell.closed, !tray) << "the window closes for the shut-down";
        EXPECT_EQ(h.shell.visible, !tray) << "hidden only to a tray that shows";
    }
}

TEST(FrameUpdate, TheFirstFrameNamesTheWindowAndOnExitForgetsIt) {
    UiAppHarness h;
    UiApp& app = h.start();
    h.frame();
    // The handle is known only once a frame has run, and it is kept twice: in the app and in a
    // global for code without access to it. On exit the global goes back to 0, so nobody addresses
    // a window that no longer exists.
    EXPECT_EQ(app.hwnd, h.shell.window_id);
    EXPECT_EQ(MAIN_WINDOW_HANDLE.load(), h.shell.window_id);
    app.on_exit();
    EXPECT_EQ(MAIN_WINDOW_HANDLE.load(), 0u);
}

TEST(FrameUpdate, AHiddenWindowDrawsNothingAndRunsAtMostEvery250ms) {
    UiAppHarness h;
    UiApp& app = h.start();
    h.now += 1h;  // clear of any earlier hidden frame in this process
    h.frame();
    EXPECT_TRUE(drawn(h.ui, "##hauptfenster"));
    app.show_toast("Hallo", "Welt", false);
    h.shell.visible = false;
    // Emptied first, so that the value checked below can come only from the hidden frame.
    h.shell.earliest_repaint.reset();
    h.frame();
    EXPECT_FALSE(app.toast) << "a hidden window drops its toast";
    EXPECT_EQ(h.shell.earliest_repaint, 500ms);
    // The first hidden frame has no recent one before it and runs at once; only the next has to
    // wait.
    EXPECT_TRUE(h.sleeps.empty());
    EXPECT_FALSE(drawn(h.ui, "##hauptfenster")) << "nothing drawn";

    h.now += 100ms;
    h.frame();
    // 100 ms have passed since the last hidden frame, so 250 - 100 = 150 ms remain to be slept.
    EXPECT_EQ(h.sleeps, std::vector<std::chrono::nanoseconds>{150ms}) << "the rest of the 250 ms";

    h.now += 1s;
    h.shell.visible = true;
    h.shell.minimized = true;
    h.frame();
    // A full second has passed, more than the 250 ms, so this frame adds no sleep and the count
    // stays at 1.
    EXPECT_EQ(h.sleeps.size(), 1u);
    EXPECT_FALSE(drawn(h.ui, "##hauptfenster")) << "a minimised window draws nothing either";
}

// One press closes one thing, from the top layer down: full screen, confirmation, update dialog,
// share panel, selection. Most cases open something lower as well, so that a wrong order shows.
// Work that is under way is passed over and not cancelled: during a download the key goes to the
// share panel, during an upload to the selection, and during an installation alone it does
// nothing.
TEST(EscapeAction, TheFirstOpenThingCloses) {
    using U = UpdateDialogState::Stage;
    using S = ShareState::Stage;
    const struct {
        const char* name;
        std::function<void(UiApp&)> setup;
        EscapeAction want;
    } cases[] = {
        {"nothing open", {}, EscapeAction::None},
        {"full screen first", [](UiApp& a) { a.fullscreen = true; a.pending_confirm = ConfirmDialog{}; a.library_page.select_mode = true; },
         EscapeAction::LeaveFullscreen},
        {"then the confirmation", [](UiApp& a) { a.pending_confirm = ConfirmDialog{}; a.share = ShareState{}; },
         EscapeAction::CloseConfirm},
        {"the update notice", [](UiApp& a) { a.update_dialog = UpdateDialogState{U::Notice, {}, {}}; a.share = ShareState{}; },
         EscapeAction::CloseUpdateDialog},
        {"a failed update", [](UiApp& a) { a.update_dialog = UpdateDialogState{U::Failed, {}, {}}; },
         EscapeAction::CloseUpdateDialog},
        {"a download runs on: the share panel next", [](UiApp& a) {
             a.update_dialog = UpdateDialogState{U::Downloading, {}, {}};
             a.share = ShareState{};
         }, EscapeAction::CloseShare},
        {"installing runs on", [](UiApp& a) { a.update_dialog = UpdateDialogState{U::Installing, {}, {}}; },
         EscapeAction::None},
        {"an upload runs on: selection ends", [](UiApp& a) {
             a.share = ShareState{};
             a.share->stage = S::Uploading;
             a.library_page.select_mode = true;
         }, EscapeAction::EndSelectMode},
        {"a finished share closes", [](UiApp& a) { a.share = ShareState{}; a.share->stage = S::Done; },
         EscapeAction::CloseShare},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UiAppHarness h;
        UiApp& app = h.start();
        if (c.setup) c.setup(app);
        // escape_action only decides and takes the app as it is; the closing itself is done by
        // apply_escape, tested next.
        EXPECT_EQ(escape_action(app), c.want);
    }
}

TEST(EscapeAction, EachActionClosesWhatItNames) {
    const struct {
        const char* name;
        std::function<void(UiApp&)> setup;
        // Tells whether the thing is gone. It is asked before the key as well, where it must be
        // false, so a case whose setup opened nothing cannot pass.
        std::function<bool(const UiApp&)> closed;
    } cases[] = {
        {"full screen", [](UiApp& a) { a.set_fullscreen(true); }, [](const UiApp& a) { return !a.fullscreen; }},
        {"confirmation", [](UiApp& a) { a.pending_confirm = ConfirmDialog{}; },
         [](const UiApp& a) { return !a.pending_confirm; }},
        {"update notice", [](UiApp& a) { a.update_dialog = UpdateDialogState{}; },
         [](const UiApp& a) { return !a.update_dialog; }},
        {"share panel", [](UiApp& a) { a.share = ShareState{}; }, [](const UiApp& a) { return !a.share; }},
        {"selection", [](UiApp& a) { a.library_page.select_mode = true; a.library_page.selected = {"/v/a.mp4"}; },
         [](const UiApp& a) { return !a.library_page.select_mode && a.library_page.selected.empty(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UiAppHarness h;
        UiApp& app = h.start();
        h.frame();
        c.setup(app);
        ASSERT_FALSE(c.closed(app));
        // The action comes from the app's own state and not from the table, so deciding and
        // carrying out are tested together.
        apply_escape(app, escape_action(app));
        EXPECT_TRUE(c.closed(app));
    }
}

TEST(FrameUpdate, EscapeAndCtrlKReachTheApp) {
    UiAppHarness h;
    UiApp& app = h.start();
    h.frame();
    // The selection is the only thing open, so Escape gets past every earlier check and ends it.
    app.library_page.select_mode = true;
    app.library_page.selected = {"/v/a.mp4"};
    h.frame_with_key(UiAppHarness::key_of(ImGuiKey_Escape));
    EXPECT_FALSE(app.library_page.select_mode);
    EXPECT_TRUE(app.library_page.selected.empty());

    app.navigate(Page::Settings);
    // From the settings page the shortcut has to do two things: change to the clips page and ask
    // its search field for the focus.
    h.frame_with_key(75 /* K */, true);
    EXPECT_EQ(app.page, Page::Clips);
    EXPECT_FALSE(app.library_page.search_focus) << "the library's search field took the request";
    // ImGui grants a requested keyboard focus one frame later, so WantTextInput is not reliable
    // before this second frame.
    h.frame();
    EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "and has the keyboard";
}

// The position is first brought into the player's length, then moved by 5, then kept between 0 and
// the clip's length. Position 50 in a player of 20 therefore gives 20 - 5 = 15, and 28 + 5 = 33 is
// cut to a clip length of 29.5. A player that reports no length counts as 0.001 long, so position
// 10 becomes 0.001 and the target 5.001.
TEST(ArrowSeekTarget, FiveSecondsKeptInsideTheClip) {
    const struct {
        const char* name;
        double player_duration, position;
        bool left, right;
        double clip_duration, want;
    } cases[] = {
        {"back", 30, 12, true, false, 30, 7},
        {"on", 30, 12, false, true, 30, 17},
        {"right wins over left", 30, 12, true, true, 30, 17},
        {"not before the start", 30, 3, true, false, 30, 0},
        {"not past the clip", 30, 28, false, true, 29.5, 29.5},
        {"a position past the player's length counts as its end", 20, 50, true, false, 30, 15},
        {"a negative position counts as 0", 20, -4, false, true, 30, 5},
        {"a player without length", 0, 10, false, true, 30, 5.001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(arrow_seek_target(c.player_duration, c.position, c.left, c.right, c.clip_duration), c.want);
    }
}

TEST(FrameUpdate, ArrowKeysSeekOnlyInTheClipViewWithoutSharePanel) {
    UiAppHarness h;
    UiApp& app = h.start();
    app.open_clip(clip("/v/a.mp4", "A", 30));
    app.player->seek(12);
    // The seek to 12 sets the starting point and is logged too, so it is removed before the key is
    // pressed; the one entry left must be 12 + 5 = 17.
    h.player_log->seeks.clear();
    h.frame_with_key(UiAppHarness::key_of(ImGuiKey_RightArrow));
    EXPECT_EQ(h.player_log->seeks, std::vector<double>{17});
    app.share = ShareState{};
    h.frame_with_key(UiAppHarness::key_of(ImGuiKey_LeftArrow));
    // Still the one seek from before: while the share panel is open, the left arrow must not move
    // the video behind it.
    EXPECT_EQ(h.player_log->seeks.size(), 1u);
}

TEST(ToastLayout, FadesInSlidesUpAndFadesOut) {
    const ImVec2 screen{1280, 800};
    const struct {
        // The times mark the ends of the fades. Half the opacity at 0.09 s means a fade-in of 0.18
        // s; 0.4 at 3.0 s, with 0.1 s left, means a fade-out of 0.25 s that ends at 3.1 s. At 3.1
        // s there is still a layout with alpha 0, and just after it there is none.
        float t;
        std::optional<float> alpha;
    } cases[] = {{0.0f, 0.0f}, {0.09f, 0.5f}, {1.0f, 1.0f}, {3.0f, 0.4f}, {3.1f, 0.0f}, {3.11f, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        const auto layout = toast_layout(c.t, 100, 200, screen);
        // Having a layout or not must agree with the table before the values are read; the case
        // without one ends on the next line.
        ASSERT_EQ(layout.has_value(), c.alpha.has_value());
        if (!layout) continue;
        EXPECT_NEAR(layout->alpha, *c.alpha, 1e-5);
        // The slide is tied to the opacity: at 0 the box lies 14 lower, at 732, at one half at
        // 725, and at full opacity it rests at 718. With its height of 58 it then ends at 776, 24
        // above the bottom, the same margin as on the right.
        EXPECT_NEAR(layout->box.min.y, 800 - 82 + (1 - *c.alpha) * 14, 1e-3);
        EXPECT_FLOAT_EQ(layout->box.height(), 58);
        EXPECT_FLOAT_EQ(layout->box.max.x, 1280 - 24);
        // 76 for the icon and margins plus the wider of the two texts, here the detail with 200
        // against the title's 100.
        EXPECT_FLOAT_EQ(layout->box.width(), 76 + 200);
    }
    // A long detail counts with at most 380 points; a wider title wins.
    EXPECT_FLOAT_EQ(toast_layout(1, 100, 900, screen)->box.width(), 76 + 380);
    EXPECT_FLOAT_EQ(toast_layout(1, 420, 900, screen)->box.width(), 76 + 420);
}

TEST(ToastLayout, PaintsInTheErrorOrSuccessColours) {
    for (bool error : {false, true}) {
        SCOPED_TRACE(error);
        test::RecordingPainter p;
        const Toast toast{"Titel", "Detail", {}, error ? "alert" : "check", error};
        // One second lies between the two fades, where the table above has an opacity of 1, so the
        // colours can be compared with the plain palette.
        paint_toast(p, toast, 1.0f, {1280, 800});
        const auto* title = p.find_text("Titel");
        ASSERT_TRUE(title);
        EXPECT_EQ(title->color, palette::kTextPrimary);
        const auto discs = p.of_kind(test::Drawn::CircleFilled);
        // Exactly one disc and one icon are expected, so the index 0 below cannot pick up some
        // other shape.
        ASSERT_EQ(discs.size(), 1u);
        EXPECT_EQ(discs[0]->color, color_alpha(error ? palette::kAlert : palette::kLevelGreen, 0.16f));
        const auto icons = p.of_kind(test::Drawn::Icon);
        ASSERT_EQ(icons.size(), 1u);
        EXPECT_EQ(icons[0]->text, error ? "alert" : "check");
    }
}

TEST(FrameUpdate, ToastAndLiveRepaints) {
    UiAppHarness h;
    UiApp& app = h.start();
    h.frame();
    app.show_toast("Hallo", "", false);
    // Cleared before each frame that is measured, so the value read afterwards belongs to that
    // frame alone.
    h.shell.earliest_repaint.reset();
    h.frame();
    EXPECT_EQ(h.shell.earliest_repaint, 16ms);
    // 3.2 s is just past the 3.1 s after which the toast has no layout any more, so this frame has
    // to remove it.
    h.now += 3200ms;
    h.frame();
    EXPECT_FALSE(app.toast) << "gone after 3.1 s";

    h.shell.earliest_repaint.reset();
    app.page = Page::Settings;
    app.settings_section = SettingsSection::Sound;
    h.frame();
    EXPECT_EQ(h.shell.earliest_repaint, 80ms) << "the level meters";

    h.shell.earliest_repaint.reset();
    app.page = Page::Clips;
    RecorderStatus filling;
    filling.running = true;
    // 5 of 30 seconds are buffered, so the display still changes and is refreshed once a second.
    // Once all 30 are there, nothing moves and no repaint may be asked for, or the idle window
    // would keep drawing.
    filling.buffered_seconds = 5;
    filling.clip_seconds = 30;
    h.core.status.publish(filling);
    h.frame();
    EXPECT_EQ(h.shell.earliest_repaint, 1s) << "the buffer is filling";
    filling.buffered_seconds = 30;
    h.core.status.publish(filling);
    h.shell.earliest_repaint.reset();
    h.frame();
    EXPECT_FALSE(h.shell.earliest_repaint);
}

// Seconds are rounded before they are split: 59.5 becomes 60 and so 1:00, never 0:60. Negative
// lengths count as 0. There are no hours, so 3725 s are 62 minutes and 5 seconds.
TEST(FormatDuration, MinutesAndTwoDigitSeconds) {
    EXPECT_EQ(format_duration(59.5), "1:00");
    EXPECT_EQ(format_duration(-3), "0:00");
    EXPECT_EQ(format_duration(3725), "62:05");
}

}  // namespace
}  // namespace reelvane::ui
