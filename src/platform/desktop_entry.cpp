/*
 * Turns command lines and key lists into launcher text and back, through free functions that share
 * no state. On the way out desktop_exec_line quotes the arguments, its text becomes a key's value,
 * and format_desktop_entry adds the string escapes. On the way in parse_desktop_entry removes
 * those escapes, and split_desktop_exec then takes the quoting apart. The two layers must come off
 * in the reverse order, or the backslashes of one are read as the other's.
 */
#include "platform/desktop_entry.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace reelvane::platform {
namespace {

constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// An empty argument needs quotes to exist at all: bare, it would be just another blank between
// arguments, and split_desktop_exec would drop it.
bool needs_quotes(std::string_view arg) {
    return arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::string unescape_desktop_string(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\\' || i + 1 == raw.size()) {
            out.push_back(raw[i]);
            continue;
        }
        // One pass from the left consumes each pair whole, so an escaped backslash followed by "n"
        // yields a backslash and an "n", not a line break.
        switch (raw[++i]) {
            case 's': out.push_back(' '); break;
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'r': out.push_back('\r'); break;
            case '\\': out.push_back('\\'); break;
            // Not a string escape: the Exec quoting layer may own it ("\"").
            default: out.push_back('\\'); out.push_back(raw[i]); break;
        }
    }
    return out;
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
        // Inside quotes these four need a backslash: a$b becomes "a\$b" here, and
        // escape_desktop_string later doubles that backslash.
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
            // The continue skips the reset of leading, so each blank of a leading run is escaped:
            // two blanks before "a b" give \s\sa b.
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
        // Unsigned, because the bytes of a multi-byte UTF-8 character would be negative in a
        // signed char and so count as below 0x20.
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

Result<std::vector<DesktopEntryKey>> parse_desktop_entry(std::string_view text) {
    if (!is_valid_utf8(text)) return std::unexpected(std::string("kein gültiges UTF-8"));
    std::vector<DesktopEntryKey> keys;
    bool any_group = false, in_entry = false, found = false;
    std::size_t number = 0;
    // The <= still ends, since pos becomes size + 1 after the last line, with or without a line
    // break there. Text that ends in a line break gives one more, empty line, which is skipped.
    for (std::size_t pos = 0; pos <= text.size();) {
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        const std::string_view line = trim_blanks(text.substr(pos, eol - pos));
        pos = eol + 1;
        ++number;
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            if (line.back() != ']') return std::unexpected(fmt::format("Zeile {}: Gruppe ohne \"]\"", number));
            any_group = true;
            // Another group's header clears this, so the keys below it are still checked for form
            // but not returned.
            in_entry = line == "[Desktop Entry]";
            found = found || in_entry;
            continue;
        }
        const auto eq = line.find('=');
        const std::string_view key = eq == std::string_view::npos ? std::string_view() : trim_blanks(line.substr(0, eq));
        if (key.empty())
            return std::unexpected(fmt::format("Zeile {}: weder Kommentar noch Gruppe noch Schlüssel=Wert", number));
        if (!any_group) return std::unexpected(fmt::format("Zeile {}: Schlüssel vor der ersten Gruppe", number));
        // Trimming comes before unescaping, so a leading blank written as \s survives. The line
        // was cut at its first "=", so a value may hold more of them.
        if (in_entry) keys.push_back({std::string(key), unescape_desktop_string(trim_blanks(line.substr(eq + 1)))});
    }
    if (!found) return std::unexpected(std::string("keine Gruppe [Desktop Entry]"));
    return keys;
}

std::optional<std::string> desktop_entry_value(std::span<const DesktopEntryKey> keys, std::string_view key) {
    for (const auto& k : keys)
        if (k.key == key) return k.value;
    return std::nullopt;
}

// Walks the text once; quote is 0 outside quotes and otherwise holds the character that closes
// them.
Result<std::vector<std::string>> split_desktop_exec(std::string_view exec) {
    // Quoting as GLib reads it when it starts an entry (a superset of the
    // Desktop Entry rules): single quotes too, and a backslash outside quotes.
    std::vector<std::string> args;
    std::string current;
    bool started = false;  // quotes make an argument even when empty
    char quote = 0;
    auto finish = [&] {
        if (started || !current.empty()) args.push_back(std::move(current));
        current.clear();
        started = false;
    };
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        // Tested before the quote state, so it applies inside both kinds of quotes too. A lone %f
        // adds nothing and leaves started false, so it yields no argument; a "%" at the very end
        // is taken literally.
        if (c == '%' && i + 1 < exec.size()) {
            // "%%" is a percent sign; every other field code stands for
            // files, URLs or the entry itself and is dropped.
            if (exec[++i] == '%') current.push_back('%');
            continue;
        }
        if (quote == '\'') {
            if (c == '\'') quote = 0;
            else current.push_back(c);
            continue;
        }
        if (quote == '"') {
            if (c == '"') {
                quote = 0;
            } else if (c == '\\' && i + 1 < exec.size() && std::string_view("\"`$\\\n").find(exec[i + 1]) != std::string_view::npos) {
                // Only the listed characters lose their backslash in double quotes; before any
                // other one the backslash stays in the argument.
                current.push_back(exec[++i]);
            } else {
                current.push_back(c);
            }
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n') {
            finish();
        } else if (c == '"' || c == '\'') {
            // Quotes do not end an argument: a"b c"d gives the single argument ab cd.
            quote = c;
            started = true;
        } else if (c == '\\' && i + 1 < exec.size()) {
            current.push_back(exec[++i]);
        } else {
            current.push_back(c);
        }
    }
    if (quote) return std::unexpected(std::string("Exec: Anführungszeichen nicht geschlossen"));
    finish();
    return args;
}

}  // namespace reelvane::platform
