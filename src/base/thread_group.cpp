#include "base/thread_group.hpp"

#include <condition_variable>

#include "base/threads.hpp"

namespace reelvane {

ThreadGroup::~ThreadGroup() { stop_all(); }

void ThreadGroup::join_ended() {
    std::list<Member> finished;
    std::lock_guard lock(mutex_);
    take_ended(finished);
    // `finished` joins its threads here, each already past its body.
}

void ThreadGroup::take_ended(std::list<Member>& finished) {
    for (auto it = members_.begin(); it != members_.end();) {
        const auto next = std::next(it);
        if (it->ended) finished.splice(finished.end(), members_, it);
        it = next;
    }
}

void ThreadGroup::start(std::string name, std::function<void(std::stop_token)> body) {
    std::list<Member> finished;
    std::lock_guard lock(mutex_);
    take_ended(finished);
    auto& member = members_.emplace_back();
    member.thread = start_jthread(std::move(name), [this, &member, body = std::move(body)](std::stop_token stop) {
        body(stop);
        std::lock_guard ended(mutex_);
        member.ended = true;
    });
    // `finished` joins its threads here, each already past its body.
}

void ThreadGroup::stop_all() {
    std::list<Member> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(members_);
    }
    for (auto& member : all) member.thread.request_stop();
    // Joined as `all` goes.
}

}  // namespace reelvane
