/*
 * Decides, by comparing two configurations field by field, whether a running recording no longer
 * fits the wanted one.
 */
#include "recorder/recorder_config.hpp"

namespace reelvane {

// The list is kept by hand: a field added to RecorderConfig but not here could change without
// restarting the recording.
bool recorder_config_changed(const RecorderConfig& a, const RecorderConfig& b) {
    // std::filesystem::path compares element by element, so "a//b" and "a/b" are one folder.
    return a.fps != b.fps || a.quality != b.quality || a.clip_seconds != b.clip_seconds || a.mic != b.mic ||
           a.audio_tracks != b.audio_tracks || a.window_pid != b.window_pid || a.loopback_pid != b.loopback_pid ||
           a.buffer_ram != b.buffer_ram ||
           a.constant_frame_rate != b.constant_frame_rate || a.target_size != b.target_size || a.audio_output != b.audio_output ||
           a.audio_input != b.audio_input || a.monitor != b.monitor || !(a.overlay == b.overlay) ||
           a.ring_dir.compare(b.ring_dir) != 0;
}

}  // namespace reelvane
