#pragma once
// Protection of the cloud access token at rest. The token is sealed with a
// per-user 32-byte key (XSalsa20-Poly1305, libsodium crypto_secretbox). The
// key lives in the Secret Service; where none answers, in a 0600 file in the
// data folder. Lookups never prompt: a locked keyring is reported, not opened.

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.hpp"

namespace reelvane {

using TokenKey = std::array<unsigned char, 32>;

struct TokenKeys {
    std::vector<TokenKey> keys;  // every key that may have sealed a stored token
    bool incomplete = false;     // some key could not be asked for now (locked, no service)
};

class TokenKeyStore {
public:
    virtual ~TokenKeyStore() = default;
    virtual TokenKeys keys_for_opening() = 0;
    // The key new tokens are sealed with, created on first use.
    virtual Result<TokenKey> key_for_sealing() = 0;
};

// Secret Service first, the key file "token.key" in the data folder else.
TokenKeyStore& system_token_keys();

// nonce (24 bytes) followed by the sealed box; none when no key can be had.
std::optional<std::string> seal_token(std::string_view token, TokenKeyStore& keys);

enum class OpenFailure {
    key_unavailable,  // the key may exist but cannot be read now: keep the sealed text
    damaged,          // no available key opens it (another user or machine, damaged data)
};
std::expected<std::string, OpenFailure> open_token(std::string_view sealed, TokenKeyStore& keys);

// protect = true seals, false opens, both with the system key store; none on
// any failure.
std::optional<std::string> protect_token(std::string_view bytes, bool protect);

}  // namespace reelvane
