#pragma once
// Reader and verifier of the minisign text format (Ed25519 over the data, or
// over its BLAKE2b-512 digest for prehashed signatures) on libsodium.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/errors.hpp"

namespace reelvane {

// Base64 as our update texts carry it: white space and "=" anywhere are
// ignored, the standard and the URL-safe alphabet both read, a lone final
// character gives one byte; the result must be UTF-8 (both the key and the
// signature decode to minisign text files).
// Failure: "Signatur/Schlüssel nicht lesbar".
Result<std::string> decode_base64_text(std::string_view text);

inline constexpr std::string_view kMinisignBadEncoding = "Invalid encoding in minisign data";
inline constexpr std::string_view kMinisignBadAlgorithm = "This signature algorithm is not supported by this implementation";

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 digest of the data
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};  // over signature + trusted comment
};

// A public-key file: a comment line, then the key line. Failures are
// kMinisignBadEncoding or kMinisignBadAlgorithm.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view file_text);
// A signature file: untrusted comment, signature, "trusted comment: …",
// global signature. Failures as above.
Result<MinisignSignature> parse_minisign_signature(std::string_view file_text);

// Key ids match and both the signature over the data and the global
// signature over the trusted comment hold.
bool minisign_verifies(const MinisignPublicKey& key, const MinisignSignature& signature, std::string_view data);

}  // namespace reelvane
