#pragma once
// What the settings page and its sections ask of the app while they draw;
// the app carries it out after the frame, in the order it came.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "core/benchmark_progress.hpp"
#include "core/settings.hpp"

namespace reelvane::ui {

class UiApp;
class UiServices;
enum class SettingsSection : std::uint8_t;
enum class FileDialogKind : std::uint8_t;

// A tab of the strip: the page shows that section from now on.
struct SelectSettingsSection {
    SettingsSection section;
};
// One change of the settings through the app's edit, with its toast
// "Nicht gespeichert" when it is refused; the success toast (icon "check")
// only when it was stored.
struct EditSetting {
    struct Toast {
        std::string title;
        std::string detail;
    };
    std::function<void(Settings&)> edit;
    std::optional<Toast> stored_toast;
};
// "Test starten" / "Nochmal testen", or the automatic quality switched on.
struct StartBenchmark {};
// The refresh button of "Ton-Ausgabe": the device lists are read again.
struct ReloadAudioDevices {};
// The save sound's volume slider moved; the press that moved it plays the
// sound once it ends.
struct SetSaveSoundVolume {
    std::uint32_t percent = 0;
};
// What the feedback card plays or shows after its edits: the sample notice
// (at the stored corner) with its sound, else the save sound for a preview
// click or for the end of a press that changed the volume.
struct PreviewSaveFeedback {
    struct Notice {
        std::string title;
        std::string text;
    };
    std::optional<Notice> notice;
    bool sound = false;
    bool volume_released = false;
};
// A file or folder dialog of the page (the save sound, the clip folder).
struct ChooseFile {
    FileDialogKind kind;
};
// "Öffnen" of the clip folder.
struct OpenClipFolder {
    std::string path;
};
// "Nach Updates suchen".
struct CheckForUpdates {};
// "Update ansehen": the update dialog at its notice.
struct ShowPendingUpdate {};
// A click on a hotkey box: the next chord becomes that row's hotkey.
struct StartHotkeyCapture {
    std::uint32_t row = 0;
};
// The section "Im Clip" asks once per window for the cameras.
struct ListCameras {};
// "Verbinden": the fields' connection is stored, then the account asked for.
struct ConnectCloud {
    std::function<void(Settings&)> store;
};

using SettingsIntent =
    std::variant<SelectSettingsSection, EditSetting, StartBenchmark, ReloadAudioDevices, SetSaveSoundVolume,
                 PreviewSaveFeedback, ChooseFile, OpenClipFolder, CheckForUpdates, ShowPendingUpdate,
                 StartHotkeyCapture, ListCameras, ConnectCloud>;

void apply_settings_intent(UiApp& app, const SettingsIntent& intent);

// The body of the page's benchmark thread: the run, and the record marked
// finished on every way out (a refused run, an exception), so the page
// never waits for a test that has ended.
void settings_benchmark_body(const BenchmarkProgressRef& progress, UiServices& services);
// The same rule around any benchmark run (the screenshot walk's too).
void run_benchmark_marking_finished(const BenchmarkProgressRef& progress, const std::function<void()>& run);

}  // namespace reelvane::ui
