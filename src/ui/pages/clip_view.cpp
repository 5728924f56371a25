/*
 * Computes the clip page's geometry, trimming, volume and waveform bars, and wraps the program's
 * player for the page. The layout yields the track rectangle, which track_time and track_x use to
 * convert between pointer positions and seconds; the drag functions turn such a time into a new
 * range. Waveforms pass through a mutex-guarded cache: waveform_for marks an entry as pending and
 * has the work started, waveform_thread fills the entry and asks for a repaint, and a later
 * waveform_for call returns it.
 */
#include "ui/pages/clip_view.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "app/media_workers.hpp"
#include "base/ui_context.hpp"
#include "base/numeric.hpp"
#include "base/threads.hpp"
#include "ui/pages/clip_list.hpp"
#include "media/player.hpp"
#include "ui/state/repaint.hpp"
#include "ui/state/ui_app.hpp"

namespace reelvane::ui {

namespace {

// NaN needs its own test because std::clamp would hand it back unchanged.
double clamp01(double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); }

// The program's player behind the window's interface; its texture lives in
// the window's GL context, so every call comes from the window's thread.
class ProgramClipPlayer final : public ClipPlayer {
public:
    ProgramClipPlayer(Player player, std::shared_ptr<RepaintHandle> repaint)
        : player_(std::move(player)), ui_(std::move(repaint)) {}

    void stop() override { player_stop(player_); }
    void seek(double seconds) override { player_seek(player_, seconds); }
    double position() const override { return player_position(player_); }
    // Without shared state the getters answer 0 or false and the setters do nothing.
    double duration() const override { return player_.shared ? player_.shared->duration : 0.0; }
    void set_volume(std::uint32_t percent) override {
        if (player_.shared) player_.shared->volume.store(std::min<std::uint32_t>(percent, 100));
    }
    void update_texture() override { player_update_texture(player_, ui_); }
    bool playing() const override { return player_.shared && player_.shared->playing.load(); }
    void play() override { player_play(player_); }
    void pause() override { player_pause(player_); }
    bool ended() const override { return player_.shared && player_.shared->ended.load(); }
    bool muted() const override { return player_.shared && player_.shared->muted.load(); }
    void set_muted(bool muted) override {
        if (player_.shared) player_.shared->muted.store(muted);
    }
    std::optional<TextureRef> picture() const override {
        // There is no picture until the player holds a texture, so callers must handle none.
        if (!player_.texture) return std::nullopt;
        return TextureRef{reinterpret_cast<ImTextureID>(player_.texture->handle()),
                          static_cast<int>(player_.texture->width()), static_cast<int>(player_.texture->height())};
    }

private:
    // What the player gets from the window during update_texture: a way to make its texture and to
    // ask for a later repaint.
    class WindowSide final : public PlayerUi {
    public:
        explicit WindowSide(std::shared_ptr<RepaintHandle> repaint) : repaint_(std::move(repaint)) {}
        std::unique_ptr<PlayerTexture> create_texture(const PlayerFrame& first) override {
            auto texture = make_gl_player_texture(first);
            // A failed creation becomes a null pointer, so the error itself is not passed on.
            return texture ? std::move(*texture) : nullptr;
        }
        void request_repaint_after(std::chrono::milliseconds delay) override {
            if (repaint_) repaint_->request_repaint_after(delay);
        }

    private:
        std::shared_ptr<RepaintHandle> repaint_;
    };

    Player player_;
    WindowSide ui_;
};

}  // namespace

ClipViewLayout clip_view_layout(float x0, float y0, float available_width) {
    ClipViewLayout l;
    // The 340 taken off are a gap of 20 and the details column of 320. With 1240 available, w is
    // 900 and h 506.25; once h reaches its cap of 560, the preview grows wider than 16:9.
    const float w = std::max(available_width - 340.0f, 0.0f);
    const float h = std::min(w * 9.0f / 16.0f, 560.0f);
    l.preview = {{x0, y0}, {x0 + w, y0 + h}};
    l.trim_card = {{x0, y0 + h + 16}, {x0 + w, y0 + h + 148}};
    l.track = {{x0 + 20, y0 + h + 60}, {x0 + w - 20, y0 + h + 116}};
    l.details = {{x0 + w + 20, y0}, {x0 + w + 340, std::max(l.trim_card.max.y, y0 + 440)}};
    // The max with y0 keeps both rectangles from turning upside down when the preview is lower
    // than the strip cut from it.
    l.video_area = {{x0, y0}, {x0 + w, std::max(y0, y0 + h - 60)}};
    l.controls = {{x0, std::max(y0, y0 + h - kControlBarHeight)}, {x0 + w, y0 + h}};
    const float inner_x = l.details.min.x + 20;
    const float field_y = l.details.min.y + 20 + 20;
    l.title_field = {{inner_x, field_y}, {inner_x + 280, field_y + 40}};
    l.first_button_y = field_y + 40 + 18 + 4 * 30 + 10;
    return l;
}

