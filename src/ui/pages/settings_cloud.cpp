// Section "Cloud": one card with the two fields, the connection line and
// "Verbinden". Connecting stores both fields through the core, then asks
// the server for the account; the reply ends the connecting state.

#include "ui/pages/settings_cloud.hpp"

#include <chrono>

#include "base/text.hpp"
#include "ui/pages/router.hpp"
#include "ui/pages/settings_page.hpp"
#include "ui/pages/settings_rows.hpp"
#include "ui/pages/settings_texts.hpp"
#include "ui/kit/style.hpp"
#include "ui/state/ui_app.hpp"
#include "ui/kit/widgets.hpp"

namespace reelvane::ui {

namespace {

const ImVec2 kFieldSize{300, 36};  // hint_text_field's box

void field_row(Painter& p, float width, std::string_view label, std::string_view hint, std::string& buffer,
               std::string_view field_hint, bool masked) {
    settings_row(p, width, 0, true, label, hint, [&](RowControls& c) {
        // The box has to be placed before the field is drawn, because the field appears at the
        // cursor that place sets.
        c.place(kFieldSize);
        (void)hint_text_field(buffer, field_hint, masked);
    });
}

}  // namespace

// White space goes first, since a trailing blank would hide the slash behind it: " host// "
// becomes "host". An address made only of slashes ends up empty. The key is only trimmed, so a
// slash at its end stays.
CloudInput cloud_input(std::string_view server_buffer, std::string_view token_buffer) {
    std::string server = trim_white_space(server_buffer);
    while (!server.empty() && server.back() == '/') server.pop_back();
    return {std::move(server), trim_white_space(token_buffer)};
}

// Runs as the change carried by the connect intent, not while the card is drawn; typing alone
// leaves the stored connection as it is.
void set_cloud_connection(Settings& settings, const CloudInput& input) {
    settings.server_url = input.server_url;
    settings.token = input.token;
    settings.token_sealed.clear();
}

void cloud_settings(const CloudView& view, SettingsPageState& state, Painter& p, float width, Intents& intents) {
    // The fields edit the page's buffers, which keep what was typed; only
    // the stored settings hold the trimmed values.
    std::string& server = state.server_edit;
    std::string& token = state.token_edit;
    // Set from inside the nested callbacks and read after the card is complete, so a click adds at
    // most one intent per frame.
    bool connect_clicked = false;

    settings_card(p, width, "Cloud & Teilen", [&](float w) {
        add_space(2);
        field_row(p, w, "Server-Adresse", "Die Domain deines Reelvane-Servers", server, kCloudServerHint, false);
        separator_line(p);
        add_space(2);
        field_row(p, w, "Zugangsschlüssel", "Bekommst du vom Server-Admin", token, kCloudKeyHint, true);
        separator_line(p);
        add_space(10);
        // Read before the line is drawn, because drawing it moves the cursor. The offset of 9 is
        // (38 - 20) / 2.
        const ImVec2 line = ImGui::GetCursorScreenPos();
        // The dot's 10 × 20 area, centred on the 38-point line.
        if (ui_map_enabled()) ui_map_add("cloud_status", Rect::from_size({line.x, line.y + 9}, {10, 20}));
        cloud_status_line(
            p, view.account, view.cloud_error,
            [&](RightToLeft& row) {
                // The label is also the source of the button's key in the UI map, so that key
                // differs while a connection is being made.
                const StyledButton b{.label = view.connecting ? "Verbinde …" : "Verbinden",
                                     .height = 38,
                                     .enabled = !view.connecting,
                                     .kind = ButtonKind::Image};
                const Response r = place_button(p, row, b);
                if (ui_map_enabled()) ui_map_add(ui_map_key(b.label), r.rect);
                // The connecting state is tested here as well as in the button's enabled flag, so
                // a second request cannot start from this button before the first has ended.
                if (r.clicked && !view.connecting) connect_clicked = true;
            },
            view.grad);
        add_space(10);
    });
    add_space(14);

    // The fields are trimmed at the moment of the click and the result is captured by value. The
    // change may be applied after this function has returned, and later typing in the buffers does
    // not alter it.
    if (connect_clicked)
        intents.emplace_back(SettingsIntent{ConnectCloud{
            [input = cloud_input(server, token)](Settings& s) { set_cloud_connection(s, input); }}});
}

void cloud_settings(UiApp& app, Painter& p, float width) {
    cloud_settings(CloudView{.grad = app.grad_texture(),
                             .account = app.account,
                             .cloud_error = app.cloud_error,
                             .connecting = app.connecting},
                   app.settings_page, p, width, app.intents);
}

}  // namespace reelvane::ui
