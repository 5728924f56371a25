#pragma once
// For tests that run the program's recording: the settings of a quiet
// recording, and what a run leaves to read: the lines of its log (see
// log_texts), the clip a self-test reports, and the clips saved with their
// side file.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace reelvane::test {

// The stored settings of a recording wanted everywhere, the program started
// minimised, nothing of its own on the screen or in the sound (no save
// sound, no notice) and no benchmark at start.
nlohmann::json quiet_recording_settings(const std::filesystem::path& save_dir, unsigned clip_seconds, unsigned fps);

bool has_line(const std::vector<std::string>& lines, std::string_view text);
bool has_prefix(const std::vector<std::string>& lines, std::string_view prefix);
// The lines one to a row, for a failure message.
std::string dump(const std::vector<std::string>& lines);

// The clip of the self-test's "SELBSTTEST OK: {path} ({seconds} s)".
std::optional<std::filesystem::path> selftest_clip(const std::vector<std::string>& lines);

// The .mp4 files of the folder whose side file is written, in the folder's
// order: a clip counts as saved only then.
std::vector<std::filesystem::path> saved_clips(const std::filesystem::path& folder);

}  // namespace reelvane::test
