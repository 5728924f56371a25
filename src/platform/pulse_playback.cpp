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

// The player thread takes one request at a time; a newer request (or a stop)
// cuts the sound that plays.
class Player {
public:
    void play(PcmSound sound) {
        {
            std::lock_guard lock(mutex_);
            pending_ = std::move(sound);
            ++generation_;
            start_thread_once();
        }
        wake_.notify_all();
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            pending_.reset();
            ++generation_;
        }
        wake_.notify_all();
    }

private:
    void start_thread_once() {
        if (started_) return;
        started_ = true;
        start_detached("hinweiston", [this] { run(); });
    }

    [[noreturn]] void run() {
        for (;;) {
            PcmSound sound;
            std::uint64_t generation = 0;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return pending_.has_value(); });
                sound = std::move(*pending_);
                pending_.reset();
                generation = generation_;
            }
            play_one(sound, generation);
        }
    }

    bool superseded(std::uint64_t generation) {
        std::lock_guard lock(mutex_);
        return generation_ != generation;
    }

    void play_one(const PcmSound& sound, std::uint64_t generation) {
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
            if (superseded(generation)) {
                pa_simple_flush(stream.get(), &error);
                return;
            }
            const std::size_t n = std::min(chunk, left);
            if (pa_simple_write(stream.get(), data, n, &error) < 0) return;
            data += n;
            left -= n;
        }
        if (superseded(generation)) {
            pa_simple_flush(stream.get(), &error);
            return;
        }
        pa_simple_drain(stream.get(), &error);
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<PcmSound> pending_;
    std::uint64_t generation_ = 0;
    bool started_ = false;
};

Player& player() {
    static auto* p = new Player();  // never destroyed: its thread outlives every caller
    return *p;
}

}  // namespace

void pulse_play(PcmSound sound) { player().play(std::move(sound)); }

void pulse_stop() { player().stop(); }

}  // namespace reelvane::platform
