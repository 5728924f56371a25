#pragma once
// The update splash: a centred, borderless card with the program icon, a
// title, a line of text and a moving progress bar, shown while the program
// installs or updates itself. It waits for a process to end and then for the
// new program to hold the single-instance lock, changes its texts, and
// fades out by itself.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/report.hpp"

namespace reelvane {

struct SplashTexts {
    std::string title;
    std::string subtitle;
    std::string done_title;
    std::string done_text;
    std::string waiting_text;
};

SplashTexts installer_splash_texts();                        // "Reelvane wird installiert", ...
SplashTexts update_splash_texts(std::string_view version);  // "Reelvane wird aktualisiert", ...

enum class SplashStage { waiting_for_process, waiting_for_program, done };

// The two events the card watches (pidfd and the lock probe in the program).
class SplashProbes {
public:
    virtual ~SplashProbes() = default;
    virtual bool process_ended() = 0;
    virtual bool program_running() = 0;
};

struct SplashModel {
    explicit SplashModel(SplashTexts texts);
    SplashTexts texts;
    std::string title;     // shown now
    std::string subtitle;  // shown now
    SplashStage stage = SplashStage::waiting_for_process;
    std::optional<double> done_at;  // seconds since shown
};

// Opacity before done (t = seconds since shown) or after (since_done):
// fade in over 0.25 s, hold 0.9 s after done, fade out over 0.35 s.
// At or below 0 the card is gone.
double splash_opacity(double t, std::optional<double> since_done);

// One 16 ms tick at t seconds since shown: advances the stage and texts and
// returns the opacity, or none once the card is to be destroyed.
std::optional<double> splash_tick(SplashModel& model, double t, SplashProbes& probes);

// Scale from the desktop's dpi: max(dpi, 96) / 96.
double splash_scale(double dpi);
// s × value, truncated: every length of the card.
int splash_length(double s, double value);

struct SplashGeometry {
    double s = 1;
    int width = 0;          // s × 420
    int height = 0;         // s × 236
    int corner = 0;         // ellipse of the rounded corners, s × 22
    int track_left = 0;     // s × 60
    int track_right = 0;    // width − s × 60
    int track_top = 0;      // s × 192
    int track_height = 0;   // s × 6
};
SplashGeometry splash_geometry(double s);

struct Span {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
// The rows of a rounded rectangle (corner ellipse w × h) as rectangles: the
// window's shape.
std::vector<Span> rounded_rect_spans(int width, int height, int ellipse);

struct BarSlice {
    int x0 = 0;
    int x1 = 0;
    std::uint32_t rgb = 0;  // 0xRRGGBB
};
// Colour of slice i of 24: #7c5cff over #c34bff to #ff4fa3.
std::uint32_t bar_slice_colour(int i);
// Left end U of the moving segment: phase × (P + S) + left − S.
int moving_bar_start(int track_width, int segment_width, int track_left, double t);
// The 24 slices of the moving segment at t, clipped to the track (empty ones dropped).
std::vector<BarSlice> moving_bar_slices(const SplashGeometry& g, double t);

// Shows the card until it has faded out (pid 0: no process to wait for) or
// a stop is requested.
void show_update_splash(pid_t pid, const SplashTexts& texts, std::stop_token stop = {});
// The installer's splash thread body.
void update_splash_thread(std::stop_token stop);
// "--update-splash <pid> <version>".
int run_update_splash_mode(const Arguments& args, std::size_t switch_pos);

}  // namespace reelvane
