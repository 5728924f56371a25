#pragma once
// Unicode-aware text helpers over UTF-8 (ICU underneath).

#include <cstddef>
#include <string>
#include <string_view>

namespace reelvane {

bool is_valid_utf8(std::string_view text);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// Full Unicode case mapping, locale-independent ("Ä" -> "ä", "ß" -> "SS").
// Invalid UTF-8 sequences become U+FFFD.
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// Strips leading and trailing code points with the White_Space property.
std::string trim_white_space(std::string_view text);
// Only the trailing ones.
std::string_view trim_white_space_end(std::string_view text);

// Number of code points; invalid bytes count one each.
std::size_t code_point_count(std::string_view text);

// The longest prefix of at most max_bytes bytes that ends on a code-point boundary.
std::string_view cut_to_bytes(std::string_view text, std::size_t max_bytes);

// The first max_points code points.
std::string_view cut_to_code_points(std::string_view text, std::size_t max_points);

}  // namespace reelvane
