/*
 * Drives the clip player through a fixed script without a window and turns what it saw into report
 * lines. Each step pumps the texture for a set time and compares the picture counter and the clock
 * before and after. The steps share one player and one list of lines, so their order counts: each
 * begins at the position and in the play state that the calls before it left.
 */
#include "app/player_test_mode.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "core/clip_files.hpp"
#include "base/env.hpp"
#include "media/media_probe.hpp"

namespace reelvane {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The test runs without a window: pictures are taken from the player as the
// window would take them, and only their size is kept.
class SizeOnlyTexture final : public PlayerTexture {
public:
    explicit SizeOnlyTexture(const PlayerFrame& f) : width_(f.width), height_(f.height) {}
    void replace(const PlayerFrame&) override {}
    void respecify(const PlayerFrame& f) override {
        width_ = f.width;
        height_ = f.height;
    }
    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }
    // No graphics object stands behind this texture, so there is no handle to give.
    std::uintptr_t handle() const override { return 0; }

private:
    std::uint32_t width_;
    std::uint32_t height_;
};

class WindowlessUi final : public PlayerUi {
public:
    std::unique_ptr<PlayerTexture> create_texture(const PlayerFrame& first) override {
        return std::make_unique<SizeOnlyTexture>(first);
    }
    void request_repaint_after(std::chrono::milliseconds) override {}  // the step pumps every 8 ms anyway
};

// Keeps the position within the clip. The upper bound is at least 0.001 s, so std::clamp gets a
// valid range even without shared state or with a duration of 0; a position of 5 s then reads as
// 0.001 s.
double clamped_clock(const Player& player) {
    const double duration = player.shared ? player.shared->duration : 0.0;
    return std::clamp(player_position(player), 0.0, std::max(duration, 0.001));
}

}  // namespace

std::string player_step_line(const std::string& label, const PlayerStepFacts& f) {
    const std::string first = f.first_picture_ms ? fmt::format("{} ms", *f.first_picture_ms) : "–";
    const double rate = f.seconds > 0 ? static_cast<double>(f.new_pictures) / f.seconds : 0.0;
    // The distance is positive when the picture lags behind the clock: a clock at 3.00 s and a
    // last picture at 2.95 s give about 50 ms.
    return fmt::format(
        "{}: erstes Bild nach {} · {} Bilder/s · Uhr {:.2f} -> {:.2f} s · letztes Bild bei {:.2f} s (Abstand Bild/Ton {} ms)",
        label, first, rate, f.clock_start, f.clock_end, f.last_picture_s, (f.clock_end - f.last_picture_s) * 1000.0);
}

void measure_player_step(Player& player, const std::string& label, double seconds, std::vector<std::string>& lines) {
    WindowlessUi ui;
    PlayerStepFacts facts;
    facts.seconds = seconds;
    // The counter is not reset between steps, so only the difference from this value belongs to
    // the step.
    const std::uint64_t shown_before = player_frame_stats(player).frames_shown;
    facts.clock_start = clamped_clock(player);
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
        player_update_texture(player, ui);
        // Set once, at the first pump after which the counter has risen. The time is only as fine
        // as the pumping, and a seek made before the step began is not part of it.
        if (!facts.first_picture_ms && player_frame_stats(player).frames_shown > shown_before)
            facts.first_picture_ms = static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
    // One snapshot for both the count and the last picture's time, so that the two belong
    // together.
    const PlayerFrameStats stats = player_frame_stats(player);
    facts.new_pictures = stats.frames_shown - shown_before;
    facts.clock_end = clamped_clock(player);
    facts.last_picture_s = static_cast<double>(stats.frame_ms) / 1000.0;
    lines.push_back(player_step_line(label, facts));
}

int run_player_test_mode(const Arguments& args, std::size_t pos) {
    const std::string clip = arg_or_empty(args, pos, 1);
    const fs::path report = arg_or_empty(args, pos, 2);
    double d = 1.0;
    // A clip whose details can't be read, or one under a second, counts as 1 s; the seek targets
    // below are shares of this length.
    if (const auto info = build_clip_info(clip, media_duration)) d = std::max(info->duration, 1.0);

    Player player = player_open(clip, d);
    player.shared->muted = true;  // a self-test makes no sound
    std::vector<std::string> lines;
    lines.push_back(
        fmt::format("Clip {} ({:.1f} s), Hardware-Dekodierung: {}", clip, d, env_set("TW_PLAYER_SW") ? "false" : "true"));

    player_seek(player, 0);
    measure_player_step(player, "Öffnen", 0.6, lines);
    player_play(player);
    measure_player_step(player, "Abspielen 0 s", 3.0, lines);
    // Jumps forwards and backwards while playing: a 10 s clip is sought to 5, 8, 2 and 6.5 s.
    for (const double share : {0.5, 0.8, 0.2, 0.65}) {
        const double at = share * d;
        player_seek(player, at);
        measure_player_step(player, fmt::format("Springen auf {:.1f} s (läuft)", at), 2.5, lines);
    }
    // Paused before the seek, so the step shows whether a seek alone brings a new picture.
    player_pause(player);
    player_seek(player, 0.3 * d);
    measure_player_step(player, "Springen pausiert", 1.0, lines);

    const PlayerFrameStats stats = player_frame_stats(player);
    // At least 1, so a clip that gave no picture doesn't divide by zero.
    const double n = static_cast<double>(std::max<std::uint64_t>(stats.frames, 1));
    auto per_picture_ms = [n](std::uint64_t ns) { return static_cast<double>(ns) / n / 1e6; };
    lines.push_back(fmt::format("Pro Bild ({} Bilder): Dekodieren {:.2f} ms · Puffer holen {:.2f} ms · Farbumstellung {:.2f} ms",
                                std::max<std::uint64_t>(stats.frames, 1), per_picture_ms(stats.decode_ns),
                                per_picture_ms(stats.fetch_ns), per_picture_ms(stats.convert_ns)));
    write_report(report, lines);
    player_stop(player);
    return 0;
}

}  // namespace reelvane
