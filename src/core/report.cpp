/*
 * Helpers for diagnostic runs: find_switch gives a position, arg_or_empty reads parameters
 * relative to it, and write_report stores the resulting lines without ever throwing.
 */
#include "core/report.hpp"

#include "platform/atomic_file.hpp"

namespace reelvane {

std::optional<std::size_t> find_switch(const Arguments& args, std::string_view name) {
    for (std::size_t i = 0; i < args.size(); ++i)
        if (args[i] == name) return i;
    return std::nullopt;
}

std::string arg_or_empty(const Arguments& args, std::size_t switch_pos, std::size_t distance) {
    const std::size_t at = switch_pos + distance;
    // A parameter missing at the end of the line reads as empty text.
    return at < args.size() ? args[at] : std::string();
}

void write_report(const std::filesystem::path& path, const std::vector<std::string>& lines) noexcept {
    if (path.empty()) return;
    try {
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i) text.push_back('\n');
            text += lines[i];
        }
        // A bare name such as "out.txt" becomes "./out.txt", so the atomic write gets a path with
        // a parent folder.
        const auto target = path.has_parent_path() ? path : std::filesystem::path(".") / path;
        (void)write_file_atomic(target, text);
    } catch (...) {
    }
}

std::string debug_text(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // Only quotes and backslashes are escaped; line feeds pass through unchanged.
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

}  // namespace reelvane
