#include "base/text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace reelvane {
namespace {

// Decodes one code point at i (advancing i); negative for an invalid sequence.
UChar32 next_code_point(std::string_view text, std::int32_t& i) {
    UChar32 c = 0;
    const auto length = static_cast<std::int32_t>(text.size());
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, length, c);
    return c;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    std::int32_t i = 0;
    while (i < static_cast<std::int32_t>(text.size()))
        if (next_code_point(text, i) < 0) return false;
    return true;
}

std::string to_valid_utf8(std::string_view text) {
    if (is_valid_utf8(text)) return std::string(text);
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toUTF8String(out);
    return out;
}

std::string to_lower(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string to_upper(std::string_view text) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())))
        .toUpper(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string trim_white_space(std::string_view text) {
    std::int32_t begin = 0;
    std::int32_t end = 0;
    bool seen_ink = false;
    std::int32_t i = 0;
    while (i < static_cast<std::int32_t>(text.size())) {
        const std::int32_t start = i;
        const UChar32 c = next_code_point(text, i);
        const bool space = c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
        if (!space) {
            if (!seen_ink) begin = start;
            seen_ink = true;
            end = i;
        }
    }
    if (!seen_ink) return {};
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

std::string_view trim_white_space_end(std::string_view text) {
    std::int32_t end = 0;
    std::int32_t i = 0;
    while (i < static_cast<std::int32_t>(text.size())) {
        const UChar32 c = next_code_point(text, i);
        if (!(c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE))) end = i;
    }
    return text.substr(0, static_cast<std::size_t>(end));
}

std::size_t code_point_count(std::string_view text) {
    std::size_t n = 0;
    std::int32_t i = 0;
    while (i < static_cast<std::int32_t>(text.size())) {
        next_code_point(text, i);
        ++n;
    }
    return n;
}

std::string_view cut_to_bytes(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text;
    std::size_t end = max_bytes;
    // Step back over continuation bytes so a sequence is never split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

std::string_view cut_to_code_points(std::string_view text, std::size_t max_points) {
    std::int32_t i = 0;
    for (std::size_t n = 0; n < max_points && i < static_cast<std::int32_t>(text.size()); ++n)
        next_code_point(text, i);
    return text.substr(0, static_cast<std::size_t>(i));
}

}  // namespace reelvane
