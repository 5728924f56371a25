#pragma once
// Short-lived threads with one owner: each runs to its end or until it is
// asked to stop; the owner asks them all to stop and joins them when it goes.
// Threads that have ended are joined when the next one starts.

#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "base/threads.hpp"  // sleep_unless_stopped, for the groups' thread bodies

namespace reelvane {

class ThreadGroup {
public:
    ThreadGroup() = default;
    ~ThreadGroup();
    ThreadGroup(const ThreadGroup&) = delete;
    ThreadGroup& operator=(const ThreadGroup&) = delete;

    // The thread carries `name` (the OS sees its first 15 bytes), so a list
    // of the process's threads shows whose it is. Throws std::system_error
    // when no thread can be created.
    void start(std::string name, std::function<void(std::stop_token)> body);
    // Asks every thread to stop and joins them.
    void stop_all();
    // Joins the threads that have ended; the others run on.
    void join_ended();

private:
    struct Member {
        std::jthread thread;
        bool ended = false;  // under mutex_
    };
    // Moves the ended members into `finished`; under mutex_.
    void take_ended(std::list<Member>& finished);

    std::mutex mutex_;
    std::list<Member> members_;
};

}  // namespace reelvane
