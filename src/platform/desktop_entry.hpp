#pragma once
// Desktop Entry files (the freedesktop.org launcher format): the
// launchers, the autostart entry and the uninstall record are written here.
// Two escaping layers apply to Exec: the argument quoting of the Exec key,
// then the string escapes of every value (so a literal backslash inside a
// quoted argument ends up as four backslashes in the file).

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

}  // namespace reelvane::platform