double timeline_duration(double clip_duration) { return clip_duration > 0 ? clip_duration : 30.0; }

double track_time(float pointer_x, const Rect& track, double d) {
    const double width = track.width();
    // A narrow window can leave the track without width; the negated test also catches NaN.
    if (!(width > 0)) return 0;
    // On a track from x = 20 to 220 with d = 60, a pointer at 70 gives 0.25 and so 15 seconds;
    // positions outside the track stick to its ends.
    return clamp01((pointer_x - track.min.x) / width) * d;
}

float track_x(double seconds, const Rect& track, double d) {
    const double f = d > 0 ? clamp01(seconds / d) : 0.0;
    return track.min.x + static_cast<float>(f) * track.width();
}

TrimRange drag_start_handle(double t, TrimRange current, double d) {
    TrimRange r;
    // The start stops one second before the end: with a range of 0 to 10, dragging to 12 gives 9
    // to 10. The end moves only if it lies below one second, and d caps it last, so a clip shorter
    // than a second gets a shorter range.
    r.start = std::max(std::min(t, current.end - 1), 0.0);
    r.end = std::min(std::max(current.end, r.start + 1), d);
    return r;
}

TrimRange drag_end_handle(double t, TrimRange current, double d) {
    TrimRange r;
    // Unlike the start handle, this one pushes the other ahead of it: with a range of 5 to 10,
    // dragging to 3 gives 2 to 3. Near zero the start stays at 0 and the end at 1, or at d if that
    // is less.
    r.start = std::max(std::min(current.start, t - 1), 0.0);
    r.end = std::min(std::max(t, r.start + 1), d);
    return r;
}

std::pair<Rect, Rect> handle_rects(const Rect& track, TrimRange range, double d) {
    const float left = track_x(range.start, track, d);
    const float right = track_x(range.end, track, d);
    // Handles are centred on their times, so at the ends of the track half of each sticks out.
    const float half = kHandleWidth / 2;
    return {Rect{{left - half, track.min.y}, {left + half, track.max.y}},
            Rect{{right - half, track.min.y}, {right + half, track.max.y}}};
}

bool whole_clip_selected(TrimRange range, double d) {
    return range.start < kTrimEdgeTolerance && d - range.end < kTrimEdgeTolerance;
}

std::string trim_header_text(TrimRange range, double d) {
    if (whole_clip_selected(range, d))
        return fmt::format("Ziehe die Griffe, um den Ausschnitt zu wählen · {}", reelvane::format_duration(d));
    // The length is rounded from the exact difference, not from the two shown times: 10.4 to 12.6
    // reads 0:10 – 0:13 with 2 s.
    return fmt::format("{} – {} · {} s", reelvane::format_duration(range.start), reelvane::format_duration(range.end),
                       saturating_round<std::int64_t>(range.end - range.start));
}

std::array<std::string, 5> timeline_labels(double d) {
    std::array<std::string, 5> out;
    // Labels sit at the quarters, both ends included: d = 60 gives 0:00, 0:15, 0:30, 0:45 and
    // 1:00.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = reelvane::format_duration(d * static_cast<double>(i) / 4.0);
    return out;
}

std::size_t waveform_bar_count(float track_width) {
    // One bar per 4 points, so 600 points give 150 bars. The lower bound of 40 also keeps the
    // count above zero for waveform_bar_bins.
    const auto n = saturating_cast<std::int64_t>(std::floor(track_width / 4.0f));
    return static_cast<std::size_t>(std::clamp<std::int64_t>(n, 40, 300));
}

