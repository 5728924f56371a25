#pragma once
// A multi-producer channel between threads. Senders are copyable; when the
// last sender is gone the receiver sees the channel as disconnected once it
// has drained it. When the receiver is gone, sends fail. A capacity of 0
// means unbounded; a bounded channel refuses a send when full (try_send) or
// waits for room (send).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace reelvane {

enum class RecvStatus { value, timeout, disconnected };
enum class SendStatus { sent, full, disconnected };

namespace detail {
template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable readable;
    std::condition_variable writable;
    std::deque<T> items;
    std::size_t capacity = 0;
    std::size_t senders = 0;
    bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) { attach(); }
    Sender(const Sender& o) : state_(o.state_) { attach(); }
    Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
    Sender& operator=(Sender o) noexcept {
        std::swap(state_, o.state_);
        return *this;
    }
    ~Sender() { detach(); }

    explicit operator bool() const { return state_ != nullptr; }

    // false when the receiver is gone (or the channel is full, for try_send).
    bool try_send(T value) const { return offer(std::move(value)) == SendStatus::sent; }
    // try_send that tells a full channel from a gone receiver.
    SendStatus offer(T value) const {
        if (!state_) return SendStatus::disconnected;
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_alive) return SendStatus::disconnected;
        if (state_->capacity != 0 && state_->items.size() >= state_->capacity) return SendStatus::full;
        state_->items.push_back(std::move(value));
        state_->readable.notify_one();
        return SendStatus::sent;
    }
    // Waits for room in a bounded channel; false when the receiver is gone.
    bool send(T value) const {
        if (!state_) return false;
        std::unique_lock lock(state_->mutex);
        state_->writable.wait(lock, [&] {
            return !state_->receiver_alive || state_->capacity == 0 || state_->items.size() < state_->capacity;
        });
        if (!state_->receiver_alive) return false;
        state_->items.push_back(std::move(value));
        state_->readable.notify_one();
        return true;
    }

private:
    void attach() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    void detach() {
        if (!state_) return;
        // The state may die with this reference: unlock before letting go of it.
        const auto state = std::move(state_);
        std::lock_guard lock(state->mutex);
        if (--state->senders == 0) state->readable.notify_all();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelState<T>> s) : state_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
        close();
        state_ = std::move(o.state_);
        return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { close(); }

    explicit operator bool() const { return state_ != nullptr; }

    std::optional<T> try_recv() {
        std::lock_guard lock(state_->mutex);
        return pop_locked();
    }
    // Waits up to timeout; the status says why nothing came.
    RecvStatus recv_for(T& out, std::chrono::nanoseconds timeout) {
        std::unique_lock lock(state_->mutex);
        state_->readable.wait_for(lock, timeout, [&] { return !state_->items.empty() || state_->senders == 0; });
        if (auto v = pop_locked()) {
            out = std::move(*v);
            return RecvStatus::value;
        }
        return state_->senders == 0 ? RecvStatus::disconnected : RecvStatus::timeout;
    }
    // Waits without limit; none once disconnected and drained.
    std::optional<T> recv() {
        std::unique_lock lock(state_->mutex);
        state_->readable.wait(lock, [&] { return !state_->items.empty() || state_->senders == 0; });
        return pop_locked();
    }
    // Everything queued now, in order.
    std::deque<T> drain() {
        std::lock_guard lock(state_->mutex);
        std::deque<T> out;
        out.swap(state_->items);
        state_->writable.notify_all();
        return out;
    }

private:
    std::optional<T> pop_locked() {
        if (state_->items.empty()) return std::nullopt;
        T v = std::move(state_->items.front());
        state_->items.pop_front();
        state_->writable.notify_one();
        return v;
    }
    void close() {
        if (!state_) return;
        const auto state = std::move(state_);
        std::lock_guard lock(state->mutex);
        state->receiver_alive = false;
        state->writable.notify_all();
    }
    std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel(std::size_t capacity = 0) {
    auto state = std::make_shared<detail::ChannelState<T>>();
    state->capacity = capacity;
    return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace reelvane
