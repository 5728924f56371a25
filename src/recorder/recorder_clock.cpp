/*
 * Supplies the one process-wide RecorderClock: steady time and sleeping come from the standard
 * library, wall time as a FILETIME from system_time_filetime.
 */
#include "recorder/recorder_clock.hpp"

#include <thread>

#include "recorder/mixer.hpp"

namespace reelvane {

namespace {

class SystemRecorderClock final : public RecorderClock {
public:
    SteadyTime now() override { return std::chrono::steady_clock::now(); }
    void sleep_until(SteadyTime t) override { std::this_thread::sleep_until(t); }
    std::uint64_t filetime_now() override {
        const std::int64_t t = system_time_filetime();
        // A negative time becomes 0, because the bare cast would turn -1 into
        // 18446744073709551615.
        return t > 0 ? static_cast<std::uint64_t>(t) : 0;
    }
};

}  // namespace

RecorderClock& system_recorder_clock() {
    static auto* clock = new SystemRecorderClock();  // never destroyed: left-behind threads may still use it
    return *clock;
}

}  // namespace reelvane
