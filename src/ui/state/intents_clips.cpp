/*
 * Applies the clip pages' intents to the app's state, its player and its services.
 * apply_clips_intent picks one ApplyClips overload per intent; most change a field or forward a
 * call, and the longer ones use the helpers above. Service calls that return a changed clip pass
 * through take_updated_clip, which keeps the list and the open clip in step or shows the error.
 */
#include "ui/state/intents_clips.hpp"

#include <memory>

#include "ui/state/clip_player_rules.hpp"
#include "ui/state/ui_app.hpp"

namespace reelvane::ui {

// Matches on the path given, not on clip.path, so the new entry may carry a different one. The
// open clip is a separate copy and has to be replaced as well.
void replace_clip_entry(UiApp& app, const std::string& path, const ClipInfo& clip) {
    for (ClipInfo& c : app.clips)
        if (c.path == path) c = clip;
    if (app.open_clip_info && app.open_clip_info->path == path) app.open_clip_info = clip;
}

// On failure nothing is replaced and the user sees the error; the result tells the caller whether
// to report success.
bool take_updated_clip(UiApp& app, const std::string& path, const Result<ClipInfo>& updated) {
    if (!updated) {
        app.show_toast("Nicht gespeichert", updated.error(), true);
        return false;
    }
    replace_clip_entry(app, path, *updated);
    return true;
}

void set_clip_flag(UiApp& app, const std::string& path, bool favourite) {
    take_updated_clip(app, path, app.services().set_clip_favourite(path, favourite));
}

namespace {

void keep(UiApp& app, const std::string& path) {
    // The confirming toast appears only after success, since the failure toast has already been
    // shown by then.
    if (!take_updated_clip(app, path, app.services().keep_clip(path))) return;
    app.show_toast("Clip wird behalten", "Er wird nicht mehr automatisch gelöscht", false);
}

void start_upload(UiApp& app, const std::string& title) {
    // The panel may be gone by the time this runs; then there is nothing to upload.
    if (!app.share) return;
    ShareState& share = *app.share;
    share.stage = ShareState::Stage::Uploading;
    share.started = app.now();
    if (!share.progress) share.progress = std::make_shared<TransferProgress>();
    // A retry reuses the progress object, so the old figures are cleared before the job gets it.
    share.progress->store(0, 0);
    app.services().upload(app.workers(), app.ui_tx, UploadJob{share.path, title, share.game, share.progress});
}

struct ApplyClips {
    UiApp& app;
    void operator()(const OpenClip& i) const { app.open_clip(i.clip); }
    void operator()(const SetClipFavourite& i) const { set_clip_flag(app, i.path, i.favourite); }
    void operator()(const BeginShare& i) const { app.begin_share(i.title, i.game, i.game_id, i.path, i.thumbnail); }
    void operator()(const OpenClipMenu& i) const { app.library_page.context_menu = ClipContextMenu{i.path, i.x, i.y}; }
    void operator()(const CloseClipMenu&) const { app.library_page.context_menu.reset(); }
    void operator()(const KeepClip& i) const { keep(app, i.path); }
    void operator()(const AskRenameClip& i) const { app.rename = RenameDialog{i.path, i.title}; }
    void operator()(const ShowClipInFolder& i) const { app.services().show_in_folder(i.path); }
    void operator()(const AskDeleteClips& i) const {
        // An empty selection opens no confirmation.
        if (!i.dialog.paths.empty()) app.pending_confirm = i.dialog;
    }
    // Adds or removes just the given paths and leaves the rest of the selection alone.
    void operator()(const SetClipsSelected& i) const {
        for (const std::string& path : i.paths) {
            if (i.selected)
                app.library_page.selected.insert(path);
            else
                app.library_page.selected.erase(path);
        }
    }
    void operator()(const SetSelectMode& i) const {
        app.library_page.select_mode = i.on;
        // Leaving select mode drops the selection, so no hidden choice is left for a later action.
        if (!i.on) app.library_page.selected.clear();
    }
    void operator()(const SetClipSort& i) const { app.library_page.sort = i.sort; }
    void operator()(const SetGameFilter& i) const { app.library_page.game_filter = i.filter; }
    void operator()(const SetClipSearch& i) const { app.library_page.search = i.text; }
    // A one-shot request: the flag stays up until the page reports through ClipSearchFocused that
    // the field has the focus.
    void operator()(const FocusClipSearch&) const { app.library_page.search_focus = true; }
    void operator()(const ClipSearchFocused&) const { app.library_page.search_focus = false; }
    void operator()(const ChooseVideoToShare&) const { app.open_file_dialog(FileDialogKind::Video); }
    void operator()(const ShowSharedLinks&) const { app.navigate(Page::Shared); }
    void operator()(const ShowClips&) const { app.navigate(Page::Clips); }
    void operator()(const SeekClip& i) const {
        if (app.player) app.player->seek(i.seconds);
    }
    void operator()(const SetTrim& i) const {
        app.clip_page.trim_start = i.start;
        app.clip_page.trim_end = i.end;
    }
    void operator()(const TogglePlayInSelection&) const {
        // The player may be null here; the callee checks it.
        toggle_play_in_selection(app.player.get(), {app.clip_page.trim_start, app.clip_page.trim_end});
    }
    // Changes the player only and leaves the stored volume alone. The next SetClipVolume decides
    // muting afresh, so any volume above 0 unmutes.
    void operator()(const SetClipMuted& i) const {
        if (app.player) app.player->set_muted(i.muted);
    }
    void operator()(const SetFullscreen& i) const { app.set_fullscreen(i.on); }
    void operator()(const SetClipVolume& i) const {
        // Stored even without a player, so the page keeps the chosen value. The field holds the
        // raw number; the limit of 100 applies only on the way into the player.
        app.clip_page.volume = i.volume;
        apply_volume(app.player.get(), app.clip_page.volume);
    }
    void operator()(const StartWaveform& i) const { app.services().start_waveform(app.workers(), i.path, i.size); }
    void operator()(const StartTrimExport& i) const {
        // Marks the export as running before the service is called; the request carries ui_tx
        // along.
        app.clip_page.trimming = true;
        app.services().start_trim_export(TrimRequest{app.ui_tx, i.path, i.start, i.end});
    }
    void operator()(const ClipsToast& i) const { app.show_toast(i.title, i.detail, i.is_error); }
    void operator()(const EditClipTitle& i) const { app.clip_page.title_edit = i.text; }
    void operator()(const SaveClipTitle&) const { app.save_title_edit(); }
    void operator()(const EditShareTitle& i) const {
        // An edit that arrives after the panel was closed is dropped.
        if (app.share) app.share->title = i.text;
    }
    void operator()(const StartUpload& i) const { start_upload(app, i.title); }
    void operator()(const CopyShareLink& i) const {
        app.window().copy_text(i.link);
        app.show_toast_detail("Link kopiert", i.link, false, "copy");
    }
    void operator()(const CloseSharePanel&) const { app.share.reset(); }
};

}  // namespace

// std::visit needs an overload for every alternative, so a new clips intent without a handler in
// ApplyClips does not compile.
void apply_clips_intent(UiApp& app, const ClipsIntent& intent) { std::visit(ApplyClips{app}, intent); }

}  // namespace reelvane::ui
