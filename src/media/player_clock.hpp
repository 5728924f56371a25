#pragma once
// The record that the clip player's threads share, and its clock.
//
// Four threads meet here: the window's thread (open, play, pause, seek,
// position, texture, stop, volume and mute), the video decode thread, the
// audio decode thread and the sound server's loop thread (the output
// callback). Three locks, never held together: wall_clock, audio_queue and
// frame_slot; every other field is an atomic read and written one at a time.
// A seek publishes its target, flags, audio base and clock before it raises
// seek_generation, and the decode threads act on the generation.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/guarded.hpp"

namespace reelvane {

// Time source of the player's wall clock and of its threads' sleeps, so that
// tests can run the loops on a clock of their own.
class PlayerClock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~PlayerClock() = default;
    virtual time_point now() const = 0;
    virtual void sleep_for(std::chrono::nanoseconds duration) const = 0;
};

// The monotonic clock and real sleeps.
std::shared_ptr<const PlayerClock> steady_player_clock();

// A decoded YUV picture for the window's shader to convert and scale: 8
// bits per sample, rows top-down, luma in one plane and the chroma as U, V
// pairs in the other (as NV12 holds it).
struct PlayerPlanes {
    const std::uint8_t* luma = nullptr;
    const std::uint8_t* chroma = nullptr;
    std::uint32_t luma_stride = 0;    // bytes from one row to the next
    std::uint32_t chroma_stride = 0;
    std::uint32_t width = 0;          // luma samples
    std::uint32_t height = 0;
    std::uint32_t chroma_width = 0;   // U, V pairs
    std::uint32_t chroma_height = 0;
    // R, G, B = row · (Y, U, V, 1), every sample and result as 0..1: the
    // stream's matrix and range.
    std::array<std::array<float, 4>, 3> to_rgb{};
    std::shared_ptr<const void> owner;  // keeps the bytes alive
};

// Storage for pictures that are written whole once they are made: unlike a
// plain vector's, resize leaves it as the allocator gives it, so that a
// 1280 × 720 picture is not cleared first (3.7 MB per picture).
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
    using std::allocator<T>::allocator;
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using PlayerPixels = std::vector<std::uint32_t, DefaultInitAllocator<std::uint32_t>>;

// A picture handed from the video thread to the window: RGBA pixels, or YUV
// planes that the window converts to them.
struct PlayerFrame {
    double time = 0;                     // presentation time, seconds on the clip's own timeline
    PlayerPixels pixels;                 // width × height, rows top-down; bytes R, G, B, 255 in memory
    std::optional<PlayerPlanes> planes;  // set instead of pixels
    std::uint32_t width = 0;             // the picture as shown: at most 1280 wide
    std::uint32_t height = 0;
};

struct PlayerShared {
    PlayerShared(double duration, std::function<void()> repaint, std::shared_ptr<const PlayerClock> clock);

    const std::function<void()> repaint;  // asks the window for a frame; any thread
    const std::shared_ptr<const PlayerClock> clock;
    const double duration;                // seconds, as the caller knows it; fixed at open

    std::atomic<std::uint64_t> seek_generation{0};  // raised by every seek
    std::atomic<std::uint64_t> seek_target_ms{0};
    std::atomic<std::uint64_t> audio_base_ms{0};         // media time at the front of the queue after a seek
    std::atomic<std::uint64_t> audio_frames_played{0};   // frames handed to the server since the seek
    // Of those, the frames the server holds but has not played yet (its
    // latency at the last write): the clock follows the sample being heard.
    std::atomic<std::uint64_t> audio_latency_frames{0};

    struct WallClock {
        PlayerClock::time_point start;
        double base = 0;  // seconds at start
    };
    Guarded<WallClock> wall_clock;
    Guarded<std::deque<float>> audio_queue;               // interleaved, at sample_rate × channels
    Guarded<std::optional<PlayerFrame>> frame_slot;       // newest picture the window has not taken

    std::atomic<std::uint64_t> frames_shown{0};  // pictures handed to the slot
    std::atomic<std::uint64_t> frame_ms{0};      // time of the last of them
    std::atomic<std::uint32_t> volume{100};      // percent, 0..100
    std::atomic<std::uint32_t> sample_rate{48000};
    std::atomic<std::uint32_t> channels{2};
    std::atomic<bool> playing{false};
    std::atomic<bool> stop{false};
    std::atomic<bool> muted{false};
    std::atomic<bool> seeking{true};  // the first picture ends the seek to 0 of the open
    std::atomic<bool> audio_clock{false};      // the audio thread's format was accepted
    std::atomic<bool> audio_finished{false};   // the audio decoder met its end since the seek
    std::atomic<bool> ended{false};
    // The window's texture converts on the CPU: the decoder hands RGBA.
    std::atomic<bool> rgba_pictures{false};
};

// Wall clock: start = now, base = seconds.
void player_set_clock(PlayerShared& shared, double seconds);
// The audio decoder has finished and the callback has taken every sample.
bool audio_queue_drained(PlayerShared& shared);
// Seconds: the seek target while seeking; else the audio clock (the sample
// being heard) while the sound lasts; else the wall clock.
double player_position(PlayerShared& shared);
// The position clamped to [0, max(duration, 0.001)].
double player_clamped_position(PlayerShared& shared);

void player_play(PlayerShared& shared);
void player_pause(PlayerShared& shared);
// Clamped to [0, max(duration, 0)] (NaN goes to 0). `flush_output` drops what
// the sound server still holds; it runs before the new generation is
// published, so no sample of the new position can be flushed with the old.
void player_seek(PlayerShared& shared, double seconds, const std::function<void()>& flush_output = {});

// Ends the seek of `generation` (the clock at `clock_at` when given), unless a
// newer seek has been published meanwhile: then false, and the newer seek
// stays in force. The check and the end are one step against player_seek.
bool player_end_seek(PlayerShared& shared, std::uint64_t generation, std::optional<double> clock_at);

// Milliseconds of a time in seconds as the player counts them (NaN and
// negatives 0, saturating).
std::uint64_t player_ms(double seconds);

}  // namespace reelvane
