// Section "Allgemein": the clip folder, the version with the update check,
// the start with the session and what closing the window does.

#include <fmt/format.h>

#include "core/clip_files.hpp"
#include "core/version.hpp"
#include "ui/pages/settings_page.hpp"
#include "ui/pages/settings_rows.hpp"
#include "ui/pages/settings_texts.hpp"
#include "ui/kit/style.hpp"
#include "ui/state/ui_app.hpp"
#include "ui/kit/widgets.hpp"

namespace reelvane::ui {

namespace {

// Clicks collected while the cards are drawn and turned into intents at the end. Changes to stored
// values do not pass through here but through the list of edits.
struct GeneralFlags {
    bool open_folder = false;
    bool change_folder = false;
    bool check = false;
    bool show_update = false;
};

}  // namespace

void general_settings(const GeneralView& view, Painter& p, float width, Intents& intents) {
    const Settings& s = view.settings;
    const TextureRef grad = view.grad;
    const PathResult& dir = view.clip_dir;
    // One label shows either the folder or the reason there is none. The prefix is stripped for
    // display only; opening the folder uses the unstripped path.
    const std::string folder = dir ? strip_verbatim_prefix(*dir) : dir.error();
    const bool update_available = view.update_available;
    SettingsEdits edits;
    GeneralFlags flags;

    settings_card(p, width, "Speicher", [&](float w) {
        add_space(2);
        settings_row(p, w, 0, true, "Speicherort", "", [&](RowControls& c) {
            const StyledButton change{.label = "Ändern", .height = 38, .kind = ButtonKind::Subtle};
            c.place(button_size(c.painter(), change));
            if (styled_button(c.painter(), change, grad).clicked) flags.change_folder = true;
            const StyledButton open{.label = "Öffnen", .height = 38, .kind = ButtonKind::Ghost};
            c.place(button_size(c.painter(), open));
            if (styled_button(c.painter(), open, grad).clicked) flags.open_folder = true;
        });
        // The row above gets an empty hint because the folder takes that place. The negative space
        // pulls the label 14 points up towards the row, and being wrapped it can show a long path
        // in several lines.
        add_space(-14);
        wrapped_label(font_id(12.0f, FontWeight::Regular), palette::kTextMuted, folder);
        add_space(12);
    });
    add_space(14);

    settings_card(p, width, "Über Reelvane", [&](float w) {
        add_space(2);
        const std::string hint = update_hint(view.update_status, view.update_host);
        settings_row(p, w, 0, true, fmt::format("Version {}", PROGRAM_VERSION), hint, [&](RowControls& c) {
            // One button or the other is drawn, never both, so a frame cannot ask for a new check
            // and for the found update at once.
            if (update_available) {
                const StyledButton b{.label = "Update ansehen", .height = 38, .kind = ButtonKind::Image};
                c.place(button_size(c.painter(), b));
                if (styled_button(c.painter(), b, grad).clicked) flags.show_update = true;
            } else {
                const StyledButton b{.label = "Nach Updates suchen", .height = 38, .kind = ButtonKind::Subtle};
                c.place(button_size(c.painter(), b));
                if (styled_button(c.painter(), b, grad).clicked) flags.check = true;
            }
        });
    });
    add_space(14);

    settings_card(p, width, "Start", [&](float w) {
        add_space(2);
        settings_row(p, w, 0, true, "Mit dem System starten", "Reelvane startet automatisch, wenn du dich anmeldest",
                     [&](RowControls& c) {
                         c.place(toggle_size());
                         // The edit flips the value it finds when it is applied, not the one drawn
                         // here, so two such edits in a row cancel each other out.
                         if (toggle_switch(c.painter(), s.autostart, grad).clicked)
                             edits.push_back([](Settings& x) { x.autostart = !x.autostart; });
                     });
        // Measured at the card's left edge before the indented row; the connector needs it
        // afterwards to reach back to the row above.
        const float content_left = ImGui::GetCursorScreenPos().x;
        add_space(2);
        // Indented by 18 and tied to the autostart value, since starting minimised concerns only
        // the automatic start. Its own setting is kept when autostart is turned off, as that edit
        // does not touch it.
        const RowResult sub = settings_row(
            p, w, 18, s.autostart, "Minimiert starten",
            "Nur im Tray, ohne Fenster – spart Arbeitsspeicher. Die Aufnahme läuft trotzdem.", [&](RowControls& c) {
                c.place(toggle_size());
                if (toggle_switch(c.painter(), s.start_minimized, grad).clicked)
                    edits.push_back([](Settings& x) { x.start_minimized = !x.start_minimized; });
            });
        // Drawn last because it needs the finished rectangle of the sub row, whose height is known
        // only after its layout.
        row_connector(p, sub.rect, content_left);
    });
    add_space(14);

    settings_card(p, width, "Hintergrund", [&](float w) {
        add_space(2);
        // This row only explains a fixed behaviour. The empty callback means there is no control,
        // and so nothing here adds an edit.
        settings_row(p, w, 0, true, "Fenster schließen = Tray",
                     "Reelvane läuft nach dem Schließen unsichtbar weiter (Rechtsklick aufs Tray-Icon → Beenden). Ohne "
                     "Fenster wird keine Grafik gezeichnet.",
                     {});
    });
    add_space(14);

    // The request for the pending update goes ahead of the edits; the folder and check requests
    // follow them.
    if (flags.show_update) intents.emplace_back(SettingsIntent{ShowPendingUpdate{}});
    push_settings_edits(intents, edits);
    // Without a valid folder dir holds an error and has no path to read, so the test is needed
    // before dereferencing; a click on the button then adds no intent.
    if (flags.open_folder && dir) intents.emplace_back(SettingsIntent{OpenClipFolder{dir->string()}});
    if (flags.change_folder) intents.emplace_back(SettingsIntent{ChooseFile{FileDialogKind::Folder}});
    if (flags.check) intents.emplace_back(SettingsIntent{CheckForUpdates{}});
}

// Builds the view anew for each call, so the clip folder and the update state are read afresh and
// a change shows the next time the section is drawn.
void general_settings(UiApp& app, Painter& p, float width) {
    general_settings(GeneralView{.settings = app.settings,
                                 .grad = app.grad_texture(),
                                 .clip_dir = settings_clip_dir(app),
                                 .update_available = app.core().update.pending().has_value(),
                                 .update_status = app.update_status,
                                 .update_host = app.services().update_host()},
                     p, width, app.intents);
}

}  // namespace reelvane::ui
