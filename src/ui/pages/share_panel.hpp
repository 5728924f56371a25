#pragma once
// The share panel: one file uploaded to the user's own cloud server and its
// link handed out. Its layout is a pure function of the screen, the upload's
// progress and the account, shared by the drawing and the tests.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "ui/kit/painter.hpp"
#include "ui/kit/thumbnail_cache.hpp"
#include "ui/state/intents.hpp"
#include "ui/state/ui_app.hpp"

namespace reelvane::ui {

inline const ImVec2 kShareBoxSize{480, 470};
inline constexpr float kShareContentWidth = 424;

// Places of the panel in points; (L, T, R, B) is the box.
struct ShareLayout {
    Rect box;
    Rect preview;      // (L, T)–(R, T + 170)
    ImVec2 label;      // "LINK ERSTELLEN", left-centre
    Rect title_field;  // (L + 24, T + 210)–(R − 28, T + 246)
    ImVec2 file_name;  // left-centre
    float content_x = 0;
    float state_top = 0;  // S = T + 274
    // State 0: the upload button.
    Rect upload_button;
    // State 1: the progress texts and the bar's track.
    ImVec2 percent_text;
    ImVec2 rate_text;  // right-centre
    Rect track;
    // State 2: the link box, its "Kopieren" button (its width is the
    // button's own) and "Im Browser öffnen".
    Rect link_box;
    ImVec2 link_text;
    Rect open_button;
    // The quota line and its bar.
    ImVec2 quota_text;
    Rect quota_bar;
};
ShareLayout share_layout(ImVec2 screen);

// done / total, 0 while the total is not known (at most 1).
float transfer_fraction(std::uint64_t done, std::uint64_t total);
// The gradient's share of a bar: the fraction, at least 1 % so the bar
// never looks dead.
float progress_fill_width(float fraction, float track_width);
// "{} %" of round(100 × f).
std::string percent_text(float fraction);
// "{done} / {total} · {rate}/s", or "Verbinde …" while the total is 0; the
// rate is 0 before any time has passed.
std::string transfer_rate_text(std::uint64_t done, std::uint64_t total, double seconds);

// Used / quota, at most 1, at least 0.01; a quota of 0 counts as 1.
float quota_fill_fraction(std::uint64_t used, std::uint64_t quota);
std::string quota_text(std::uint64_t used, std::uint64_t quota);

// The title sent with an upload: trimmed, or "Clip" when that is empty.
std::string upload_title(std::string_view title);
// The file name shown under the title: the last path component.
std::string shown_file_name(std::string_view path);

// What the panel draws from: the share in progress, its game, the account
// for the quota line, the textures and the time.
struct SharePanelView {
    const ShareState& share;
    GameInfo game;
    const std::optional<Account>& account;
    TextureRef grad;
    // The cache loads a thumbnail the first time it is asked for it.
    ThumbnailCache* thumbnails = nullptr;
    UiClock::time_point now;
};
// Draws the panel and says what its clicks and typing ask for.
void share_panel(const SharePanelView& view, Intents& intents);

}  // namespace reelvane::ui
