/*
 * Keeps password keys in the desktop's Secret Service as base64 text, found by a schema and one
 * attribute. Both public functions connect afresh and collect the unlocked keys through KeysOf;
 * the sealing one also stores a new key when none is found. Failures are not thrown: a missing
 * service, a locked keyring or a bad item leads to an empty list or nullopt, so the caller has to
 * provide for having no key. GLib errors are cleared and the returned pointers tell the outcome.
 */
#include "settings/PasswordKeyring.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace {

// The item's kind, as desktop keyring managers show it, and the one attribute that finds it.
const SecretSchema* KeySchema()
{
    // Built once and kept for the whole run, so the pointer handed out stays valid. The zeroed
    // remaining attributes end the list.
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = "org.example.remessor.PasswordKey";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"uso", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &schema;
}

// Searches match on this value, so changing it would leave keys stored earlier unfound. The label
// below is only for display.
constexpr const char* kUse = "chave das senhas de ConfigFTP.ini";
constexpr const char* kLabel = "Remessor: chave das senhas salvas";

struct ObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
// The deleters give libsecret's references back on every return path; a null pointer is never
// passed to them.
template <typename T>
using GObjectPtr = std::unique_ptr<T, ObjectUnref>;
using HashTablePtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

// The session's Secret Service; null when there is no session bus or nobody offers the service there.
GObjectPtr<SecretService> Service()
{
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    g_clear_error(&error);
    return GObjectPtr<SecretService>(service);
}

// The final null ends the variable argument list. Callers use the table as a temporary, which
// lives until the end of the full call expression.
HashTablePtr Attributes()
{
    return HashTablePtr(secret_attributes_build(KeySchema(), "uso", kUse, nullptr));
}

// Accepts only text that decodes to exactly one key. With no end pointer given, libsodium refuses
// trailing characters, and the length check refuses a short result such as 31 bytes.
std::optional<TPasswordKey> Decode(SecretValue* value)
{
    gsize length = 0;
    const gchar* text = secret_value_get(value, &length);
    TPasswordKey key(crypto_secretbox_KEYBYTES);
    size_t decoded = 0;
    if (!text || sodium_base642bin(key.data(), key.size(), text, length, nullptr, &decoded, nullptr,
                                   sodium_base64_VARIANT_ORIGINAL) != 0 ||
        decoded != key.size())
        return std::nullopt;
    return key;
}

std::string Encode(const TPasswordKey& key)
{
    // The computed length counts the terminating zero: 32 key bytes need 44 characters and 45
    // bytes of room.
    std::string text(sodium_base64_ENCODED_LEN(key.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), key.data(), key.size(), sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating zero
    return text;
}

// The unlocked keys, oldest first. Locked items are listed without their secret and passed over.
std::vector<TPasswordKey> KeysOf(SecretService* service)
{
    GError* error = nullptr;
    GList* items = secret_service_search_sync(service, KeySchema(), Attributes().get(),
                                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL |
                                                                             SECRET_SEARCH_LOAD_SECRETS),
                                              nullptr, &error);
    g_clear_error(&error);
    std::vector<std::pair<guint64, TPasswordKey>> found;
    for (GList* entry = items; entry; entry = entry->next) {
        auto* item = static_cast<SecretItem*>(entry->data);
        if (secret_item_get_locked(item))
            continue;
        // The call hands over a reference, or null when no secret was loaded; the holder covers
        // both.
        const ValuePtr value(secret_item_get_secret(item));
        if (auto key = value ? Decode(value.get()) : std::nullopt)
            found.emplace_back(secret_item_get_created(item), std::move(*key));
    }
    // Frees the list and drops each item's reference, so the items must not be used after this.
    g_list_free_full(items, g_object_unref);
    // Only the creation times are compared. Keys with equal times keep the order in which the
    // service listed them.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TPasswordKey> keys;
    for (auto& [created, key] : found)
        keys.push_back(std::move(key));
    return keys;
}

// Stores a new key in the default keyring when that exists and is unlocked; false otherwise.
bool StoreNewKey(SecretService* service)
{
    GError* error = nullptr;
    const GObjectPtr<SecretCollection> collection(
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error));
    // GLib expects a null error pointer on entry, so it is reset before the item is created with
    // it.
    g_clear_error(&error);
    // A locked keyring is left as it is: no unlocking is requested, and nothing is stored.
    if (!collection || secret_collection_get_locked(collection.get()))
        return false;
    TPasswordKey key(crypto_secretbox_KEYBYTES);
    randombytes_buf(key.data(), key.size());
    const std::string text = Encode(key);
    const ValuePtr value(secret_value_new(text.c_str(), static_cast<gssize>(text.size()), "text/plain"));
    const GObjectPtr<SecretItem> item(secret_item_create_sync(collection.get(), KeySchema(), Attributes().get(), kLabel,
                                                              value.get(), SECRET_ITEM_CREATE_NONE, nullptr, &error));
    g_clear_error(&error);
    return item != nullptr;
}

}  // namespace

std::vector<TPasswordKey> KeyringKeys()
{
    const auto service = Service();
    return service ? KeysOf(service.get()) : std::vector<TPasswordKey>();
}

std::optional<TPasswordKey> KeyringKeyForSealing()
{
    const auto service = Service();
    if (!service)
        return std::nullopt;
    // Locked items are passed over, so this can be empty although a key exists. If the default
    // keyring is locked too, StoreNewKey declines and the result is nullopt.
    auto keys = KeysOf(service.get());
    // Two programs storing a key at once leave two; both open what they sealed, and from then on
    // everybody seals with the oldest.
    if (keys.empty() && StoreNewKey(service.get()))
        keys = KeysOf(service.get());
    if (keys.empty())
        return std::nullopt;
    // KeysOf sorts by age, so the front is the oldest key.
    return std::move(keys.front());
}
