#pragma once
// The clip page: the preview with the player and its control bar, the
// "Zuschneiden" card whose timeline shows the clip's sound outline between
// two violet handles, and the details column with the clip's actions.
//
// The router calls clip_view_page (ui/pages/pages.hpp). The figures below are the
// page's rules apart from the toolkit, so they can be checked alone; the
// page and the screenshot tests compute their points from them.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app/app_link.hpp"
#include "base/thread_group.hpp"
#include "core/clip_info.hpp"
#include "base/errors.hpp"
#include "media/waveform.hpp"
#include "ui/kit/painter.hpp"
#include "ui/kit/texture.hpp"
#include "ui/pages/clip_library_view.hpp"
#include "ui/state/clip_player_rules.hpp"
#include "ui/state/intents.hpp"

namespace reelvane::ui {

class UiApp;
class ClipPlayer;
class RepaintHandle;

// ---- layout ----

inline constexpr float kClipColumnWidth = 320;   // the details column
inline constexpr float kClipBackBarGap = 14;     // below the back bar
inline constexpr float kBackButtonHeight = 38;
inline constexpr float kControlBarHeight = 64;   // the preview's lowest points
inline constexpr float kHandleWidth = 14;

struct ClipViewLayout {
    Rect preview;     // w = A − 340, h = min(w · 9/16, 560)
    Rect trim_card;   // under the preview, 132 high
    Rect track;       // the timeline inside the card
    Rect details;     // the column right of the preview
    Rect video_area;  // the preview without its lowest 60 points (clicks)
    Rect controls;    // the control bar: the preview's lowest 64 points
    Rect title_field; // the details column's title edit, 280 × 40
    float first_button_y = 0;  // "Link erstellen"; each next button 50 lower
};
// (x0, y0) is the top-left corner below the back bar; a the available width.
ClipViewLayout clip_view_layout(float x0, float y0, float available_width);

// Seconds of the timeline: the clip's duration, 30 when it is unknown.
double timeline_duration(double clip_duration);

// The pointer's time on the track: clamp((x − left) / width, 0, 1) · d.
double track_time(float pointer_x, const Rect& track, double d);
// The track's x of a time (clamped to the track).
float track_x(double seconds, const Rect& track, double d);

// The chosen part after a handle was dragged to t: never shorter than 1 s
// (as far as d allows); pushing a handle against the other moves both.
TrimRange drag_start_handle(double t, TrimRange current, double d);
TrimRange drag_end_handle(double t, TrimRange current, double d);

// The handles' rectangles on the track: 14 wide, centred on their edges.
std::pair<Rect, Rect> handle_rects(const Rect& track, TrimRange range, double d);

// The whole clip is chosen: start below 0.05 and end within 0.05 of d.
bool whole_clip_selected(TrimRange range, double d);
// "Ziehe die Griffe, um den Ausschnitt zu wählen · {d}" for the whole clip,
// else "{start} – {end} · {length} s" with the length in whole seconds.
std::string trim_header_text(TrimRange range, double d);

// The five labels under the track at 0, ¼, ½, ¾ and all of d.
std::array<std::string, 5> timeline_labels(double d);

// ---- waveform bars ----

// floor(width / 4), kept to 40..300.
std::size_t waveform_bar_count(float track_width);
// Bar k of n covers bins [first, last): floor(600 k / n) to
// max(floor(600 (k + 1) / n), first + 1), capped at 600.
std::pair<std::size_t, std::size_t> waveform_bar_bins(std::size_t k, std::size_t n);
// The loudest byte of the bar's bins / 255; 0 without a waveform.
float waveform_bar_level(const std::optional<Waveform>& waveform, std::size_t k, std::size_t n);

// WAVEFORMS: per clip path the file size it was computed for and the
// outline; an entry without an outline is being computed. Process-wide,
// never destroyed (its threads may outlive the window).
struct WaveformEntry {
    std::uint64_t size = 0;
    std::optional<Waveform> waveform;
};
struct WaveformCache {
    std::mutex mutex;
    std::map<std::string, WaveformEntry> entries;
};
inline WaveformCache& WAVEFORMS = *new WaveformCache;

// The cached outline of the path for this file size (0 when it cannot be
// read): an entry of the same size is used as it is; any other makes the
// entry (size, computing) and asks `start` for one waveform thread.
std::optional<Waveform> waveform_for(WaveformCache& cache, const std::string& path, std::uint64_t size,
                                     const std::function<void()>& start);
// The file's size; 0 when it cannot be read.
std::uint64_t clip_file_size(const std::string& path);
// Thread body: the outline (600 zeros when it fails) stored for (path,
// size), then a repaint.
void waveform_thread(const std::string& path, std::uint64_t size,
                     const std::function<Result<Waveform>(const std::string&)>& peaks,
                     const std::function<void()>& repaint);

// ---- player ----

// toggle_play_in_selection, hold_at_trim_end and apply_volume: ui/state/clip_player_rules.hpp.

// The volume pop-up's slider: round(clamp((bottom − y) / height, 0, 1) · 100).
std::uint32_t volume_at_pointer(float pointer_y, float track_bottom, float track_height);
// The mouse wheel counts notches, the pop-up's scroll is in points: one
// notch is 50 points, and 10 points are one volume step.
std::uint32_t volume_after_wheel(std::uint32_t volume, float wheel_notches);

// ---- bindings ----

// The program's clip player for the window.
std::unique_ptr<ClipPlayer> open_program_player(const std::string& path, double duration,
                                                std::shared_ptr<RepaintHandle> repaint);
// The program's sound outline of a clip (waveform_thread) as one of the workers.
void start_waveform_worker(ThreadGroup& workers, std::string path, std::uint64_t size);

// ---- drawing ----

// What the clip page draws from: the open clip, the chosen part, the title
// field's text, the player to read its picture and position, the textures
// and the time. Its clicks, drags and typing come back as intents.
struct ClipPageView {
    const ClipInfo& clip;
    const ClipGames& games;
    TrimRange trim;
    const std::string& title_edit;
    bool trimming = false;
    bool fullscreen = false;
    std::uint32_t volume = 100;
    const ClipPlayer* player = nullptr;
    TextureRef grad;
    // The cache loads a thumbnail the first time it is asked for it.
    ThumbnailCache* thumbnails = nullptr;
    UiClock::time_point now;
};
ClipPageView clip_page_view(const UiApp& app, const ClipInfo& clip, const ClipGames& games);

void clip_view_page(const ClipPageView& view, float width, Intents& intents);

// The preview with a corner radius (the page uses 18, full screen 0).
void paint_preview_frame(const ClipPageView& view, Painter& p, const Rect& rect, float radius);
void paint_preview_frame(UiApp& app, Painter& p, const Rect& rect, float radius);
// The timeline: the track, the sound bars (the text "Tonspur wird gelesen …"
// while there is no outline), the selection, the handles with their
// dragging, the seek areas, the playhead and the five labels.
void trim_timeline(const ClipPageView& view, Painter& p, const Rect& track, double d, Intents& intents);
void trim_timeline(UiApp& app, Painter& p, const ClipInfo& clip, const Rect& track, double d);
void paint_waveform(Painter& p, const Rect& track, const std::optional<Waveform>& waveform, TrimRange range, double d);
// The control bar over the picture (also the full screen's).
void player_controls(const ClipPageView& view, Painter& p, const Rect& bar, Intents& intents);

// "Zurück" and the breadcrumb "Clips / {title}", 38 high, at the layout
// cursor; true when "Zurück" was clicked.
bool clip_view_back_bar(Painter& p, std::string_view title, TextureRef grad, Intents& intents);

}  // namespace reelvane::ui
