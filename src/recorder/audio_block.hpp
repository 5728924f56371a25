#pragma once
// The blocks from the mixer "tw-ton" to the AAC thread "tw-aac", and the
// bounded channel between them (3000 blocks, about one minute of sound).
// Sending never waits; the receiver learns when every sender is gone.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace reelvane {

struct AudioBlock {
    std::vector<float> mix;   // program sound and microphone, soft-clipped (track 1)
    std::vector<float> game;  // separate tracks only: the game sound (track 2)
    std::vector<float> mic;   // separate tracks only: the processed microphone (track 3)
    std::uint64_t position = 0;  // frames counted before this block since the mixer's time origin

    std::size_t frames() const { return mix.size() / 2; }
};

inline constexpr std::size_t kAudioChannelCapacity = 3000;

struct AudioChannelState;

enum class SendResult { sent, full, closed };
enum class ReceiveStatus { block, timeout, closed };

// Copies share one sending end; the channel closes when the last copy goes.
class AudioSender {
public:
    AudioSender() = default;
    SendResult try_send(AudioBlock block);

private:
    friend std::pair<AudioSender, class AudioReceiver> make_audio_channel(std::size_t capacity);
    struct Handle;
    std::shared_ptr<Handle> handle_;
};

class AudioReceiver {
public:
    AudioReceiver() = default;
    AudioReceiver(AudioReceiver&&) noexcept = default;
    AudioReceiver& operator=(AudioReceiver&&) noexcept;
    ~AudioReceiver();
    // A queued block first; `closed` only once the queue is empty and every sender is gone.
    ReceiveStatus receive(AudioBlock& out, std::chrono::milliseconds timeout);

private:
    friend std::pair<AudioSender, AudioReceiver> make_audio_channel(std::size_t capacity);
    void release();
    std::shared_ptr<AudioChannelState> state_;
};

std::pair<AudioSender, AudioReceiver> make_audio_channel(std::size_t capacity = kAudioChannelCapacity);

}  // namespace reelvane
