#pragma once
// The native recorder as the supervisor's engine: each start gives the
// recorder's handle as the Recording; dropping the last reference stops the
// recording.

#include "app/recorder_engine.hpp"
#include "recorder/native_recorder.hpp"

namespace reelvane {

class NativeRecorderEngine final : public RecorderEngine {
public:
    Result<RecordingRef> start(const std::filesystem::path& ring_base, const RecorderConfig& config,
                               const std::filesystem::path& log_path) override;
};

}  // namespace reelvane
