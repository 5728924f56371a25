/*
 * Carries out what pages and shortcuts asked for, by visiting the intent variant. App-wide intents
 * are handled here, while the clips, home, settings and links groups go on to their own visitors.
 */
#include "ui/state/intents.hpp"

#include <memory>

#include "ui/state/ui_app.hpp"

namespace reelvane::ui {

namespace {

void start_update_install(UiApp& app) {
    // A fresh progress for each attempt, so a retry does not show the figures of the failed one.
    auto progress = std::make_shared<TransferProgress>();
    app.update_dialog = UpdateDialogState{UpdateDialogState::Stage::Downloading, {}, app.now(), progress};
    if (app.player) {
        app.player->stop();
        app.player.reset();
    }
    // Moved only now, after the dialog has taken its own share of it.
    app.services().update_install(app.workers(), app.ui_tx, std::move(progress));
}

struct Apply {
    UiApp& app;
    void operator()(const StartUpdateInstall&) const { start_update_install(app); }
    void operator()(const CloseUpdateDialog&) const { app.update_dialog.reset(); }
    void operator()(const UpdateDownloaded&) const {
        // A late message must not reopen a closed dialog or alter another stage.
        if (app.update_dialog && app.update_dialog->stage == UpdateDialogState::Stage::Downloading)
            app.update_dialog->stage = UpdateDialogState::Stage::Installing;
    }
    void operator()(const RepaintAfter& r) const { app.window().request_repaint_after(r.after); }
    void operator()(const SaveClipNow&) const { app.services().save_clip(); }
    void operator()(const ClipsIntent& i) const { apply_clips_intent(app, i); }
    void operator()(const HomeIntent& h) const { apply_home_intent(app, h); }
    void operator()(const SettingsIntent& s) const { apply_settings_intent(app, s); }
    void operator()(const SharedLinksIntent& l) const { apply_links_intent(app, l); }
};

}  // namespace

void apply_intent(UiApp& app, const Intent& intent) { std::visit(Apply{app}, intent); }

void apply_intents(UiApp& app, Intents& intents) {
    Intents taken;
    // Intents pushed while these run land in the emptied list and wait for the next call, so the
    // loop's vector never changes.
    taken.swap(intents);
    for (const Intent& intent : taken) apply_intent(app, intent);
}

void push_intent(Intents& intents, Intent intent) { intents.push_back(std::move(intent)); }

}  // namespace reelvane::ui
