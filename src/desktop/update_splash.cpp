/*
 * Draws and runs the splash card. show_update_splash opens the window and then loops: splash_tick
 * moves the model through its stages and gives the opacity, SplashPainter draws the model into a
 * cairo image, and the window presents those pixels. The stage logic sees the outside world only
 * through SplashProbes, and all animation depends on the seconds since the card was shown, not on
 * the number of frames. Sizes come from one scale through splash_length.
 */
#include "desktop/update_splash.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "base/env.hpp"
#include "core/version.hpp"
#include "desktop/card_drawing.hpp"
#include "desktop/installer.hpp"
#include "platform/unique_fd.hpp"
#include "platform/x11_card_window.hpp"
#include "video/monitors.hpp"

namespace reelvane {
namespace {

using namespace std::chrono_literals;

// bar_slice_colour divides by 23, which is this count less one; the two must change together.
constexpr int kSlices = 24;
// Counted from when the card is shown. It bounds the wait when the process never ends or the
// program never starts.
constexpr double kGiveUpSeconds = 180;

// The watched process ends or the new program takes its lock.
class LiveProbes final : public SplashProbes {
public:
    explicit LiveProbes(pid_t pid) : pid_(pid) {}
    bool process_ended() override {
        // No process to wait for counts as ended, so the first tick already moves on to waiting
        // for the program.
        if (pid_ <= 0) return true;
        // One pidfd for the whole wait: a recycled pid cannot fool it.
        if (!opened_) {
            // Set before the call, so a failed open is not tried again on a later tick.
            opened_ = true;
            pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
        }
        // Without a pidfd there is nothing to watch, for example because the process is already
        // gone; that counts as ended too.
        if (!pidfd_) return true;
        pollfd p{pidfd_.get(), POLLIN, 0};
        // A pidfd becomes readable when its process terminates. The timeout of 0 keeps the
        // animation from blocking.
        return ::poll(&p, 1, 0) > 0;
    }
    bool program_running() override { return app_is_running(); }

private:
    pid_t pid_;
    bool opened_ = false;
    platform::UniqueFd pidfd_;
};

// Owns one image that is reused for every frame; paint must run before pixels gives a current
// picture.
class SplashPainter {
public:
    explicit SplashPainter(const SplashGeometry& g) : g_(g), icon_(load_program_icon()) {
        image_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, g.width, g.height));
    }
    cairo_surface_t* icon() const { return icon_.get(); }

    void paint(const SplashModel& m, double t) {
        cairo_t* cr = cairo_create(image_.get());
        const double s = g_.s;
        // The background covers the whole image, which wipes the text and bar of the previous
        // frame.
        set_rgb(cr, 0x0c0c14);
        cairo_paint(cr);
        set_rgb(cr, 0x7c5cff);
        cairo_rectangle(cr, 0, 0, g_.width, splash_length(s, 3));
        cairo_fill(cr);
        if (icon_) {
            const int side = splash_length(s, 88);
            const int iw = cairo_image_surface_get_width(icon_.get());
            cairo_save(cr);
            // Moved before scaling, so the offset counts in card pixels and not in icon pixels.
            // One factor serves both axes: a 256 pixel wide icon at scale 1 is drawn at 88/256 of
            // its size.
            cairo_translate(cr, (g_.width - side) / 2, splash_length(s, 22));
            cairo_scale(cr, static_cast<double>(side) / iw, static_cast<double>(side) / iw);
            cairo_set_source_surface(cr, icon_.get(), 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
            cairo_paint(cr);
            cairo_restore(cr);
        }
        const int margin = splash_length(s, 16);
        draw_text_line(cr, m.title, true, 18 * s, 0xf2f2fa, margin, splash_length(s, 118), g_.width - margin,
                       splash_length(s, 146), TextAlign::centre);
        draw_text_line(cr, m.subtitle, false, 13 * s, 0xa5a5be, margin, splash_length(s, 148), g_.width - margin,
                       splash_length(s, 170), TextAlign::centre);
        // Half the track height as radius makes the ends of the track fully round.
        const double corner = splash_length(s, 6) / 2.0;
        const int track_width = g_.track_right - g_.track_left;
        set_rgb(cr, m.stage == SplashStage::done ? 0x3ddc97 : 0x242238);
        rounded_rect(cr, g_.track_left, g_.track_top, track_width, g_.track_height, corner);
        cairo_fill(cr);
        if (m.stage != SplashStage::done)
            for (const auto& slice : moving_bar_slices(g_, t)) {
                set_rgb(cr, slice.rgb);
                cairo_rectangle(cr, slice.x0, g_.track_top, slice.x1 - slice.x0, g_.track_height);
                cairo_fill(cr);
            }
        cairo_destroy(cr);
        // Cairo may hold back drawing; the flush completes it before pixels reads the image memory
        // directly.
        cairo_surface_flush(image_.get());
    }

    std::span<const std::uint32_t> pixels() const {
        auto* data = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(image_.get()));
        // The stride is in bytes and may include padding, so the span counts stride / 4 pixels per
        // row instead of the width. It points into the image and shows the next frame after the
        // next paint.
        return {data, static_cast<std::size_t>(stride() / 4 * g_.height)};
    }
    int stride() const { return cairo_image_surface_get_stride(image_.get()); }

private:
    SplashGeometry g_;
    SurfacePtr icon_;
    SurfacePtr image_;
};

}  // namespace

