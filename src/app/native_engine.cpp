#include "app/native_engine.hpp"

#include <mutex>

namespace reelvane {

NativeRecording::~NativeRecording() { native_recorder_stop(*recorder_); }

std::string NativeRecording::description() const { return recorder_->description; }
bool NativeRecording::is_healthy() { return native_recorder_is_healthy(*recorder_); }
std::string NativeRecording::last_error() const { return native_recorder_last_error(*recorder_); }
void NativeRecording::stop() { native_recorder_stop(*recorder_); }

Result<double> NativeRecording::save_clip(std::uint32_t seconds, std::optional<std::uint64_t> requested_at,
                                          const std::filesystem::path& target) {
    return native_recorder_save_clip(*recorder_, seconds, requested_at, target);
}

std::uint64_t NativeRecording::buffered_seconds() { return native_recorder_buffered_seconds(*recorder_); }

AudioStatusView NativeRecording::audio_status() {
    AudioState& state = *recorder_->audio_state;
    std::lock_guard lock(state.mutex);
    return AudioStatusView{state.device, state.error, state.device_not_found, state.reconnects};
}

Result<RecordingRef> NativeRecorderEngine::start(const std::filesystem::path& ring_base, const RecorderConfig& config,
                                                 const std::filesystem::path& log_path) {
    auto started = native_recorder_start(ring_base, config, log_path);
    if (!started) return std::unexpected(started.error());
    return RecordingRef(std::make_shared<NativeRecording>(std::move(*started)));
}

}  // namespace reelvane
