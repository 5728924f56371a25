#pragma once
// Key pairs and signatures made by Debian's minisign, for the tests of the
// update signature check.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace reelvane::test {

struct MinisignKeyPair {
    std::filesystem::path public_key;  // the .pub file
    std::filesystem::path secret_key;  // without a password
    // Base64 of the whole public-key file, as the build setting holds it.
    std::string public_key_text() const;

    // minisign -G in dir.
    static std::expected<MinisignKeyPair, std::string> generate(const std::filesystem::path& dir, std::string_view name);
    // The fixture key of the test build (made at build time).
    static MinisignKeyPair fixture();

    // Signs file with minisign (prehashed, or legacy with -l); returns the
    // signature file's text.
    std::expected<std::string, std::string> sign(const std::filesystem::path& file, bool legacy = false,
                                                 std::string_view trusted_comment = "") const;
};

// Standard base64 (with padding) made by libsodium, independent of ours.
std::string base64_standard(std::string_view bytes);

}  // namespace reelvane::test