SplashTexts installer_splash_texts() {
    return {"Reelvane wird installiert", fmt::format("Version {} …", PROGRAM_VERSION), "Fertig installiert",
            "Reelvane startet …", "Gleich geschafft – Reelvane startet …"};
}

SplashTexts update_splash_texts(std::string_view version) {
    return {"Reelvane wird aktualisiert", fmt::format("Version {} wird installiert …", version), "Update fertig",
            "Reelvane ist auf dem neuesten Stand", "Gleich geschafft – Reelvane startet neu …"};
}

// title and subtitle read the member texts, not the moved-from parameter. This works because texts
// is declared before them in the struct.
SplashModel::SplashModel(SplashTexts t) : texts(std::move(t)), title(texts.title), subtitle(texts.subtitle) {}

double splash_opacity(double t, std::optional<double> since_done) {
    if (!since_done) return std::min(4 * t, 1.0);
    if (*since_done < 0.9) return 1.0;
    // Runs from 1 at 0.9 s down to 0 at 1.25 s after done, then below 0. At 1.075 s it is 1 -
    // 0.175 / 0.35 = 0.5.
    return 1.0 - (*since_done - 0.9) / 0.35;
}

std::optional<double> splash_tick(SplashModel& m, double t, SplashProbes& probes) {
    // The stages are tested one after the other without else, so one tick can pass through both.
    // The program is asked about only after the process has ended; a lock held before that does
    // not count.
    if (m.stage == SplashStage::waiting_for_process && probes.process_ended()) {
        m.stage = SplashStage::waiting_for_program;
        m.subtitle = m.texts.waiting_text;
    }
    if (m.stage == SplashStage::waiting_for_program && probes.program_running()) {
        m.stage = SplashStage::done;
        m.done_at = t;
        m.title = m.texts.done_title;
        m.subtitle = m.texts.done_text;
    }
    // Giving up leaves the texts as they are and only starts the hold and fade-out. The stage test
    // keeps done_at fixed; setting it on every tick would restart the hold and the card would
    // never go.
    if (t > kGiveUpSeconds && m.stage != SplashStage::done) {
        m.stage = SplashStage::done;
        m.done_at = t;
    }
    const double opacity = splash_opacity(t, m.done_at ? std::optional(t - *m.done_at) : std::nullopt);
    if (opacity <= 0) return std::nullopt;
    return std::min(opacity, 1.0);
}

// Below 96 dpi the card keeps its base size; 144 dpi gives 1.5.
double splash_scale(double dpi) { return std::max(dpi, 96.0) / 96.0; }

int splash_length(double s, double value) { return static_cast<int>(s * value); }

// At s = 1.5 the card is 630 × 354 and the track runs from 90 to 540, 9 high.
SplashGeometry splash_geometry(double s) {
    SplashGeometry g;
    g.s = s;
    g.width = splash_length(s, 420);
    g.height = splash_length(s, 236);
    g.corner = splash_length(s, 22);
    g.track_left = splash_length(s, 60);
    g.track_right = g.width - splash_length(s, 60);
    g.track_top = splash_length(s, 192);
    g.track_height = splash_length(s, 6);
    return g;
}

std::vector<Span> rounded_rect_spans(int width, int height, int ellipse) {
    std::vector<Span> out;
    // ellipse is a diameter. The radius is capped at half of each side, so the corners of a small
    // card cannot overlap.
    const double r = std::min({ellipse / 2.0, width / 2.0, height / 2.0});
    auto inset_at = [&](int y) {
        // Distance from the middle of the pixel row to the nearer horizontal edge, which makes top
        // and bottom mirror each other. With ellipse 22, row 0 has d = 10.5 and is inset by 8
        // pixels, row 1 by 5.
        const double from_edge = std::min(y + 0.5, height - y - 0.5);
        if (from_edge >= r) return 0;
        const double d = r - from_edge;
        return static_cast<int>(std::lround(r - std::sqrt(r * r - d * d)));
    };
    for (int y = 0; y < height;) {
        const int inset = inset_at(y);
        // Rows with equal inset share one rectangle: a 420 × 236 card with ellipse 22 gets a
        // single full-width span for rows 8 to 227.
        int rows = 1;
        while (y + rows < height && inset_at(y + rows) == inset) ++rows;
        if (width - 2 * inset > 0) out.push_back({inset, y, width - 2 * inset, rows});
        y += rows;
    }
    return out;
}

