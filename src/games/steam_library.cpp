// The Steam source: every Steam root there is (the classic link, the XDG
// data folder, Flatpak's and Snap's), their libraries from
// libraryfolders.vdf, and each library's app manifests.

#include <algorithm>
#include <system_error>

#include "base/folders.hpp"
#include "games/installed_internal.hpp"

namespace reelvane {
namespace {

// Only A to Z are folded, whatever the locale; other bytes must match exactly. The size test comes
// first because std::equal reads as many characters of b as a has.
bool ascii_iequal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto low = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return low(x) == low(y);
           });
}

// Returns the candidates that exist as folders, in this fixed order, which is also the order of
// scanning. Without a home folder there are none, since the paths built from it would be relative
// to the working directory.
std::vector<fs::path> steam_roots(const LauncherRoots& roots) {
    std::vector<fs::path> out;
    for (const fs::path& p : {roots.home / ".steam/steam", roots.data_home / "Steam",
                              roots.home / ".var/app/com.valvesoftware.Steam/.local/share/Steam",
                              roots.home / "snap/steam/common/.local/share/Steam"}) {
        std::error_code ec;
        if (!roots.home.empty() && fs::is_directory(p, ec)) out.push_back(p);
    }
    return out;
}

// An appmanifest's "installdir" names one folder inside steamapps/common;
// anything that climbs out of it is ignored.
std::optional<fs::path> steam_install_folder(const fs::path& library, std::string_view installdir) {
    // A slash would name more than one folder, and a NUL byte would end the path early in system
    // calls.
    if (installdir.empty() || installdir == "." || installdir == ".." ||
        installdir.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
        return std::nullopt;
    std::error_code ec;
    // Both sides are resolved with canonical, so a symbolic link inside common that leads
    // elsewhere fails the is_below test. canonical also fails for a missing folder, which drops
    // manifests whose game folder is gone.
    const fs::path common = fs::canonical(library / "steamapps" / "common", ec);
    if (ec) return std::nullopt;
    const fs::path folder = fs::canonical(common / std::string(installdir), ec);
    if (ec || folder == common || !fs::is_directory(folder, ec) || !is_below(folder, common)) return std::nullopt;
    return folder;
}

// The app id: the manifest's own, else the digits of "appmanifest_{id}.acf".
std::string steam_app_id(std::string_view text, std::string_view file) {
    const auto ids = vdf_values(text, "appid");
    if (!ids.empty() && !ids.front().empty()) return ids.front();
    // Relies on scan_library having checked prefix and suffix: "appmanifest_620.acf" leaves "620".
    // Other names could be too short to cut.
    file.remove_prefix(std::string_view("appmanifest_").size());
    file.remove_suffix(std::string_view(".acf").size());
    return std::string(file);
}

// A manifest that can't be read, or lacks a name or a usable folder, is passed over without
// stopping the rest. The first "name" and "installdir" in the file count, at whatever depth they
// stand.
void scan_library(InstalledScan& scan, const fs::path& library) {
    for (const auto& entry : list_folder(library / "steamapps")) {
        const std::string file = entry.path().filename().string();
        if (!file.starts_with("appmanifest_") || !file.ends_with(".acf")) continue;
        const auto text = scan.read_text(entry.path(), kManifestCap);
        if (!text) continue;
        const auto names = vdf_values(*text, "name");
        const auto dirs = vdf_values(*text, "installdir");
        if (names.empty() || dirs.empty()) continue;
        if (auto folder = steam_install_folder(library, dirs.front())) {
            const LauncherId id{"steam", steam_app_id(*text, file)};
            scan.add(names.front(), *folder, std::nullopt, std::span(&id, 1));
        }
    }
}

}  // namespace

// Reads line by line and ignores nesting, so values of the same key from different blocks are
// returned together in file order. A key and its value must share a line.
std::vector<std::string> vdf_values(std::string_view text, std::string_view key) {
    std::vector<std::string> values;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        const std::string_view line = text.substr(pos, eol - pos);
        pos = eol + 1;
        std::string_view pieces[4];
        std::size_t count = 0, start = 0;
        // Splits at the quotes: `"path"  "/games"` gives an empty piece, path, the blanks between
        // and /games. A line with a lone key or a brace has fewer than four pieces and is skipped.
        while (count < 4) {
            const std::size_t quote = line.find('"', start);
            pieces[count++] = line.substr(start, quote == std::string_view::npos ? std::string_view::npos : quote - start);
            if (quote == std::string_view::npos) break;
            start = quote + 1;
        }
        if (count < 4 || !ascii_iequal(pieces[1], key)) continue;
        std::string value;
        const std::string_view raw = pieces[3];
        for (std::size_t i = 0; i < raw.size(); ++i) {
            value += raw[i];
            // A doubled backslash becomes one, so `a\\b` is returned as `a\b`. Other escapes stay
            // as written.
            if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == '\\') ++i;
        }
        values.push_back(std::move(value));
    }
    return values;
}

void scan_steam(InstalledScan& scan) {
    // Libraries in order: each root, then the libraries its file lists. The
    // classic link usually points at the XDG folder, and every root lists
    // itself: a library is scanned once, however often it is named.
    std::vector<fs::path> libraries;
    std::vector<std::string> seen;
    // Compares resolved paths but stores the path as given. A path that can't be resolved is
    // compared in its raw form.
    auto add_library = [&](const fs::path& p) {
        std::error_code ec;
        const fs::path c = fs::canonical(p, ec);
        const std::string key = (ec ? p : c).string();
        if (std::any_of(seen.begin(), seen.end(), [&](const std::string& s) { return ascii_iequal(s, key); })) return;
        seen.push_back(key);
        libraries.push_back(p);
    };
    for (const auto& root : steam_roots(scan.roots())) {
        add_library(root);
        // Read even if add_library found the root to be a duplicate; the repeated entries are then
        // dropped one by one. Relative paths are ignored, as they would depend on the working
        // directory.
        if (auto vdf = scan.read_text(root / "steamapps" / "libraryfolders.vdf", kManifestCap))
            for (const auto& path : vdf_values(*vdf, "path"))
                if (!path.empty() && path.front() == '/') add_library(path);
    }
    // Runs after all roots are collected, so a library named by several of them adds its games
    // once.
    for (const auto& library : libraries) scan_library(scan, library);
}

}  // namespace reelvane
