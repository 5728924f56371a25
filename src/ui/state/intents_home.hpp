#pragma once
// What the home page, the game-profiles page and the confirm and rename
// dialogs ask of the app while they draw; carried out after the frame.

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace reelvane {
struct Settings;
}

namespace reelvane::ui {

class UiApp;

// The buffer switch, with the value it is to take.
struct SetBufferOn {
    bool on = false;
};
// A setting chip: the settings page.
struct OpenSettingsPage {};
// A game tile with clips: the library filtered to that game.
struct ShowGameClips {
    std::string game_id;
};

// The profile being edited from now on; none: Standard.
struct SelectProfile {
    std::optional<std::string> game_id;
};

// The delete confirmation's yes: one clip of the menu or the clip view, or
// the library's selection (`many`).
struct ConfirmDeletion {
    std::vector<std::string> paths;
    bool many = false;
};
// "Abbrechen" or a click outside the box.
struct DismissConfirm {};
// The rename dialog's save with the title as typed.
struct SaveRename {
    std::string path;
    std::string title;
};
struct DismissRename {};

using HomeIntent = std::variant<SetBufferOn, OpenSettingsPage, ShowGameClips,
                                SelectProfile, ConfirmDeletion, DismissConfirm, SaveRename, DismissRename>;

void apply_home_intent(UiApp& app, const HomeIntent& intent);

}  // namespace reelvane::ui
