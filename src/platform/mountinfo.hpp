#pragma once
// Where a path lives in the mount table: the mount point of the file system
// that holds a folder, read from /proc/self/mountinfo.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelvane::platform {

// The kernel writes blank, tab, newline and backslash in mount points as
// three-digit octal escapes ("\040"); anything else stays as it is.
std::string decode_mount_escapes(std::string_view field);

// The mount points of a mountinfo text (fifth field of each line), decoded;
// lines with fewer fields are skipped.
std::vector<std::string> parse_mount_points(std::string_view mountinfo);

// The longest mount point that contains the (already canonical, absolute)
// path, compared by whole components: "/home2" never holds "/home/x".
std::optional<std::string> mount_point_of(std::string_view mountinfo, const std::filesystem::path& canonical);

// The mount point of the file system the folder lies on; the folder is made
// canonical first (the part that exists), so links lead to where the data is.
std::optional<std::string> mount_point_of_folder(const std::filesystem::path& folder);

}  // namespace reelvane::platform
