#pragma once
// One owned thread that runs the jobs handed to it one after the other, in
// the order they came. Its destructor lets the jobs already handed over
// finish, then joins the thread.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace reelvane {

class SerialWorker {
public:
    explicit SerialWorker(std::string name);
    ~SerialWorker();
    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;

    void post(std::function<void()> job);
    // Returns once every job handed over before the call has ended.
    void wait_idle();

private:
    void run(std::stop_token stop);

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<std::function<void()>> jobs_;
    std::size_t busy_ = 0;  // jobs taken and not yet ended
    std::jthread thread_;   // last: it uses the members above
};

}  // namespace reelvane
