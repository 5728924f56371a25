#pragma once
// What the clip library, its cards, the clip menu and the clip view ask of
// the app while they draw. The app carries them out after the frame.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/errors.hpp"
#include "core/clip_info.hpp"

namespace reelvane::ui {

class UiApp;

// A question that waits for the user's yes (the clips it is about).
struct ConfirmDialog {
    std::string title;
    std::string text;
    std::vector<std::string> paths;
    // The library's selection (counts, clears the selection), not one clip
    // of the menu or the clip view (stops the player, returns to the library).
    bool many = false;
};

// A click on a card, "Abspielen" of the hero card or the menu: the clip view
// opens with its player.
struct OpenClip {
    ClipInfo clip;
};
// The star of a card or the clip view, "Favorit" / "Kein Favorit mehr" of the menu.
struct SetClipFavourite {
    std::string path;
    bool favourite = false;
};
// "Link erstellen": the share panel for the clip.
struct BeginShare {
    std::string title;
    std::string game;
    std::string game_id;
    std::optional<std::string> path;
    std::optional<std::string> thumbnail;
};
// A secondary click on a card: its menu at that point.
struct OpenClipMenu {
    std::string path;
    float x = 0;
    float y = 0;
};
// An item of the menu was chosen, Esc, a click outside it, or its clip is gone.
struct CloseClipMenu {};
// "Behalten (nicht löschen)": the temporary clip stays.
struct KeepClip {
    std::string path;
};
// "Umbenennen": the rename dialog with the clip's title.
struct AskRenameClip {
    std::string path;
    std::string title;
};
struct ShowClipInFolder {
    std::string path;
};
// "Löschen": the confirmation dialog for the clips (`many` for the library's selection).
struct AskDeleteClips {
    ConfirmDialog dialog;
};
// Cards clicked in selection mode, "Alle sichtbaren", Ctrl+A: these clips
// join (or leave) the selection.
struct SetClipsSelected {
    std::vector<std::string> paths;
    bool selected = false;
};
// "Auswählen" and "Fertig"; leaving selection mode empties the selection.
struct SetSelectMode {
    bool on = false;
};
struct SetClipSort {
    std::uint32_t sort = 0;
};
// A game chip: none for "Alle", "fav" for the favourites, else a game id.
struct SetGameFilter {
    std::optional<std::string> filter;
};
struct SetClipSearch {
    std::string text;
};
// Ctrl+K: the search field is to take the focus.
struct FocusClipSearch {};
// The search field has taken the focus it was asked to take.
struct ClipSearchFocused {};
// "Video teilen": the file dialog for a video.
struct ChooseVideoToShare {};
// The cloud card: the page of shared links.
struct ShowSharedLinks {};

// ---- the clip view ----

// "Zurück", or the clip view without a clip.
struct ShowClips {};
// The timeline, the scrub bar or a moved handle.
struct SeekClip {
    double seconds = 0;
};
// A handle was dragged: the chosen part of the clip.
struct SetTrim {
    double start = 0;
    double end = 0;
};
// The picture or the play button: play or pause within the chosen part.
struct TogglePlayInSelection {};
struct SetClipMuted {
    bool muted = false;
};
struct SetFullscreen {
    bool on = false;
};
// The volume pop-up: the player's volume, 0..100.
struct SetClipVolume {
    std::uint32_t volume = 0;
};
// The sound outline of a clip is not known yet: one worker computes it.
struct StartWaveform {
    std::string path;
    std::uint64_t size = 0;
};
// "Ausschnitt speichern" with a part chosen: the cut is written by a worker.
struct StartTrimExport {
    std::string path;
    double start = 0;
    double end = 0;
};
// A hint or an error of the clip area as a toast.
struct ClipsToast {
    std::string title;
    std::string detail;
    bool is_error = false;
};
// The title field's text, and its end (the title is stored when it changed).
struct EditClipTitle {
    std::string text;
};
struct SaveClipTitle {};

// ---- the share panel ----

// The panel's title field.
struct EditShareTitle {
    std::string text;
};
// "Hochladen & Link erstellen" / "Nochmal versuchen": the upload with this title.
struct StartUpload {
    std::string title;
};
// "Kopieren": the link to the clipboard, with the toast "Link kopiert".
struct CopyShareLink {
    std::string link;
};
// The close button or a click outside the panel while nothing uploads.
struct CloseSharePanel {};

using ClipsIntent =
    std::variant<OpenClip, SetClipFavourite, BeginShare, OpenClipMenu, CloseClipMenu, KeepClip, AskRenameClip,
                 ShowClipInFolder, AskDeleteClips, SetClipsSelected, SetSelectMode, SetClipSort, SetGameFilter,
                 SetClipSearch, FocusClipSearch, ClipSearchFocused, ChooseVideoToShare, ShowSharedLinks, ShowClips,
                 SeekClip, SetTrim, TogglePlayInSelection, SetClipMuted, SetFullscreen, SetClipVolume, StartWaveform,
                 StartTrimExport, ClipsToast, EditClipTitle, SaveClipTitle, EditShareTitle, StartUpload, CopyShareLink,
                 CloseSharePanel>;

void apply_clips_intent(UiApp& app, const ClipsIntent& intent);

// The entry with the path (and the opened clip, when it is that clip) becomes `clip`.
void replace_clip_entry(UiApp& app, const std::string& path, const ClipInfo& clip);
// A clip the services changed: its entry replaced as above (true), or the
// toast "Nicht gespeichert" with the services' error.
bool take_updated_clip(UiApp& app, const std::string& path, const Result<ClipInfo>& updated);
// Stores the favourite flag through the core and refreshes the entry (and
// the opened clip); the toast "Nicht gespeichert" on failure.
void set_clip_flag(UiApp& app, const std::string& path, bool favourite);

}  // namespace reelvane::ui
