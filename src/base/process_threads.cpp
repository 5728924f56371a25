#include "base/process_threads.hpp"

#include <chrono>
#include <list>
#include <mutex>
#include <utility>

#include "base/threads.hpp"

namespace reelvane {
namespace {

struct ProcessThreads {
    std::mutex mutex;
    std::list<OwnedThread> threads;

    ~ProcessThreads() {
        std::list<OwnedThread> all;
        {
            std::lock_guard lock(mutex);
            all.swap(threads);
        }
        for (auto& thread : all) thread.request_stop();
        // Joined as `all` goes; one that does not end in time is kept until it has.
    }
};

ProcessThreads& process_threads() {
    static ProcessThreads owner;
    return owner;
}

}  // namespace

void start_process_thread(std::string name, std::function<void(std::stop_token)> body) {
    std::list<OwnedThread> ended;
    auto& owner = process_threads();
    std::lock_guard lock(owner.mutex);
    for (auto it = owner.threads.begin(); it != owner.threads.end();) {
        const auto next = std::next(it);
        if (it->wait_for(std::chrono::nanoseconds(0))) ended.splice(ended.end(), owner.threads, it);
        it = next;
    }
    owner.threads.emplace_back(std::move(name), std::move(body));
    // `ended` joins its threads here, each already past its body.
}

}  // namespace reelvane
