#pragma once
// What the home page shows of the recording. The supervisor is its only
// writer; the window reads a copy each frame.

#include <mutex>
#include <string>

#include "core/recorder_status.hpp"

namespace reelvane {

class StatusBoard {
public:
    RecorderStatus copy() const;
    std::string message() const;
    // Stores the status when any field differs and then asks the window for a frame.
    void publish(RecorderStatus status);

private:
    mutable std::mutex mutex_;
    RecorderStatus status_;
};

}  // namespace reelvane
