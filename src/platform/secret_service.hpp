#pragma once
// Small secrets in the freedesktop Secret Service (GNOME Keyring, KWallet),
// through libsecret. Nothing here ever prompts: a locked collection is
// reported as locked. Every call gives up after a few seconds.

#include <expected>
#include <map>
#include <string>

namespace reelvane::platform {

struct SecretItemId {
    std::string schema;                            // e.g. "app.tarnwick.desktop.Token"
    std::map<std::string, std::string> attributes; // matched exactly
};

enum class SecretState {
    found,
    missing,      // the service answers and holds no such item
    locked,       // such an item exists but is locked
    unavailable,  // no Secret Service answers
};

struct SecretLookup {
    SecretState state = SecretState::unavailable;
    std::string secret;  // with found
};

SecretLookup lookup_secret(const SecretItemId& id);

enum class SecretStoreError {
    unavailable,  // no service, or it has no default collection
    locked,       // the default collection is locked
    failed,
};

// Stores (or replaces) the item in the default collection.
std::expected<void, SecretStoreError> store_secret(const SecretItemId& id, const std::string& label,
                                                   const std::string& secret);

}  // namespace reelvane::platform
