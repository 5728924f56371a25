#pragma once
// The on-screen notice: a small card in a corner of the screen that confirms
// an action (a saved clip, a switched replay buffer) for under three seconds,
// above a running game. It never takes the focus and lets clicks through.
// Any thread may ask for one; the thread "overlay" owns the window, and a
// newer notice always replaces the one on screen.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/channel.hpp"
#include "platform/x11_card_window.hpp"

namespace reelvane {

enum class NoticeKind : std::uint8_t { success = 0, failure = 1, info = 2 };

struct OverlayNotice {
    std::string title;
    std::string text;
    std::string position;  // corner code of the setting overlay_pos
    NoticeKind kind = NoticeKind::success;
};

// Returns at once; the first call starts the thread "overlay". Callers check
// the setting `overlay` themselves. A notice that cannot be shown is dropped.
void show_overlay_notice(std::string title, std::string text, NoticeKind kind, std::string position);

// ---- The card's layout and timing, free of the display.

// Colour of the kind's dot, 0xRRGGBB.
std::uint32_t notice_dot_colour(NoticeKind kind);

enum class NoticeVertical { top, bottom };
enum class NoticeHorizontal { left, centre, right };
struct NoticeCorner {
    NoticeVertical vertical = NoticeVertical::top;
    NoticeHorizontal horizontal = NoticeHorizontal::right;
};
// First byte 'b' = bottom, else top; second 'c' = centre, 'l' = left, else
// right. "" is top right, a single byte that edge on the right.
NoticeCorner parse_notice_corner(std::string_view code);

// max(dpi, 96) / 96.
double notice_scale(double dpi);

// The work area as edges; right and bottom exclusive.
struct WorkArea {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The work area of one monitor (its rectangle on the X screen): the monitor
// less the struts of the docks that reach into it. A strut counts from its
// edge of the whole screen, so on a screen of several monitors only a dock
// whose band lies over this monitor takes room from it. None when the struts
// would leave no room.
std::optional<WorkArea> monitor_work_area(const platform::ScreenRect& monitor, int screen_width, int screen_height,
                                          std::span<const platform::WindowStrut> struts);

// The card: s × 290 by s × 50, s × 18 from the chosen edges of the area.
platform::ScreenRect notice_geometry(double scale, const WorkArea& area, std::string_view position);

// Opacity (0 to 200 of 255) t seconds after the notice was taken: in over
// 0.15 s, held until 2.35 s, out until 2.70 s; none once the card is to go.
std::optional<std::uint8_t> notice_alpha(double t);

// Waits for the next notice unless one is held back already, then takes
// every further one waiting and keeps the newest. None once the channel is
// closed and empty.
std::optional<OverlayNotice> take_newest_notice(Receiver<OverlayNotice>& queue, std::optional<OverlayNotice>& held);

}  // namespace reelvane
