#include "platform/pulse_playback.hpp"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "base/threads.hpp"

namespace reelvane::platform {
namespace {

using namespace std::chrono_literals;

struct SimpleFree {
    void operator()(pa_simple* s) const { pa_simple_free(s); }
};
using SimplePtr = std::unique_ptr<pa_simple, SimpleFree>;

// The requests the player thread takes, shared with it: a thread that does
// not end in time when the player goes keeps what it uses.
struct PlayerQueue {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::optional<PcmSound> pending;
    std::uint64_t generation = 0;
};

// The player thread takes one request at a time; a newer request (or a stop)
// cuts the sound that plays. The player goes when the process ends through
// exit: its thread is asked to stop, cuts its sound and is joined.
class Player {
public:
    void play(PcmSound sound) {
        {
            std::lock_guard lock(queue_->mutex);
            queue_->pending = std::move(sound);
            ++queue_->generation;
            start_thread_once();
        }
        queue_->wake.notify_all();
    }

    void stop() {
        {
            std::lock_guard lock(queue_->mutex);
            queue_->pending.reset();
            ++queue_->generation;
        }
        queue_->wake.notify_all();
    }

private:
    // Under the queue's lock.
    void start_thread_once() {
        if (thread_) return;
        thread_ = OwnedThread("hinweiston", [queue = queue_](std::stop_token stop) { run(*queue, stop); });
    }

    static void run(PlayerQueue& queue, std::stop_token stop) {
        while (!stop.stop_requested()) {
            PcmSound sound;
            std::uint64_t generation = 0;
            {
                std::unique_lock lock(queue.mutex);
                if (!queue.wake.wait(lock, stop, [&] { return queue.pending.has_value(); })) return;
                sound = std::move(*queue.pending);
                queue.pending.reset();
                generation = queue.generation;
            }
            play_one(queue, stop, sound, generation);
        }
    }

    static bool superseded(PlayerQueue& queue, const std::stop_token& stop, std::uint64_t generation) {
        if (stop.stop_requested()) return true;
        std::lock_guard lock(queue.mutex);
        return queue.generation != generation;
    }

    static void play_one(PlayerQueue& queue, const std::stop_token& stop, const PcmSound& sound, std::uint64_t generation) {
        if (!sound.bytes || sound.offset >= sound.bytes->size() || sound.channels == 0) return;
        const pa_sample_spec spec{PA_SAMPLE_S16LE, sound.rate, sound.channels};
        const std::size_t frame = 2u * sound.channels;
        // A short target buffer keeps a cut sound from ringing on.
        const std::uint32_t target = static_cast<std::uint32_t>(pa_usec_to_bytes(100'000, &spec));
        const pa_buffer_attr attr{static_cast<std::uint32_t>(-1), target, static_cast<std::uint32_t>(-1),
                                  static_cast<std::uint32_t>(-1), static_cast<std::uint32_t>(-1)};
        int error = 0;
        SimplePtr stream(pa_simple_new(nullptr, "Reelvane", PA_STREAM_PLAYBACK, nullptr, "Hinweiston", &spec, nullptr, &attr, &error));
        if (!stream) return;  // no sound server: silence
        const auto* data = sound.bytes->data() + sound.offset;
        std::size_t left = (sound.bytes->size() - sound.offset) / frame * frame;
        const std::size_t chunk = std::max<std::size_t>(frame, pa_usec_to_bytes(20'000, &spec) / frame * frame);
        while (left > 0) {
            if (superseded(queue, stop, generation)) {
                pa_simple_flush(stream.get(), &error);
                return;
            }
            const std::size_t n = std::min(chunk, left);
            if (pa_simple_write(stream.get(), data, n, &error) < 0) return;
            data += n;
            left -= n;
        }
        if (superseded(queue, stop, generation)) {
            pa_simple_flush(stream.get(), &error);
            return;
        }
        pa_simple_drain(stream.get(), &error);
    }

    std::shared_ptr<PlayerQueue> queue_ = std::make_shared<PlayerQueue>();
    OwnedThread thread_;  // under the queue's lock until the player goes
};

Player& player() {
    static Player p;
    return p;
}

}  // namespace

void pulse_play(PcmSound sound) { player().play(std::move(sound)); }

void pulse_stop() { player().stop(); }

}  // namespace reelvane::platform
