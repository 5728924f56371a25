#pragma once
// The recorder as the supervisor and the save worker see it: start a
// recording from a configuration; the Recording it gives is asked whether it
// is still healthy, stopped and cut clips out of. The native recorder is
// bound to this at start-up; tests drive the supervisor with their own engine.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/errors.hpp"
#include "recorder/recorder_config.hpp"
#include "recorder/recording.hpp"

namespace reelvane {

class RecorderEngine {
public:
    virtual ~RecorderEngine() = default;
    // Blocks until the recording runs or has failed (the native recorder waits up to 15 s).
    virtual Result<RecordingRef> start(const std::filesystem::path& ring_base, const RecorderConfig& config,
                                       const std::filesystem::path& log_path) = 0;
};

}  // namespace reelvane
