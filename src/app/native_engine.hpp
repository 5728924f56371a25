#pragma once
// The native recorder as the supervisor's engine: each start gives a
// Recording that holds the recorder's handle; dropping the last Recording
// stops the recording.

#include <memory>

#include "app/recorder_engine.hpp"
#include "recorder/native_recorder.hpp"

namespace reelvane {

class NativeRecording final : public Recording {
public:
    explicit NativeRecording(NativeRecorderRef recorder) : recorder_(std::move(recorder)) {}
    ~NativeRecording() override;

    std::string description() const override;
    bool is_healthy() override;
    std::string last_error() const override;
    void stop() override;
    Result<double> save_clip(std::uint32_t seconds, std::optional<std::uint64_t> requested_at,
                             const std::filesystem::path& target) override;
    std::uint64_t buffered_seconds() override;
    AudioStatusView audio_status() override;

    const NativeRecorderRef& recorder() const { return recorder_; }

private:
    NativeRecorderRef recorder_;
};

class NativeRecorderEngine final : public RecorderEngine {
public:
    Result<RecordingRef> start(const std::filesystem::path& ring_base, const RecorderConfig& config,
                               const std::filesystem::path& log_path) override;
};

}  // namespace reelvane
