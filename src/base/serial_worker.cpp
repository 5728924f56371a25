#include "base/serial_worker.hpp"

#include "base/crash.hpp"
#include "base/threads.hpp"

namespace reelvane {

SerialWorker::SerialWorker(std::string name)
    : thread_(start_jthread(std::move(name), [this](std::stop_token stop) { run(stop); })) {}

SerialWorker::~SerialWorker() {
    thread_.request_stop();
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void SerialWorker::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
}

void SerialWorker::wait_idle() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return jobs_.empty() && busy_ == 0; });
}

void SerialWorker::run(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (true) {
        // A stop request ends the thread only once the jobs handed over are done.
        if (!changed_.wait(lock, stop, [&] { return !jobs_.empty(); })) return;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        ++busy_;
        lock.unlock();
        try {
            job();
        } catch (...) {
            report_uncaught_exception(std::current_exception());
        }
        job = nullptr;
        lock.lock();
        --busy_;
        changed_.notify_all();
    }
}

}  // namespace reelvane
