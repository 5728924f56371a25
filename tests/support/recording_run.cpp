/*
 * Supplies the settings JSON for a test recording and reads back what a run left: its log lines
 * and its clip folder. The log helpers compare from the start of a line, so they need lines whose
 * time stamps are already cut off. saved_clips looks at the folder alone.
 */
#include "support/recording_run.hpp"

#include <algorithm>

#include "core/clip_files.hpp"

namespace reelvane::test {

namespace fs = std::filesystem;

nlohmann::json quiet_recording_settings(const fs::path& save_dir, unsigned clip_seconds, unsigned fps) {
    return {{"buffer_on", true},          {"only_in_game", false}, {"start_minimized", true},
            {"sound", false},             {"overlay", false},      {"auto_quality", false},
            {"clip_seconds", clip_seconds}, {"fps", fps},          {"save_dir", save_dir.string()}};
}

bool has_line(const std::vector<std::string>& lines, std::string_view text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

bool has_prefix(const std::vector<std::string>& lines, std::string_view prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
}

std::string dump(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

std::optional<fs::path> selftest_clip(const std::vector<std::string>& lines) {
    // The path ends at the last " (" of the line, so "/tmp/a (b).mp4 (5 s)" after the prefix gives
    // "/tmp/a (b).mp4".
    const std::string prefix = "[eigen] SELBSTTEST OK: ";
    for (const auto& l : lines)
        if (l.starts_with(prefix)) return fs::path(l.substr(prefix.size(), l.rfind(" (") - prefix.size()));
    return std::nullopt;
}

std::vector<fs::path> saved_clips(const fs::path& folder) {
    std::vector<fs::path> out;
    // With the error code, a folder that is missing gives an empty list instead of an exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".mp4" && fs::exists(clip_meta_path(e.path()))) out.push_back(e.path());
    return out;
}

}  // namespace reelvane::test
