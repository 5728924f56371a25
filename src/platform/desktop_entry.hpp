#pragma once
// Desktop Entry files (the freedesktop.org launcher format): the
// launchers, the autostart entry and the uninstall record are written here,
// and other programs' entries (the desktop's games) are read.
// Two escaping layers apply to Exec: the argument quoting of the Exec key,
// then the string escapes of every value (so a literal backslash inside a
// quoted argument ends up as four backslashes in the file).

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors.hpp"

namespace reelvane::platform {

// One argument for the Exec key. The program path is always quoted; other
// arguments only when they hold a reserved character. "%" becomes "%%".
std::string desktop_exec_argument(std::string_view arg, bool always_quote);

// The Exec value (before the string escapes) of a command line; a program
// path with "%" is started through env (see the .cpp).
std::string desktop_exec_line(std::span<const std::string> argv);

// The string escapes of a value: "\\", "\n", "\t", "\r", and "\s" for a
// leading blank (the parsers strip blanks after "=").
std::string escape_desktop_string(std::string_view value);

struct DesktopEntryKey {
    std::string key;
    std::string value;  // unescaped; Exec holds desktop_exec_line's text
};

// "[Desktop Entry]" and one "key=value" line per key. Values must be UTF-8
// without control characters other than tab and line breaks.
Result<std::string> format_desktop_entry(std::span<const DesktopEntryKey> keys);

// The keys of the "[Desktop Entry]" group in file order, values with the
// string escapes undone; localised keys keep their "[de]" suffix. A file
// without that group, or with a line that is neither a comment, a group
// header nor "key=value", is refused with the reason.
Result<std::vector<DesktopEntryKey>> parse_desktop_entry(std::string_view text);

// The first value of a key; none when the key is missing.
std::optional<std::string> desktop_entry_value(std::span<const DesktopEntryKey> keys, std::string_view key);

// The arguments of an Exec value (string escapes already undone): blanks
// separate arguments, double quotes group them and inside quotes a
// backslash escapes the next character. Field codes ("%f", "%U" …) are
// dropped, "%%" is a "%". An unclosed quote is refused.
Result<std::vector<std::string>> split_desktop_exec(std::string_view exec);

}  // namespace reelvane::platform
