/*
 * Decodes update keys and signatures and checks data against them. decode_base64_text unwraps the
 * outer base64 leniently into the text of a minisign file; the two parsers then read that text
 * line by line, with strict base64 inside, into fixed-size fields. minisign_verifies takes both
 * results and the data and accepts only if key id, data signature and global signature all match.
 * Nothing is kept between calls but libsodium's one-time initialisation.
 */
#include "desktop/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "base/text.hpp"

namespace reelvane {
namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// call_once counts a call that throws as not done, so after a failure the next caller tries the
// initialisation again.
void sodium_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0) throw std::runtime_error("libsodium");
    });
}

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

// Lines as minisign writes and reads them: split at "\n", a "\r" before it
// dropped, no empty line after a final line feed.
std::vector<std::string_view> text_lines(std::string_view text) {
    // The lines are views into text, so the caller's buffer must outlive them.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        // "a\r\n\nb\n" gives "a", "" and "b": inner empty lines are kept because the parsers go by
        // line number.
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view trim_ascii(std::string_view s) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// Strict standard base64 of exactly `size` bytes (the inner lines of the files).
std::optional<std::vector<std::uint8_t>> decode_line(std::string_view line, std::size_t size) {
    sodium_once();
    std::vector<std::uint8_t> out(size + 3);
    std::size_t got = 0;
    const char* end = nullptr;
    // No characters are skipped and padding is required. Since an end pointer is passed, libsodium
    // stops at the first foreign character without failing, so the comparison with the line's end
    // is what rejects trailing text.
    if (sodium_base642bin(out.data(), out.size(), line.data(), line.size(), nullptr, &got, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != line.data() + line.size() || got != size)
        return std::nullopt;
    out.resize(size);
    return out;
}

// Reads two bytes without a length check; the callers pass decoded blocks of 42 or 74 bytes.
bool known_algorithm(const std::vector<std::uint8_t>& bin) { return bin[0] == 'E' && (bin[1] == 'd' || bin[1] == 'D'); }

}  // namespace

Result<std::string> decode_base64_text(std::string_view text) {
    const auto fail = [] { return std::unexpected(std::string("Signatur/Schlüssel nicht lesbar")); };
    const std::string trimmed = trim_white_space(text);
    // The six-bit values are collected first, so that line breaks and "=" in the text cannot shift
    // the groups of four.
    std::vector<int> values;
    values.reserve(trimmed.size());
    for (char c : trimmed) {
        if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '=') continue;
        const int v = base64_value(c);
        if (v < 0) return fail();
        values.push_back(v);
    }
    std::string out;
    out.reserve(values.size() / 4 * 3 + 2);
    std::size_t i = 0;
    for (; i + 4 <= values.size(); i += 4) {
        // Four values make 24 bits, thus three bytes: "TWFu" is 19, 22, 5, 46, which gives
        // 0x4d616e, "Man".
        const std::uint32_t n = (static_cast<std::uint32_t>(values[i]) << 18) | (static_cast<std::uint32_t>(values[i + 1]) << 12) |
                                (static_cast<std::uint32_t>(values[i + 2]) << 6) | static_cast<std::uint32_t>(values[i + 3]);
        out.push_back(static_cast<char>(n >> 16));
        out.push_back(static_cast<char>((n >> 8) & 0xff));
        out.push_back(static_cast<char>(n & 0xff));
    }
    // One to three values may be left. Three give two bytes ("TWE" is "Ma"), two give one ("TQ" is
    // "M"), and a single one is shifted up into one byte, so "T" (19) becomes 76.
    const std::size_t tail = values.size() - i;
    if (tail == 1) {
        out.push_back(static_cast<char>(values[i] << 2));
    } else if (tail >= 2) {
        const std::uint32_t n = (static_cast<std::uint32_t>(values[i]) << 18) | (static_cast<std::uint32_t>(values[i + 1]) << 12) |
                                (tail == 3 ? static_cast<std::uint32_t>(values[i + 2]) << 6 : 0u);
        out.push_back(static_cast<char>(n >> 16));
        if (tail == 3) out.push_back(static_cast<char>((n >> 8) & 0xff));
    }
    if (!is_valid_utf8(out)) return fail();
    return out;
}

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text) {
    const auto lines = text_lines(file_text);
    if (lines.size() < 2) return std::unexpected(std::string(kMinisignBadEncoding));
    // The block is 2 bytes of algorithm, 8 of key id and 32 of key, 42 together. The comment line
    // before it is not looked at.
    const auto bin = decode_line(trim_ascii(lines[1]), 42);
    if (!bin) return std::unexpected(std::string(kMinisignBadEncoding));
    if (!known_algorithm(*bin)) return std::unexpected(std::string(kMinisignBadAlgorithm));
    MinisignPublicKey key;
    std::copy_n(bin->begin() + 2, 8, key.key_id.begin());
    std::copy_n(bin->begin() + 10, 32, key.key.begin());
    return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view file_text) {
    const auto bad = [] { return std::unexpected(std::string(kMinisignBadEncoding)); };
    const auto lines = text_lines(file_text);
    if (lines.size() < 4) return bad();
    // Here 64 bytes of signature follow the algorithm and key id, which makes 74.
    const auto bin = decode_line(trim_ascii(lines[1]), 74);
    if (!bin) return bad();
    if (!known_algorithm(*bin)) return std::unexpected(std::string(kMinisignBadAlgorithm));
    if (!lines[2].starts_with(kTrustedPrefix)) return bad();
    const auto global = decode_line(trim_ascii(lines[3]), 64);
    if (!global) return bad();
    MinisignSignature sig;
    sig.prehashed = (*bin)[1] == 'D';
    std::copy_n(bin->begin() + 2, 8, sig.key_id.begin());
    std::copy_n(bin->begin() + 10, 64, sig.signature.begin());
    // Taken untrimmed after the prefix, because the global signature covers these exact bytes; a
    // changed blank would make it fail.
    sig.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
    std::copy_n(global->begin(), 64, sig.global_signature.begin());
    return sig;
}

bool minisign_verifies(const MinisignPublicKey& key, const MinisignSignature& signature, std::string_view data) {
    sodium_once();
    if (key.key_id != signature.key_id) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    if (signature.prehashed) {
        // The full 64 bytes are needed for BLAKE2b-512, and the null key makes it the unkeyed
        // hash. The signature is then checked over these 64 bytes instead of the data.
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest, bytes, data.size(), nullptr, 0);
        if (crypto_sign_verify_detached(signature.signature.data(), digest, sizeof digest, key.key.data()) != 0) return false;
    } else if (crypto_sign_verify_detached(signature.signature.data(), bytes, data.size(), key.key.data()) != 0) {
        return false;
    }
    // The signed message is the 64 signature bytes directly followed by the comment, in this
    // order. This ties the comment to this one signature, so it cannot be swapped for another
    // file's.
    std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    return crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) == 0;
}

}  // namespace reelvane