std::pair<std::size_t, std::size_t> waveform_bar_bins(std::size_t k, std::size_t n) {
    if (n == 0) return {0, 0};
    // Multiplying before dividing spreads the bins evenly over the bars; with n = 4, bar 1 covers
    // the second quarter.
    const std::size_t first = std::min(kWaveformBins * k / n, kWaveformBins);
    // first + 1 gives a bar at least one bin even when there are more bars than bins; for k at or
    // beyond n the caps leave an empty range.
    const std::size_t last = std::min(std::max(kWaveformBins * (k + 1) / n, first + 1), kWaveformBins);
    return {first, last};
}

float waveform_bar_level(const std::optional<Waveform>& waveform, std::size_t k, std::size_t n) {
    if (!waveform) return 0;
    const auto [first, last] = waveform_bar_bins(k, n);
    std::uint8_t peak = 0;
    // The loudest bin counts rather than the mean, so a short peak stays visible in a wide bar.
    for (std::size_t i = first; i < last; ++i) peak = std::max(peak, (*waveform)[i]);
    return static_cast<float>(peak) / 255.0f;
}

std::optional<Waveform> waveform_for(WaveformCache& cache, const std::string& path, std::uint64_t size,
                                     const std::function<void()>& start) {
    {
        std::lock_guard lock(cache.mutex);
        auto it = cache.entries.find(path);
        // A changed file size makes the entry stale. A matching entry may still be pending, in
        // which case this returns none without starting the work again.
        if (it != cache.entries.end() && it->second.size == size) return it->second.waveform;
        // The pending entry is stored before the work starts, so repeated calls while it runs do
        // not start it twice.
        cache.entries[path] = WaveformEntry{size, std::nullopt};
    }
    // Called after the lock is released, because the work takes a cache lock itself when it stores
    // its result.
    if (start) start();
    return std::nullopt;
}

std::uint64_t clip_file_size(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(std::filesystem::path(path), ec);
    // An unreadable file counts as size 0 instead of throwing.
    return ec ? 0 : static_cast<std::uint64_t>(size);
}

void waveform_thread(const std::string& path, std::uint64_t size,
                     const std::function<Result<Waveform>(const std::string&)>& peaks,
                     const std::function<void()>& repaint) {
    // If the peaks fail, the zeros are stored as a finished result: the bars stay flat and
    // waveform_for does not try again until the size differs.
    Waveform waveform{};
    if (peaks)
        if (auto computed = peaks(path)) waveform = *computed;
    {
        // The peaks are computed before locking, so lookups do not wait for them; the repaint
        // follows the store so that the next frame finds the result.
        std::lock_guard lock(WAVEFORMS.mutex);
        WAVEFORMS.entries[path] = WaveformEntry{size, waveform};
    }
    if (repaint) repaint();
}

std::uint32_t volume_at_pointer(float pointer_y, float track_bottom, float track_height) {
    // Screen y grows downwards, hence bottom minus pointer: a track 100 high ending at 300 gives
    // 75 for a pointer at 225.
    const double f = track_height > 0 ? clamp01((track_bottom - pointer_y) / track_height) : 0.0;
    return saturating_round<std::uint32_t>(f * 100.0);
}

std::uint32_t volume_after_wheel(std::uint32_t volume, float wheel_notches) {
    constexpr double kPointsPerNotch = 50.0;
    // One notch changes the volume by 5, so 98 plus one notch is capped at 100. A NaN result keeps
    // the old volume.
    const double next = static_cast<double>(volume) + static_cast<double>(wheel_notches) * kPointsPerNotch / 10.0;
    return saturating_round<std::uint32_t>(std::isnan(next) ? static_cast<double>(volume) : std::clamp(next, 0.0, 100.0));
}

std::unique_ptr<ClipPlayer> open_program_player(const std::string& path, double duration,
                                                std::shared_ptr<RepaintHandle> repaint) {
    return std::make_unique<ProgramClipPlayer>(player_open(path, duration), std::move(repaint));
}

void start_waveform_worker(ThreadGroup& workers, std::string path, std::uint64_t size) {
    // The worker owns its copy of the path, since it can outlive this call.
    workers.start("wellenform", [path = std::move(path), size](std::stop_token) {
        waveform_thread(
            path, size, [](const std::string& p) { return reelvane::waveform_peaks(p); },
            [] { reelvane::request_repaint(); });
    });
}

}  // namespace reelvane::ui
