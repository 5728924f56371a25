/*
 * Finds leftovers by listing the direct entries of each folder, testing the name first, then the
 * file type and modification time, and unlinks what passes all three. A folder that cannot be
 * opened yields no entries, and no failure here reaches the caller.
 */
#include "app/interrupted_writes.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include <fmt/format.h>

namespace reelvane {
namespace {

namespace fs = std::filesystem;

// Empty text is refused, so "(gekürzt )" does not count as a numbered trim.
bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// " YYYY-MM-DD HH-MM-SS" at the end, after a stem of at least one byte.
bool ends_with_save_date(std::string_view s) {
    // A `d` matches one digit, any other character only itself. Just the form is checked, not
    // whether the date exists.
    static constexpr std::string_view shape = " dddd-dd-dd dd-dd-dd";
    if (s.size() <= shape.size()) return false;
    const std::string_view tail = s.substr(s.size() - shape.size());
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd' ? (tail[i] < '0' || tail[i] > '9') : tail[i] != shape[i]) return false;
    }
    return true;
}

// The text inside a last " (…)", when the name ends with one.
std::optional<std::string_view> last_parenthesis(std::string_view s, std::string_view& before) {
    if (!s.ends_with(')')) return std::nullopt;
    const auto open = s.rfind(" (");
    if (open == std::string_view::npos) return std::nullopt;
    before = s.substr(0, open);
    // Leaves out " (" and the closing bracket: in "a (12)" `open` is 1 and the size 6, so 2 bytes
    // remain. The bracket comes after " (", so the length cannot drop below zero.
    return s.substr(open + 2, s.size() - open - 3);
}

std::vector<fs::path> stale_entries(const fs::path& folder, bool (*ours)(std::string_view),
                                    std::chrono::system_clock::time_point started) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return out;
    const auto limit = std::chrono::duration_cast<std::chrono::nanoseconds>(started.time_since_epoch()).count();
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        if (!ours(it->path().filename().string())) continue;
        struct stat st {};
        // lstat looks at the entry itself, so a symbolic link is skipped and not judged by its
        // target.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // Both sides are nanoseconds since the Unix epoch, so a file written in the same second as
        // the start is still ordered correctly.
        const auto modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
        if (modified < limit) out.push_back(it->path());
    }
    return out;
}

}  // namespace

bool is_interrupted_clip_name(std::string_view name) {
    constexpr std::string_view part = ".part.mp4";
    if (!name.ends_with(part)) return false;
    std::string_view stem = name.substr(0, name.size() - part.size());
    std::string_view before;
    if (const auto inside = last_parenthesis(stem, before)) {
        // A trim: "{source} (gekürzt)" or "{source} (gekürzt N)".
        if (*inside == "gekürzt") return !before.empty();
        if (inside->starts_with("gekürzt ") && all_digits(inside->substr(std::string_view("gekürzt ").size())))
            return !before.empty();
        // A save that found its name taken: "{stem} {date} (N)".
        if (all_digits(*inside)) stem = before;
    }
    // "Spiel 2024-05-01 10-00-00 (2)" has lost its " (2)" by now and passes. With other text in
    // the brackets the stem still ends in ")" and fails.
    return ends_with_save_date(stem);
}

bool is_interrupted_settings_name(std::string_view name) {
    constexpr std::string_view prefix = ".settings.json.tmp-";
    // Exactly six letters or digits must follow the prefix, the form of a filled-in "XXXXXX".
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) return false;
    for (const char c : name.substr(prefix.size()))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

std::optional<std::string> remove_interrupted_writes(const fs::path& clip_folder, const fs::path& settings_folder,
                                                     std::chrono::system_clock::time_point started) {
    // Both lists are complete before the first unlink, so no folder changes under its own
    // iterator.
    std::vector<fs::path> found = stale_entries(clip_folder, is_interrupted_clip_name, started);
    const auto settings = stale_entries(settings_folder, is_interrupted_settings_name, started);
    found.insert(found.end(), settings.begin(), settings.end());
    std::string names;
    for (const fs::path& p : found) {
        // A file that could not be removed stays out of the log line.
        if (::unlink(p.c_str()) != 0) continue;
        names += fmt::format("{}{}", names.empty() ? "" : ", ", p.string());
    }
    if (names.empty()) return std::nullopt;
    return fmt::format("Reste abgebrochener Speicherungen entfernt: {}", names);
}

}  // namespace reelvane
