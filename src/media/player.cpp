/*
 * Runs playback of one file with a picture thread and, when a sound output opens, a sound thread.
 * Both work on a PlayerShared record that they own jointly with the Player, so either side may go
 * first. Play, pause and seek change that record and then the output, while finished pictures come
 * back through its frame slot, which player_update_texture empties into a texture. Stopping sets a
 * flag the threads check between passes and does not wait for them.
 */
#include "media/player.hpp"

#include <utility>

#include "base/ui_context.hpp"
#include "base/threads.hpp"
#include "media/player_internal.hpp"

namespace reelvane {

namespace fs = std::filesystem;

PlayerStats& player_stats() {
    // Never destroyed: detached decode threads may still add to it while the
    // process ends.
    static PlayerStats* const stats = new PlayerStats();
    return *stats;
}

// Limits the width to 1280 and scales the height along, rounded down to an even number: 1920x1080
// gives 1280x720, and 1366x768 gives 719, then 718. Sizes up to 1280 wide pass unchanged, odd
// heights included. The product is taken in 64 bits so that a large height cannot overflow.
std::pair<std::uint32_t, std::uint32_t> player_requested_size(std::uint32_t width, std::uint32_t height) {
    if (width <= 1280) return {width, height};
    const std::uint64_t h = std::uint64_t(height) * 1280 / width;
    return {1280, static_cast<std::uint32_t>(h & ~std::uint64_t{1})};
}

namespace {

// Fills only the hooks left empty, so a caller can replace single parts and keep the rest.
PlayerHooks with_defaults(PlayerHooks hooks) {
    if (!hooks.repaint) hooks.repaint = [] { request_repaint(); };
    if (!hooks.clock) hooks.clock = steady_player_clock();
    if (!hooks.open_output) hooks.open_output = open_pulse_player_output;
    if (!hooks.open_hw_device) hooks.open_hw_device = open_vaapi_device;
    if (!hooks.open_video) hooks.open_video = open_player_video;
    if (!hooks.open_audio) {
        hooks.open_audio = [](const fs::path& path, PlayerShared& shared,
                              const PlayerSoundFormat& format) -> std::unique_ptr<PlayerAudioDecoder> {
            // The reason for a failed open is dropped here; audio_thread only needs to know that
            // there is no decoder.
            auto decoder = open_ffmpeg_audio_decoder(path, shared.stop, format);
            return decoder ? std::move(*decoder) : nullptr;
        };
    }
    return hooks;
}

void audio_thread(const fs::path& path, const std::shared_ptr<PlayerShared>& shared, const PlayerHooks& hooks,
                  const PlayerSoundFormat& format) {
    auto decoder = hooks.open_audio(path, *shared, format);
    if (!decoder) return;  // the player stays on the wall clock
    // Set only once a decoder exists, because until then no sound could move the position along.
    shared->audio_clock = true;
    PlayerAudioLoop loop(*shared, *decoder);
    while (!shared->stop.load()) loop.pass();
}

void video_thread(const fs::path& path, const std::shared_ptr<PlayerShared>& shared, const PlayerHooks& hooks) {
    auto decoder = hooks.open_video(path, *shared, hooks.open_hw_device);
    if (!decoder) {
        // No picture ever; the position must stop reading as the seek target.
        shared->seeking = false;
        return;
    }
    PlayerVideoLoop loop(*shared, *decoder);
    while (!shared->stop.load()) loop.pass();
}

}  // namespace

// The output is opened first because its format decides what the sound decoder must deliver.
// Without an output no sound thread starts and the pictures play alone.
Player player_open(const fs::path& path, double duration, PlayerHooks given) {
    const PlayerHooks hooks = with_defaults(std::move(given));
    Player player;
    player.shared = std::make_shared<PlayerShared>(duration, hooks.repaint, hooks.clock);
    if (auto opened = hooks.open_output(player.shared)) {
        player.output = std::move(opened->output);
        // Path, record and hooks are captured by value: the thread may be detached and outlive
        // both the Player and this call.
        player.threads.push_back(start_thread("player-ton", [path, shared = player.shared, hooks,
                                                             format = std::move(opened->format)] {
            audio_thread(path, shared, hooks, format);
        }));
    }
    player.threads.push_back(
        start_thread("player-bild", [path, shared = player.shared, hooks] { video_thread(path, shared, hooks); }));
    return player;
}

Player player_open(const fs::path& path, double duration) { return player_open(path, duration, PlayerHooks{}); }

Player& Player::operator=(Player&& other) noexcept {
    if (this != &other) {
        // Ends the current playback first. This also empties `threads`, since replacing a
        // std::thread that is still joinable would terminate the process.
        player_stop(*this);
        texture = std::move(other.texture);
        output = std::move(other.output);
        threads = std::move(other.threads);
        shared = std::move(other.shared);
    }
    return *this;
}

Player::~Player() { player_stop(*this); }

void player_play(Player& player) {
    if (!player.shared) return;
    player_play(*player.shared);
    if (player.output) player.output->cork(false);
}

void player_pause(Player& player) {
    if (!player.shared) return;
    player_pause(*player.shared);
    if (player.output) player.output->cork(true);
}

void player_seek(Player& player, double seconds) {
    if (!player.shared) return;
    PlayerOutput* output = player.output.get();
    // The output is flushed through a callback, which leaves the moment of the flush to the
    // record's own seek. A player without sound passes a callback that does nothing.
    player_seek(*player.shared, seconds, [output] {
        if (output) output->flush();
    });
}

double player_position(const Player& player) { return player.shared ? player_position(*player.shared) : 0.0; }

void player_update_texture(Player& player, PlayerUi& ui) {
    if (!player.shared) return;
    std::optional<PlayerFrame> frame;
    {
        // Swapping takes the newest picture and leaves the slot empty, and the lock is held only
        // for that. The texture work below runs without it, so it does not hold up the decode
        // thread.
        auto slot = player.shared->frame_slot.lock();
        frame.swap(*slot);
    }
    if (frame) {
        if (!player.texture) {
            player.texture = ui.create_texture(*frame);
            // Learned from the first texture made: if it cannot take planes, the flag in the
            // shared record asks for RGBA pictures instead. If creation gave nothing, the next
            // picture tries again.
            if (player.texture && !player.texture->takes_planes()) player.shared->rgba_pictures = true;
        }
        else if (player.texture->width() == frame->width && player.texture->height() == frame->height)
            player.texture->replace(*frame);
        else
            player.texture->respecify(*frame);
    }
    // Asks for the next look at the slot in 8 ms, about 125 times a second. When paused with no
    // seek pending, this function requests no further repaints.
    if (player.shared->playing.load() || player.shared->seeking.load())
        ui.request_repaint_after(std::chrono::milliseconds(8));
}

// May be called again on a stopped or empty player. The record stays in place, so the position can
// still be read afterwards.
void player_stop(Player& player) {
    if (player.shared) {
        player.shared->stop = true;
        player.shared->playing = false;
    }
    // The threads own their share of the record and end on their own within
    // one pass; a decoder stuck in a read must not hold up the window.
    for (auto& t : player.threads)
        if (t.joinable()) t.detach();
    player.threads.clear();
    player.output.reset();
    player.texture.reset();
}

// The decode, fetch and convert figures come from the process-wide counters and so cover every
// player, while frames_shown and frame_ms belong to this one and keep their defaults without a
// record. Each value is loaded on its own, so together they are not an exact snapshot.
PlayerFrameStats player_frame_stats(const Player& player) {
    const PlayerStats& s = player_stats();
    PlayerFrameStats out;
    out.frames = s.frames.load();
    out.decode_ns = s.decode_ns.load();
    out.fetch_ns = s.fetch_ns.load();
    out.convert_ns = s.convert_ns.load();
    if (player.shared) {
        out.frames_shown = player.shared->frames_shown.load();
        out.frame_ms = player.shared->frame_ms.load();
    }
    return out;
}

}  // namespace reelvane
