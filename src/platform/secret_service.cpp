/*
 * Looks up and stores one secret through libsecret's blocking calls, kept short by a timer thread.
 * lookup_secret and store_secret follow one pattern: a Deadline, then the service, then a Query
 * built from the item's id. The one Deadline covers all the libsecret calls that take its
 * cancellable, so the time limit holds for them together and not for each. Failures come back as
 * states or error codes; the texts of the GErrors are dropped.
 */
#include "platform/secret_service.hpp"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

#include "base/threads.hpp"

namespace reelvane::platform {
namespace {

using namespace std::chrono_literals;

// A Secret Service that does not answer (a hung daemon, a bus activation
// that never completes) must not hold up loading the settings.
constexpr auto kSecretTimeout = 5s;

struct GObjectUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
struct HashTableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// A cancellable that cancels itself when the time is up.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds limit) : cancellable_(g_cancellable_new()) {
        GCancellable* c = cancellable_.get();
        timer_ = start_jthread("secret-timeout", [c, limit](std::stop_token st) {
            std::mutex m;
            std::condition_variable_any cv;
            std::unique_lock lock(m);
            // Nobody notifies cv and the predicate stays false, so the wait ends in two ways: the
            // limit passes and the cancel below stops the pending libsecret call, or a stop
            // request ends it early and nothing is cancelled.
            cv.wait_for(lock, st, limit, [] { return false; });
            if (!st.stop_requested()) g_cancellable_cancel(c);
        });
    }
    ~Deadline() {
        // The stop request wakes the timer, so a quick call does not wait out the limit. The join
        // must come before cancellable_ is released, because the thread uses it through a plain
        // pointer.
        timer_.request_stop();
        timer_.join();
    }
    GCancellable* get() const { return cancellable_.get(); }

private:
    GPtr<GCancellable> cancellable_;
    std::jthread timer_;
};

// The schema and attribute table of one item; points into id.
struct Query {
    // The table gets no free functions and the schema takes bare pointers, so id must outlive the
    // query and keep its strings unchanged.
    explicit Query(const SecretItemId& id) : table(g_hash_table_new(g_str_hash, g_str_equal)) {
        std::memset(&schema, 0, sizeof schema);
        schema.name = id.schema.c_str();
        schema.flags = SECRET_SCHEMA_NONE;
        std::size_t i = 0;
        for (const auto& [name, value] : id.attributes) {
            // The last slot stays zeroed to mark the end of the list: with libsecret's 32 slots,
            // at most 31 attributes go in, and schema and table stop at the same one.
            if (i + 1 >= G_N_ELEMENTS(schema.attributes)) break;
            schema.attributes[i++] = {name.c_str(), SECRET_SCHEMA_ATTRIBUTE_STRING};
            g_hash_table_insert(table.get(), const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str()));
        }
    }
    SecretSchema schema;
    std::unique_ptr<GHashTable, HashTableUnref> table;
};

GPtr<SecretService> open_service(const Deadline& deadline) {
    GError* raw = nullptr;
    SecretService* service =
        secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, deadline.get(), &raw);
    // Takes the error only to free it; callers learn of a failure from the null service.
    ErrorPtr error(raw);
    return GPtr<SecretService>(service);
}

}  // namespace

SecretLookup lookup_secret(const SecretItemId& id) {
    const Deadline deadline(kSecretTimeout);
    auto service = open_service(deadline);
    if (!service) return {SecretState::unavailable};
    const Query query(id);
    GError* raw = nullptr;
    // No SECRET_SEARCH_UNLOCK: a locked item is reported, never prompted for.
    GList* items = secret_service_search_sync(service.get(), &query.schema, query.table.get(),
                                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                              deadline.get(), &raw);
    ErrorPtr error(raw);
    if (error) return {SecretState::unavailable};
    SecretLookup result{SecretState::missing};
    for (GList* l = items; l != nullptr; l = l->next) {
        auto* item = static_cast<SecretItem*>(l->data);
        // A locked item is only noted, as a later one may be readable: locked then readable gives
        // found, locked then one without a secret stays locked.
        if (secret_item_get_locked(item)) {
            result.state = SecretState::locked;
            continue;
        }
        std::unique_ptr<SecretValue, ValueUnref> value(secret_item_get_secret(item));
        if (!value) continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        // Copied with its length, so null bytes survive, and before value is released.
        result = {SecretState::found, std::string(bytes, length)};
        break;
    }
    g_list_free_full(items, g_object_unref);
    return result;
}

std::expected<void, SecretStoreError> store_secret(const SecretItemId& id, const std::string& label,
                                                   const std::string& secret) {
    const Deadline deadline(kSecretTimeout);
    auto service = open_service(deadline);
    if (!service) return std::unexpected(SecretStoreError::unavailable);
    GError* raw = nullptr;
    GPtr<SecretCollection> collection(secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT,
                                                                       SECRET_COLLECTION_NONE, deadline.get(), &raw));
    ErrorPtr error(raw);
    // The error is tested first because null without an error has its own meaning: the default
    // alias names no collection.
    if (error) return std::unexpected(SecretStoreError::failed);
    // Creating a keyring would ask the user for a password.
    if (!collection) return std::unexpected(SecretStoreError::unavailable);
    if (secret_collection_get_locked(collection.get())) return std::unexpected(SecretStoreError::locked);
    const Query query(id);
    std::unique_ptr<SecretValue, ValueUnref> value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
    raw = nullptr;
    // REPLACE overwrites an item with the same attributes, so storing again does not pile up
    // copies.
    GPtr<SecretItem> item(secret_item_create_sync(collection.get(), &query.schema, query.table.get(), label.c_str(), value.get(),
                                                  SECRET_ITEM_CREATE_REPLACE, deadline.get(), &raw));
    error.reset(raw);
    if (error || !item) return std::unexpected(SecretStoreError::failed);
    return {};
}

}  // namespace reelvane::platform
