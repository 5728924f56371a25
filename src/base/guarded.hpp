#pragma once
// A value behind its own mutex, so it can only be reached with its lock held.

#include <mutex>
#include <utility>

namespace reelvane {

template <class T>
class Guarded {
public:
    // The lock and the value together; the lock is released when it goes.
    class Access {
    public:
        T& operator*() const { return *value_; }
        T* operator->() const { return value_; }

    private:
        friend class Guarded;
        Access(std::mutex& m, T& v) : lock_(m), value_(&v) {}
        std::unique_lock<std::mutex> lock_;
        T* value_;
    };

    Guarded() = default;
    explicit Guarded(T initial) : value_(std::move(initial)) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    [[nodiscard]] Access lock() { return Access(mutex_, value_); }

    T copy() const {
        std::lock_guard guard(mutex_);
        return value_;
    }

    // The old value is destroyed after the lock is released.
    void replace(T value) {
        {
            std::lock_guard guard(mutex_);
            std::swap(value_, value);
        }
    }

private:
    mutable std::mutex mutex_;
    T value_{};
};

}  // namespace reelvane
