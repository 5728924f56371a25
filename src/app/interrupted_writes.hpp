#pragma once
// What a save cut short (kill -9, a crash, a power cut) leaves behind: the
// clip a save or a trim was writing before it got its name ("… 2024-05-01
// 10-00-00.part.mp4", "… (gekürzt).part.mp4") and the temporary file of a
// settings save (".settings.json.tmp-XXXXXX"). The library never lists them
// and nothing else would ever remove them.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace reelvane {

// The names our own saves give their part files, and only those: a file
// the user named "x.part.mp4" stays.
bool is_interrupted_clip_name(std::string_view file_name);
bool is_interrupted_settings_name(std::string_view file_name);

// Removes such regular files modified before `started` (the running
// program's start: a file of ours after that is still being written) from
// the clip folder and the settings folder. The log line naming them, or
// none when nothing was removed.
std::optional<std::string> remove_interrupted_writes(const std::filesystem::path& clip_folder,
                                                     const std::filesystem::path& settings_folder,
                                                     std::chrono::system_clock::time_point started);

}  // namespace reelvane
