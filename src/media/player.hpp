#pragma once
// The clip player of the clip page. A video decode thread hands the clip's
// pictures to the window, whose GPU converts them into the RGBA texture it
// draws (at most 1280 wide); an audio decode thread fills a sample queue,
// and a stream on the sound server's default sink plays that queue;
// PlayerShared (player_clock.hpp) carries the clock, the seeks and the flags
// between them and the window's thread.
//
// Every function here runs on the window's thread. None of them waits for a
// decoder: a clip on a stalled disk cannot freeze the window.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "base/errors.hpp"
#include "media/player_clock.hpp"

namespace reelvane {

// The window's texture of the player's pictures: made, changed and deleted
// on the thread whose GL context owns it.
class PlayerTexture {
public:
    virtual ~PlayerTexture() = default;  // deletes the texture
    // A picture of the texture's size: only the pixels change.
    virtual void replace(const PlayerFrame& frame) = 0;
    // A picture of another size: the storage is made anew.
    virtual void respecify(const PlayerFrame& frame) = 0;
    virtual std::uint32_t width() const = 0;
    virtual std::uint32_t height() const = 0;
    // What the GUI toolkit draws it by (the GL texture name).
    virtual std::uintptr_t handle() const = 0;
    // Whether YUV planes are cheaper for it than RGBA: not on a software
    // rasteriser, whose shader costs the CPU more than libswscale does.
    virtual bool takes_planes() const { return true; }
};

// What player_update_texture needs of the window.
class PlayerUi {
public:
    virtual ~PlayerUi() = default;
    // The texture for the first picture; null when it cannot be made (tried
    // again with the next picture).
    virtual std::unique_ptr<PlayerTexture> create_texture(const PlayerFrame& first) = 0;
    // A new frame of the window after `delay`.
    virtual void request_repaint_after(std::chrono::milliseconds delay) = 0;
};

// A GL texture of the current context (RGBA8: linear filtering both ways,
// clamped edges, no mipmaps). RGBA pictures are uploaded as they are; YUV
// planes are uploaded as textures of their own and drawn into it by a shader
// with the picture's matrix, scaled to the picture's size on the way. GL
// state that the conversion changes is put back. The error is GL's; the
// caller decides whether to log it (a window that cannot make one will be
// asked again at every picture). A later upload that fails is logged once
// per texture. On a software rasteriser the texture asks for RGBA pictures
// (takes_planes), which libswscale makes more cheaply than the shader.
Result<std::unique_ptr<PlayerTexture>> make_gl_player_texture(const PlayerFrame& first);

// The sound server's stream of one player.
class PlayerOutput {
public:
    virtual ~PlayerOutput() = default;  // disconnects the stream
    virtual void cork(bool paused) = 0;
    virtual void flush() = 0;  // drops what the server has not played yet
};

struct Player {
    Player() = default;
    Player(Player&&) noexcept = default;
    Player& operator=(Player&& other) noexcept;  // stops the player it replaces
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;
    ~Player();  // player_stop

    std::unique_ptr<PlayerTexture> texture;  // none until the first picture
    std::unique_ptr<PlayerOutput> output;    // none without a usable sound server
    std::vector<std::thread> threads;        // audio first, then video; detached by player_stop
    std::shared_ptr<PlayerShared> shared;
};

// Never fails: a clip without sound or picture, or a missing sound server,
// shows up as silence, no picture or a player on the wall clock. Opened
// paused at 0; repaints go through the core's request_repaint.
Player player_open(const std::filesystem::path& path, double duration);

void player_play(Player& player);   // uncorks the stream
void player_pause(Player& player);  // corks it
void player_seek(Player& player, double seconds);
double player_position(const Player& player);

// Once per window frame: the newest picture into the texture, and the next
// repaint in 8 ms while playing or seeking.
void player_update_texture(Player& player, PlayerUi& ui);

// Sets stop and returns at once: the decode threads are detached and end on
// their own within one pass; the stream is disconnected and the texture
// deleted. Later calls do nothing.
void player_stop(Player& player);

struct PlayerFrameStats {
    // Process-wide sums of the video decode threads.
    std::uint64_t frames = 0;  // converted pictures
    std::uint64_t decode_ns = 0;
    std::uint64_t fetch_ns = 0;    // hardware pictures into memory
    std::uint64_t convert_ns = 0;  // a picture made ready for the window (planes, or RGBA)
    // This player.
    std::uint64_t frames_shown = 0;
    std::uint64_t frame_ms = 0;  // time of the last picture shown
};
PlayerFrameStats player_frame_stats(const Player& player);

}  // namespace reelvane
