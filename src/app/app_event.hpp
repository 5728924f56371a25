#pragma once
// An entry of the app-wide event queue, taken by the window once per frame.

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/clip_info.hpp"
#include "core/game_info.hpp"

namespace reelvane {

struct AppEvent {
    struct ClipSaved {
        ClipInfo clip;
    };
    struct SaveFailed {
        std::string text;
    };
    struct TempClipsDeleted {};
    struct IconsChanged {};
    // The newly detected game; none when the game has ended.
    struct GameChanged {
        std::optional<GameInfo> game;
    };
    // The update itself is on the update board.
    struct UpdateAvailable {};
    // The window reads the live settings.
    struct SettingsChanged {};
    struct Notice {
        std::string title;
        std::string text;
        bool error = false;
    };

    using Kind = std::variant<ClipSaved, SaveFailed, TempClipsDeleted, IconsChanged, GameChanged, UpdateAvailable,
                              SettingsChanged, Notice>;

    template <class E>
        requires std::is_constructible_v<Kind, E&&>
    AppEvent(E&& event) : kind(std::forward<E>(event)) {}

    Kind kind;
};

}  // namespace reelvane
