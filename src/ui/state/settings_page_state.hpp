#pragma once
// What the settings page keeps between its frames: the falling level bars
// of "Ton", the press on the save sound's volume and the text typed into
// the cloud fields.

#include <string>

namespace reelvane::ui {

struct SettingsPageState {
    float level_out = 0;  // the level bars of section "Ton", 0..1, falling between frames
    float level_mic = 0;
    // The press or drag on the save sound's volume has changed it (it plays once when it ends).
    bool sound_volume_pressed_change = false;
    // The cloud fields as typed; only the stored settings hold the trimmed values.
    std::string server_edit;
    std::string token_edit;
};

}  // namespace reelvane::ui
