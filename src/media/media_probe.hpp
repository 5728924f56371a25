#pragma once
// The length of a media file.

#include <filesystem>
#include <optional>

namespace reelvane {

// Seconds; none when the file cannot be read or states no positive length.
// Blocking (opens the file); fits core's DurationProbe.
std::optional<double> media_duration(const std::filesystem::path& path);

}  // namespace reelvane
