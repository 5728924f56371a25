#pragma once
// What a page asks of the app while it draws. A page that draws from a
// read-only view pushes these; the app carries them out after the page has
// drawn, in the order they came, and is the only one to call services.

#include <chrono>
#include <variant>
#include <vector>

#include "ui/state/intents_clips.hpp"
#include "ui/state/intents_home.hpp"
#include "ui/state/intents_links.hpp"
#include "ui/state/intents_settings.hpp"

namespace reelvane::ui {

class UiApp;

// The update dialog's button "Jetzt aktualisieren" / "Nochmal versuchen":
// the player stops and the installation starts afresh.
struct StartUpdateInstall {};
// "Später", the close button or a click outside the box.
struct CloseUpdateDialog {};
// The whole download is in: the dialog moves on to installing.
struct UpdateDownloaded {};
// The page shows something moving: the next frame within `after`.
struct RepaintAfter {
    std::chrono::milliseconds after;
};
// A save button (home page, clips page): a normal clip of the buffer.
struct SaveClipNow {};

using Intent = std::variant<StartUpdateInstall, CloseUpdateDialog, UpdateDownloaded, RepaintAfter, SaveClipNow, ClipsIntent,
                            HomeIntent, SettingsIntent, SharedLinksIntent>;
using Intents = std::vector<Intent>;

// Appends one intent to the frame's list. Out of line on purpose: inlined
// into a page, g++ 12 at -O3 takes the strings of the moved variant for
// maybe uninitialised.
void push_intent(Intents& intents, Intent intent);

// Carries out one intent now (the shortcuts, before the frame draws).
void apply_intent(UiApp& app, const Intent& intent);
// Carries out the intents in order and empties the list.
void apply_intents(UiApp& app, Intents& intents);

}  // namespace reelvane::ui
