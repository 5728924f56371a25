#pragma once
// Capturing a new global hotkey in the settings: after a click on a hotkey
// box the next key combination pressed anywhere becomes that hotkey. The
// keys are read from the keyboard's whole state each frame rather than
// from the window's key events, so the chord is seen exactly as the hotkey
// grab will see it later.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/settings.hpp"
#include "platform/x11_held_keys.hpp"
#include "ui/kit/painter.hpp"

namespace reelvane::ui {

class UiApp;

// The rows of the hotkey card, as UiApp.hotkey_capture holds them.
enum class HotkeyRow : std::uint32_t { clip = 0, temp = 1, toggle = 2 };

// Where the held keys come from: the X server for the window, a fake in tests.
class HotkeyKeySource {
public:
    virtual ~HotkeyKeySource() = default;
    // None when the keyboard cannot be read this frame.
    virtual std::optional<platform::HeldKeys> held() = 0;
};
// XQueryKeymap on the main window's display.
std::shared_ptr<HotkeyKeySource> window_key_source();

// One frame of a capture.
struct CaptureStep {
    enum class Outcome : std::uint8_t { waiting, cancelled, chosen };
    Outcome outcome = Outcome::waiting;
    std::string hotkey;  // chosen: modifiers first, then the key's name
};
// The first named key (settings key codes 8–254 without the modifier
// codes) ends an armed capture: Escape cancels, any other key is chosen
// with the held modifiers. A capture arms once no named key and no
// modifier is held, so the click that started it and keys held from
// before never count.
CaptureStep capture_step(bool& armed, const platform::HeldKeys& held);

// The toast's detail for a stored hotkey: "Ctrl" as the German "Strg".
std::string hotkey_toast_detail(std::string_view hotkey);

// The capture's frame step (the per-frame update runs it while a capture is
// set). A capture left running outside the section "Tastenkürzel" or in a
// hidden window is cancelled: otherwise the next key typed anywhere would
// become a system-wide hotkey.
void poll_hotkey_capture(UiApp& app);

// The hotkey box of a row: 230 while captured, 150 when empty, else the
// large key caps + 28 and at least 96.
float hotkey_box_width(Painter& p, std::string_view hotkey, bool captured);

// The settings key a row writes: clip, temp, and toggle for any other row.
std::string& hotkey_text(Settings& s, std::uint32_t row);

}  // namespace reelvane::ui
