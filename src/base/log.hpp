#pragma once
// Plain-text log files: "HH:MM:SS message\n" per entry, local time. A file
// above 200000 bytes is deleted before the next entry. Logging never throws
// and never fails its caller: an entry that cannot be written is lost.

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace reelvane {

inline constexpr std::size_t kLogSizeLimit = 200000;

// "%H:%M:%S", a blank, the message and a line feed.
std::string format_log_entry(const std::tm& local_time, std::string_view message);

void append_log_line(const std::filesystem::path& path, std::string_view message) noexcept;
// The same with a given local time (the clock seam of the tests).
void append_log_line_at(const std::filesystem::path& path, std::string_view message, const std::tm& local_time) noexcept;

// To recorder.log in the data folder.
void log_line(std::string_view message) noexcept;

// To a named log file, the message after "[eigen] ".
void recorder_log(const std::filesystem::path& path, std::string_view message) noexcept;

}  // namespace reelvane
