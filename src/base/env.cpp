/*
 * Reads environment variables as text or as unsigned decimal numbers; each lookup goes through
 * env_text, and the 32-bit parser narrows the result of the 64-bit one.
 */
#include "base/env.hpp"

#include <cstdlib>
#include <limits>

#include "base/text.hpp"

namespace reelvane {

std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    std::string text(value);
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

bool env_set(const char* name) { return env_text(name).has_value(); }

// A lone "+" gives none, just like empty text.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying. With 1844674407370955161 read so far, a final 5
        // just reaches the 64-bit maximum, while a 6 lowers the limit to 1844674407370955160 and
        // is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
    const auto wide = parse_u64(text);
    if (!wide || *wide > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*wide);
}

std::optional<std::uint32_t> env_u32(const char* name) {
    const auto text = env_text(name);
    return text ? parse_u32(*text) : std::nullopt;
}

std::optional<std::uint64_t> env_u64(const char* name) {
    const auto text = env_text(name);
    return text ? parse_u64(*text) : std::nullopt;
}

}  // namespace reelvane
