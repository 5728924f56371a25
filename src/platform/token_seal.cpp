#include "platform/token_seal.hpp"

#include <sodium.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/atomic_file.hpp"
#include "base/folders.hpp"
#include "platform/secret_service.hpp"

namespace reelvane {
namespace {

constexpr const char* kKeyFileName = "token.key";
constexpr const char* kKeyLabel = "Reelvane: Schlüssel für das Zugangstoken";

bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

const platform::SecretItemId& key_item() {
    static const auto* id = new platform::SecretItemId{"app.tarnwick.desktop.TokenKey", {{"purpose", "token-key"}}};
    return *id;
}

std::string hex_of(const TokenKey& key) {
    std::string out(key.size() * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), key.data(), key.size());
    out.pop_back();
    return out;
}

std::optional<TokenKey> key_from_hex(const std::string& hex) {
    TokenKey key{};
    std::size_t len = 0;
    if (sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &len, nullptr) != 0 || len != key.size())
        return std::nullopt;
    return key;
}

TokenKey fresh_key() {
    TokenKey key{};
    crypto_secretbox_keygen(key.data());
    return key;
}

enum class FileKey { found, missing, broken, unreadable };

struct FileKeyRead {
    FileKey state;
    TokenKey key{};
    std::string error;
};

FileKeyRead read_key_file(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return {FileKey::missing};
        return {FileKey::unreadable, {}, os_error_text(errno)};
    }
    auto bytes = read_file_capped(path, 4096);
    if (!bytes) return {FileKey::unreadable, {}, bytes.error()};
    if (bytes->size() != TokenKey{}.size()) return {FileKey::broken};
    FileKeyRead r{FileKey::found};
    std::memcpy(r.key.data(), bytes->data(), r.key.size());
    return r;
}

// Secret Service, else the key file in the data folder.
class SystemTokenKeys final : public TokenKeyStore {
public:
    TokenKeys keys_for_opening() override {
        TokenKeys out;
        const auto secret = platform::lookup_secret(key_item());
        if (secret.state == platform::SecretState::found) {
            if (auto key = key_from_hex(secret.secret)) out.keys.push_back(*key);
        } else if (secret.state == platform::SecretState::locked || secret.state == platform::SecretState::unavailable) {
            out.incomplete = true;
        }
        if (auto path = data_dir()) {
            const auto file = read_key_file(*path / kKeyFileName);
            if (file.state == FileKey::found) out.keys.push_back(file.key);
            if (file.state == FileKey::unreadable) out.incomplete = true;
        } else {
            out.incomplete = true;
        }
        return out;
    }

    Result<TokenKey> key_for_sealing() override {
        // One key creation at a time, so two saves never make two keys.
        std::lock_guard guard(mutex_);
        const auto secret = platform::lookup_secret(key_item());
        std::optional<TokenKey> stored_key;
        if (secret.state == platform::SecretState::found) stored_key = key_from_hex(secret.secret);
        if (stored_key) return *stored_key;
        switch (secret.state) {
            case platform::SecretState::locked:
                return std::unexpected(std::string("Schlüsselbund ist gesperrt"));
            case platform::SecretState::found:  // not a key of ours: nothing it sealed can be opened
            case platform::SecretState::missing: {
                const TokenKey key = fresh_key();
                auto stored = platform::store_secret(key_item(), kKeyLabel, hex_of(key));
                if (stored) return key;
                if (stored.error() == platform::SecretStoreError::locked)
                    return std::unexpected(std::string("Schlüsselbund ist gesperrt"));
                if (stored.error() == platform::SecretStoreError::failed)
                    return std::unexpected(std::string("Schlüssel konnte nicht im Schlüsselbund gespeichert werden"));
                break;  // a service without a keyring to store into: the file
            }
            case platform::SecretState::unavailable:
                break;
        }
        return file_key_for_sealing();
    }

private:
    Result<TokenKey> file_key_for_sealing() {
        auto dir = data_dir();
        if (!dir) return std::unexpected(dir.error());
        const auto path = *dir / kKeyFileName;
        const auto file = read_key_file(path);
        if (file.state == FileKey::found) return file.key;
        if (file.state == FileKey::unreadable) return std::unexpected(file.error);
        // Missing, or of a size no key of ours has: nothing sealed with it can be opened.
        const TokenKey key = fresh_key();
        auto written = write_file_atomic(path, std::string_view(reinterpret_cast<const char*>(key.data()), key.size()), 0600);
        if (!written) return std::unexpected(written.error());
        return key;
    }

    std::mutex mutex_;
};

}  // namespace

TokenKeyStore& system_token_keys() {
    static auto* store = new SystemTokenKeys();
    return *store;
}

std::optional<std::string> seal_token(std::string_view token, TokenKeyStore& keys) {
    if (!sodium_ready()) return std::nullopt;
    const auto key = keys.key_for_sealing();
    if (!key) return std::nullopt;
    std::string out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + token.size(), '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(token.data()),
                          token.size(), nonce, key->data());
    return out;
}

std::expected<std::string, OpenFailure> open_token(std::string_view sealed, TokenKeyStore& keys) {
    if (!sodium_ready()) return std::unexpected(OpenFailure::key_unavailable);
    if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
        return std::unexpected(OpenFailure::damaged);
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
    const auto* box = nonce + crypto_secretbox_NONCEBYTES;
    const std::size_t box_size = sealed.size() - crypto_secretbox_NONCEBYTES;
    const TokenKeys found = keys.keys_for_opening();
    std::string plain(box_size - crypto_secretbox_MACBYTES, '\0');
    for (const TokenKey& key : found.keys) {
        if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box, box_size, nonce, key.data()) == 0)
            return plain;
    }
    return std::unexpected(found.incomplete ? OpenFailure::key_unavailable : OpenFailure::damaged);
}

std::optional<std::string> protect_token(std::string_view bytes, bool protect) {
    if (protect) return seal_token(bytes, system_token_keys());
    auto opened = open_token(bytes, system_token_keys());
    if (!opened) return std::nullopt;
    return std::move(*opened);
}

}  // namespace reelvane
