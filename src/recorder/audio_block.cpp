/*
 * Implements a bounded queue of sound blocks between threads, with one mutex and one condition
 * variable in a state that both ends share. Sending does not wait for room: a full queue refuses
 * the block. Receiving waits up to a timeout. Each end marks its departure in the state, which is
 * how the other learns that the channel is closed.
 */
#include "recorder/audio_block.hpp"

namespace reelvane {

struct AudioChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<AudioBlock> blocks;
    std::size_t capacity = kAudioChannelCapacity;
    bool senders_gone = false;
    bool receiver_gone = false;
};

struct AudioSender::Handle {
    std::shared_ptr<AudioChannelState> state;
    // Runs when the last copy of the shared handle goes. The flag is set under the mutex, so a
    // receiver between testing its condition and going to sleep cannot miss the wake-up.
    ~Handle() {
        {
            std::lock_guard lock(state->mutex);
            state->senders_gone = true;
        }
        state->ready.notify_all();
    }
};

std::pair<AudioSender, AudioReceiver> make_audio_channel(std::size_t capacity) {
    auto state = std::make_shared<AudioChannelState>();
    state->capacity = capacity;
    AudioSender tx;
    tx.handle_ = std::make_shared<AudioSender::Handle>();
    tx.handle_->state = state;
    AudioReceiver rx;
    rx.state_ = std::move(state);
    return {std::move(tx), std::move(rx)};
}

SendResult AudioSender::try_send(AudioBlock block) {
    if (!handle_) return SendResult::closed;
    auto& s = *handle_->state;
    {
        std::lock_guard lock(s.mutex);
        if (s.receiver_gone) return SendResult::closed;
        if (s.blocks.size() >= s.capacity) return SendResult::full;
        s.blocks.push_back(std::move(block));
    }
    s.ready.notify_one();
    return SendResult::sent;
}

void AudioReceiver::release() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_gone = true;
    // No one will read the waiting blocks, so they are freed now and not when the last sender
    // goes.
    state_->blocks.clear();
}

AudioReceiver& AudioReceiver::operator=(AudioReceiver&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}

AudioReceiver::~AudioReceiver() { release(); }

ReceiveStatus AudioReceiver::receive(AudioBlock& out, std::chrono::milliseconds timeout) {
    if (!state_) return ReceiveStatus::closed;
    std::unique_lock lock(state_->mutex);
    state_->ready.wait_for(lock, timeout, [&] { return !state_->blocks.empty() || state_->senders_gone; });
    // Blocks are looked at before the closed flag, so sound queued before the senders left is
    // still delivered.
    if (!state_->blocks.empty()) {
        out = std::move(state_->blocks.front());
        state_->blocks.pop_front();
        return ReceiveStatus::block;
    }
    return state_->senders_gone ? ReceiveStatus::closed : ReceiveStatus::timeout;
}

}  // namespace reelvane
