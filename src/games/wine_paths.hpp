#pragma once
// Windows paths as Wine and Proton hand them to us (a process's argv[0], the
// folders in launcher manifests) turned into the Unix paths they stand for.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reelvane {

namespace fs = std::filesystem;

// "C:\Games\x.exe" -> drive 'c' and {"Games", "x.exe"}. Accepts "/" as well as
// "\" and the "\\?\" and "\??\" prefixes; none for anything without a drive
// letter (relative or UNC paths). "." and ".." components are refused, so a
// path can never climb out of its drive.
struct WindowsPath {
    char drive = 0;  // lower case
    std::vector<std::string> parts;
};
std::optional<WindowsPath> split_windows_path(std::string_view text);

// The Unix path of a Windows path inside a Wine prefix: drive Z: is the root
// folder, any other drive is what the prefix's dosdevices link for it points
// to (for C: the prefix's drive_c when the link is missing). Symlinks on the
// way are resolved where the path exists, so the result compares with the
// canonical paths of /proc/PID/exe. None when the drive is unknown.
std::optional<fs::path> windows_path_to_unix(std::string_view text, const fs::path& prefix);

// Executables of Wine itself: a process running one of these is a Windows
// program whose own path is in argv[0].
bool is_wine_loader(std::string_view exe_file_name);

}  // namespace reelvane
