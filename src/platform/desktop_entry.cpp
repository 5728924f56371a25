#include "platform/desktop_entry.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace reelvane::platform {
namespace {

constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

bool needs_quotes(std::string_view arg) {
    return arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
}

}  // namespace

std::string desktop_exec_argument(std::string_view arg, bool always_quote) {
    const bool quote = always_quote || needs_quotes(arg);
    std::string out;
    out.reserve(arg.size() + 2);
    if (quote) out.push_back('"');
    for (const char c : arg) {
        if (c == '%') {
            out += "%%";
            continue;
        }
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out.push_back('\\');
        out.push_back(c);
    }
    if (quote) out.push_back('"');
    return out;
}

std::string desktop_exec_line(std::span<const std::string> argv) {
    std::string out;
    // GLib looks the program up before it turns "%%" back into "%", so it
    // refuses an entry whose program path holds a "%". Behind env the path
    // is an ordinary argument; env would read a path with "=" as a variable,
    // so that rare path keeps the plain form.
    if (!argv.empty() && argv[0].find('%') != std::string::npos && argv[0].find('=') == std::string::npos) out = "env ";
    for (std::size_t i = 0; i < argv.size(); ++i) {
        if (i) out.push_back(' ');
        out += desktop_exec_argument(argv[i], i == 0);
    }
    return out;
}

std::string escape_desktop_string(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    bool leading = true;
    for (const char c : value) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case ' ': out += leading ? "\\s" : " "; continue;
            default: out.push_back(c); break;
        }
        leading = false;
    }
    return out;
}

Result<std::string> format_desktop_entry(std::span<const DesktopEntryKey> keys) {
    std::string out = "[Desktop Entry]\n";
    for (const auto& k : keys) {
        if (!is_valid_utf8(k.value))
            return std::unexpected(fmt::format("{}: Wert ist kein gültiges UTF-8", k.key));
        for (const unsigned char c : k.value)
            if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f)
                return std::unexpected(fmt::format("{}: Wert enthält ein Steuerzeichen", k.key));
        out += k.key;
        out.push_back('=');
        out += escape_desktop_string(k.value);
        out.push_back('\n');
    }
    return out;
}

}  // namespace reelvane::platform
