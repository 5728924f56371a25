#pragma once
// Environment switches. A switch is set when the variable exists and holds
// valid UTF-8 (an empty value counts as set). Numbers take an optional "+"
// and decimal digits only; anything else reads as unset.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace reelvane {

std::optional<std::string> env_text(const char* name);  // none when unset or not UTF-8
bool env_set(const char* name);
std::optional<std::uint32_t> env_u32(const char* name);
std::optional<std::uint64_t> env_u64(const char* name);

// The number rule of the switches and of the command-line parameters.
std::optional<std::uint32_t> parse_u32(std::string_view text);
std::optional<std::uint64_t> parse_u64(std::string_view text);

}  // namespace reelvane
