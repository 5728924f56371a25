#pragma once
// The clocks of a recording's video side: the monotonic clock that paces
// frames and restarts, and the system time that anchors the timeline. Tests
// give their own.

#include <chrono>
#include <cstdint>

namespace reelvane {

using SteadyTime = std::chrono::steady_clock::time_point;

class RecorderClock {
public:
    virtual ~RecorderClock() = default;
    virtual SteadyTime now() = 0;
    virtual void sleep_until(SteadyTime t) = 0;
    // The current system time in 100-ns units since 1601-01-01 UTC.
    virtual std::uint64_t filetime_now() = 0;

    void sleep_for(std::chrono::nanoseconds d) { sleep_until(now() + d); }
};

// steady_clock, this_thread::sleep_until and the system clock; never destroyed.
RecorderClock& system_recorder_clock();

}  // namespace reelvane
