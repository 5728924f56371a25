/*
 * Splits a drive-letter path into its drive and components, then rebuilds it below the folder that
 * the drive stands for in a Wine prefix. The splitter and the loader check work on text alone,
 * while the conversion asks the file system to resolve links. Because the splitter has already
 * refused dot components, the conversion can append the parts one by one.
 */
#include "games/wine_paths.hpp"

#include <system_error>

namespace reelvane {

std::optional<WindowsPath> split_windows_path(std::string_view text) {
    for (std::string_view prefix : {R"(\\?\)", R"(\??\)"})
        if (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    if (text.size() < 2 || text[1] != ':') return std::nullopt;
    const char d = text[0];
    if (!((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z'))) return std::nullopt;
    WindowsPath out;
    // Setting bit 0x20 lower-cases an ASCII letter, 'C' (0x43) to 'c' (0x63); the check above has
    // let nothing but letters through.
    out.drive = static_cast<char>(d | 0x20);
    std::string_view rest = text.substr(2);
    std::size_t pos = 0;
    // For "\Games\x.exe" the empty part before the first separator is dropped, then "Games" and
    // "x.exe" are kept. The last part sets pos to size + 1, which ends the loop.
    while (pos <= rest.size()) {
        std::size_t end = rest.find_first_of("\\/", pos);
        if (end == std::string_view::npos) end = rest.size();
        const std::string_view part = rest.substr(pos, end - pos);
        if (part == "." || part == "..") return std::nullopt;
        if (part.find('\0') != std::string_view::npos) return std::nullopt;
        if (!part.empty()) out.parts.emplace_back(part);
        pos = end + 1;
    }
    return out;
}

std::optional<fs::path> windows_path_to_unix(std::string_view text, const fs::path& prefix) {
    const auto win = split_windows_path(text);
    if (!win) return std::nullopt;
    std::error_code ec;
    fs::path base;
    if (win->drive == 'z') {
        base = "/";
    } else {
        if (prefix.empty()) return std::nullopt;
        const fs::path link = prefix / "dosdevices" / std::string{win->drive, ':'};
        base = fs::canonical(link, ec);
        if (ec) {
            if (win->drive != 'c') return std::nullopt;
            base = fs::canonical(prefix / "drive_c", ec);
            if (ec) return std::nullopt;
        }
    }
    fs::path out = base;
    for (const auto& part : win->parts) out /= part;
    const fs::path resolved = fs::weakly_canonical(out, ec);
    return ec ? out : resolved;
}

bool is_wine_loader(std::string_view exe_file_name) {
    return exe_file_name == "wine" || exe_file_name == "wine64" || exe_file_name == "wine-preloader" ||
           exe_file_name == "wine64-preloader";
}

}  // namespace reelvane
