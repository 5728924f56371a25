#include "ui/state/intents_home.hpp"

#include <fmt/format.h>

#include "base/text.hpp"
#include "ui/state/intents_clips.hpp"
#include "ui/state/ui_app.hpp"

namespace reelvane::ui {

namespace {

void confirm_single(UiApp& app, const std::string& path) {
    if (app.player) {
        app.player->stop();
        app.player.reset();
    }
    const Status deleted = app.services().delete_clip(path);
    if (deleted)
        app.show_toast("Clip gelöscht", "", false);
    else
        app.show_toast("Löschen fehlgeschlagen", deleted.error(), true);
    app.start_clip_scan();
    app.navigate(Page::Clips);
}

void confirm_many(UiApp& app, const std::vector<std::string>& paths) {
    std::size_t failed = 0;
    for (const std::string& path : paths) {
        const bool ok = app.services().delete_clip(path).has_value();
        if (!ok) ++failed;
    }
    app.library_page.selected.clear();
    app.start_clip_scan();
    const std::size_t deleted = paths.size() - failed;
    if (failed > 0)
        app.show_toast_title(fmt::format("{} gelöscht, {} fehlgeschlagen", deleted, failed), "Clip evtl. gerade geöffnet?",
                             true, "alert");
    else if (paths.size() == 1)
        app.show_toast("Clip gelöscht", "", false);
    else
        app.show_toast_title(fmt::format("{} Clips gelöscht", paths.size()), "", false, "check");
}

void confirm_deletion(UiApp& app, const ConfirmDeletion& request) {
    app.pending_confirm.reset();
    if (request.many)
        confirm_many(app, request.paths);
    else if (!request.paths.empty())
        confirm_single(app, request.paths.front());
}

void save_rename(UiApp& app, const SaveRename& request) {
    app.rename.reset();
    const std::string title = trim_white_space(request.title);
    if (title.empty()) return;
    const bool open = app.open_clip_info && app.open_clip_info->path == request.path;
    const auto renamed = app.services().rename_clip(request.path, title);
    if (!take_updated_clip(app, request.path, renamed)) return;
    if (open) app.clip_page.title_edit = renamed->title;
    app.show_toast_detail("Umbenannt", renamed->title, false, "check");
}

struct Apply {
    UiApp& app;
    void operator()(const SetBufferOn& s) const {
        app.edit_settings([on = s.on](Settings& x) { x.buffer_on = on; });
    }
    void operator()(const OpenSettingsPage&) const { app.navigate(Page::Settings); }
    void operator()(const ShowGameClips& s) const {
        app.library_page.game_filter = s.game_id;
        app.navigate(Page::Clips);
    }
    void operator()(const SelectProfile& s) const { app.profiles_page.selected = s.game_id; }
    void operator()(const ConfirmDeletion& c) const { confirm_deletion(app, c); }
    void operator()(const DismissConfirm&) const { app.pending_confirm.reset(); }
    void operator()(const SaveRename& r) const { save_rename(app, r); }
    void operator()(const DismissRename&) const { app.rename.reset(); }
};

}  // namespace

void apply_home_intent(UiApp& app, const HomeIntent& intent) { std::visit(Apply{app}, intent); }

}  // namespace reelvane::ui