std::uint32_t bar_slice_colour(int i) {
    // Dividing by 23 lets slice 23 reach the end colour exactly. Each half blends linearly and is
    // truncated: slice 11 has w = 22/23 and gives 191, 75, 255.
    const double v = i / 23.0;
    double r, g, b;
    if (v < 0.5) {
        const double w = 2 * v;
        r = 124 + 71 * w;
        g = 92 - 17 * w;
        b = 255;
    } else {
        const double w = 2 * (v - 0.5);
        r = 195 + 60 * w;
        g = 75 + 4 * w;
        b = 255 - 92 * w;
    }
    auto channel = [](double c) { return static_cast<std::uint32_t>(std::clamp(static_cast<int>(c), 0, 255)); };
    return (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

int moving_bar_start(int track_width, int segment_width, int track_left, double t) {
    // One pass takes 1 / 0.7, about 1.43 s. The segment starts just left of the track and leaves
    // it on the right. With a track from 60 to 360 and a segment of 120, half a pass gives 210 +
    // 60 - 120 = 150.
    const double sweep = 0.7 * t;
    const double phase = sweep - std::floor(sweep);
    return static_cast<int>(phase * (track_width + segment_width)) + track_left - segment_width;
}

std::vector<BarSlice> moving_bar_slices(const SplashGeometry& g, double t) {
    const int track_width = g.track_right - g.track_left;
    const int segment = 2 * track_width / 5;
    const int u = moving_bar_start(track_width, segment, g.track_left, t);
    std::vector<BarSlice> out;
    for (int i = 0; i < kSlices; ++i) {
        // Multiplying before dividing makes the end of one slice the start of the next, so
        // rounding leaves no gaps. Outside the track, clipping turns x1 - x0 to 0 or less and the
        // slice is dropped.
        const int x0 = std::max(u + i * segment / kSlices, g.track_left);
        const int x1 = std::min(u + (i + 1) * segment / kSlices, g.track_right);
        if (x1 > x0) out.push_back({x0, x1, bar_slice_colour(i)});
    }
    return out;
}

void show_update_splash(pid_t pid, const SplashTexts& texts, std::stop_token stop) {
    auto x = platform::CardWindowX11::connect();
    // The card is only decoration: without a display connection the caller simply goes on.
    if (!x) return;
    auto& window = **x;
    const SplashGeometry g = splash_geometry(splash_scale(window.xft_dpi()));
    // The whole screen serves as the area to centre in when no monitor is found.
    platform::ScreenRect monitor = window.screen_rect();
    if (const auto primary = video::find_monitor(""))
        monitor = {primary->left, primary->top, static_cast<int>(primary->width), static_cast<int>(primary->height)};
    SplashPainter painter(g);
    platform::CardWindowSpec spec;
    spec.title = "Reelvane Update";
    spec.wm_class = "ReelvaneUpdate";
    spec.rect = {monitor.x + (monitor.width - g.width) / 2, monitor.y + (monitor.height - g.height) / 2, g.width, g.height};
    for (const auto& row : rounded_rect_spans(g.width, g.height, g.corner)) spec.shape.push_back({row.x, row.y, row.width, row.height});
    spec.icon = straight_argb(painter.icon());
    if (!window.open(spec)) return;

    SplashModel model(texts);
    LiveProbes probes(pid);
    const auto shown = std::chrono::steady_clock::now();
    auto next_tick = shown;
    while (!stop.stop_requested()) {
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - shown).count();
        const auto opacity = splash_tick(model, t, probes);
        if (!opacity) break;
        window.set_opacity(*opacity);
        painter.paint(model, t);
        window.present(painter.pixels(), g.width, g.height, painter.stride());
        // The deadline moves on in fixed steps from the start, so drawing time is not added to the
        // 16 ms. A late frame makes the wait negative, which is raised to 0 below.
        next_tick += 16ms;
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next_tick - std::chrono::steady_clock::now());
        if (!window.pump(std::max(wait, 0ms))) break;
    }
}

// With pid 0 the card waits only for the program's lock, or until stop is requested.
void update_splash_thread(std::stop_token stop) { show_update_splash(0, installer_splash_texts(), stop); }

int run_update_splash_mode(const Arguments& args, std::size_t switch_pos) {
    // Unreadable text becomes 0, meaning no process to wait for. The cap keeps a large number from
    // turning negative in the cast to pid_t.
    const auto pid = parse_u32(arg_or_empty(args, switch_pos, 1)).value_or(0);
    show_update_splash(static_cast<pid_t>(std::min<std::uint32_t>(pid, 0x7fffffff)),
                       update_splash_texts(arg_or_empty(args, switch_pos, 2)));
    return 0;
}

}  // namespace reelvane
