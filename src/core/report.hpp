#pragma once
// Shared rules of the diagnostic modes: parameters after the switch, report
// files, and the debug notation of optional values and results.

#include <concepts>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace reelvane {

using Arguments = std::vector<std::string>;

// Position of the first argument equal to the switch (byte for byte), if any.
std::optional<std::size_t> find_switch(const Arguments& args, std::string_view name);

// The argument `distance` places behind the switch, or empty text.
std::string arg_or_empty(const Arguments& args, std::size_t switch_pos, std::size_t distance);

// Lines joined by single line feeds, no final line feed; the file is created
// or replaced. A failed write is ignored; an empty path writes nothing.
void write_report(const std::filesystem::path& path, const std::vector<std::string>& lines) noexcept;

// Debug notation: "Some(x)" / "None", "Ok(x)" / "Err(x)", "Ok(())", texts in
// double quotes with backslashes and quotes escaped, lists in brackets.
std::string debug_text(std::string_view text);

template <class T>
std::string debug_value(const T& value) {
    if constexpr (std::convertible_to<const T&, std::string_view>)
        return debug_text(value);
    else if constexpr (std::same_as<T, bool>)
        return value ? "true" : "false";
    else
        return fmt::format("{}", value);
}

template <class T>
std::string debug_optional(const std::optional<T>& value) {
    return value ? "Some(" + debug_value(*value) + ")" : "None";
}

template <class T>
std::string debug_list(const std::vector<T>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += debug_value(items[i]);
    }
    return out + "]";
}

inline std::string debug_ok_empty() { return "Ok(())"; }
inline std::string debug_err(std::string_view error) { return "Err(" + debug_text(error) + ")"; }

}  // namespace reelvane
