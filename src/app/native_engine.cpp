/*
 * Starts the native recorder and hands its handle on as the supervisor's RecordingRef; a failed
 * start passes the recorder's error on unchanged.
 */
#include "app/native_engine.hpp"

namespace reelvane {

Result<RecordingRef> NativeRecorderEngine::start(const std::filesystem::path& ring_base, const RecorderConfig& config,
                                                 const std::filesystem::path& log_path) {
    auto started = start_native_recorder(ring_base, config, log_path);
    if (!started) return std::unexpected(started.error());
    return RecordingRef(std::move(*started));
}

}  // namespace reelvane
