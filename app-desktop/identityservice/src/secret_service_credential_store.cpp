// The credential entries in the Secret Service (gnome-keyring, KWallet and
// the like) through libsecret's synchronous calls.
#include <libsecret/secret.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app-desktop/identityservice/credential_store.h"
#include "sdk-core/gcore/logger.h"

namespace {

// The static schema outlives every call that gets its address. Entries are looked up by the
// attributes "target" and "user"; the pair with the null name ends the list.
const SecretSchema* kavexSchema() {
    static const SecretSchema schema = {
        "com.kavex.Credentials",
        SECRET_SCHEMA_NONE,
        {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// Without an address or the user's bus socket, D-Bus would try to start a
// session of its own: not here.
bool sessionBusReachable() {
    // An address that is set but empty counts as unset, and the socket check below decides.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st;
    // With XDG_RUNTIME_DIR=/run/user/1000 this looks for /run/user/1000/bus and accepts it only if
    // it is a socket; a plain file of that name does not count.
    return runtime && *runtime && stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Logs and releases a libsecret error; false when there was one.
bool noError(GError** error, const char* what) {
    if (!*error)
        return true;
    KX_LOG_ERROR("%s: %s\n", what, (*error)->message);
    g_clear_error(error);
    return false;
}

}  // namespace

// Gives null when the bus is out of reach, no Secret Service answers, or the default collection is
// absent or locked. It only probes: the service and collection are released again, and the later
// password calls find the service by themselves.
std::unique_ptr<SecretServiceCredentialStore> SecretServiceCredentialStore::open() {
    if (!sessionBusReachable())
        return nullptr;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    if (!service) {
        KX_LOG_INFO("%s: no Secret Service: %s\n", "SecretServiceCredentialStore::open",
                    error ? error->message : "unknown");
        g_clear_error(&error);
        return nullptr;
    }
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    // A failed alias look-up needs no branch of its own: the collection is then null, which makes
    // usable false below.
    g_clear_error(&error);
    const bool usable = collection && !secret_collection_get_locked(collection);
    if (collection)
        g_object_unref(collection);
    g_object_unref(service);
    if (!usable) {
        KX_LOG_INFO("%s: the Secret Service has no unlocked default collection\n", "SecretServiceCredentialStore::open");
        return nullptr;
    }
    return std::unique_ptr<SecretServiceCredentialStore>(new SecretServiceCredentialStore());
}

SecretServiceCredentialStore::~SecretServiceCredentialStore() = default;

bool SecretServiceCredentialStore::read(const std::string& target, CredentialEntry* entry) {
    GError* error = nullptr;
    // Without SECRET_SEARCH_ALL the search yields at most one item, so the first list element is
    // the whole result. No match is not an error: items is null and read answers false without
    // logging.
    GList* items = secret_password_search_sync(kavexSchema(),
                                               SecretSearchFlags(SECRET_SEARCH_LOAD_SECRETS | SECRET_SEARCH_UNLOCK),
                                               nullptr, &error, "target", target.c_str(), nullptr);
    if (!noError(&error, "SecretServiceCredentialStore::read") || !items)
        return false;
    auto* item = static_cast<SecretRetrievable*>(items->data);
    bool found = false;
    if (SecretValue* value = secret_retrievable_retrieve_secret_sync(item, nullptr, &error)) {
        gsize length = 0;
        const gchar* secret = secret_value_get(value, &length);
        GHashTable* attributes = secret_retrievable_get_attributes(item);
        const auto* user = attributes ? static_cast<const gchar*>(g_hash_table_lookup(attributes, "user")) : nullptr;
        entry->user = user ? user : "";
        // Assigned with its length, so a secret with a null byte inside is not cut short; a null
        // pointer becomes an empty text.
        entry->secret.assign(secret ? secret : "", secret ? length : 0);
        if (attributes)
            g_hash_table_unref(attributes);
        secret_value_unref(value);
        found = true;
    }
    // Reached after success too, where error is null and nothing is logged; after a failed
    // retrieval it logs and frees the error, and found is still false.
    noError(&error, "SecretServiceCredentialStore::read");
    g_list_free_full(items, g_object_unref);
    return found;
}

// The new entry is stored before any old one is deleted, so a refusal never costs the sign-in
// already there. Once it is stored the answer is true; trouble while clearing older entries is
// only logged.
bool SecretServiceCredentialStore::write(const std::string& target, const CredentialEntry& entry) {
    GError* error = nullptr;
    const std::string label = "Kavex Zuno: " + target;
    // Replaces an entry with the same two attributes; a refused store leaves
    // whatever was there.
    const gboolean stored =
        secret_password_store_sync(kavexSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), entry.secret.c_str(),
                                   nullptr, &error, "target", target.c_str(), "user", entry.user.c_str(), nullptr);
    if (!noError(&error, "SecretServiceCredentialStore::write") || !stored) {
        KX_LOG_ERROR("%s: the entry %s was not stored; the one it had stays\n", "SecretServiceCredentialStore::write",
                     target.c_str());
        return false;
    }
    // Entries of the target under another user name are what the new one replaces.
    GList* items = secret_password_search_sync(kavexSchema(), SECRET_SEARCH_ALL, nullptr, &error, "target",
                                               target.c_str(), nullptr);
    noError(&error, "SecretServiceCredentialStore::write");
    std::vector<std::string> others;
    for (GList* l = items; l; l = l->next) {
        GHashTable* attributes = secret_retrievable_get_attributes(static_cast<SecretRetrievable*>(l->data));
        const auto* user = attributes ? static_cast<const gchar*>(g_hash_table_lookup(attributes, "user")) : nullptr;
        if (user && entry.user != user)
            others.emplace_back(user);
        if (attributes)
            g_hash_table_unref(attributes);
    }
    g_list_free_full(items, g_object_unref);
    for (const std::string& user : others) {
        // Both attributes are given on purpose: clearing by target alone would match the entry
        // just written as well.
        secret_password_clear_sync(kavexSchema(), nullptr, &error, "target", target.c_str(), "user", user.c_str(),
                                   nullptr);
        noError(&error, "SecretServiceCredentialStore::write");
    }
    return true;
}

// Clears by target alone, so entries under any user name go. Finding nothing to delete raises no
// error and therefore also answers true.
bool SecretServiceCredentialStore::remove(const std::string& target) {
    GError* error = nullptr;
    secret_password_clear_sync(kavexSchema(), nullptr, &error, "target", target.c_str(), nullptr);
    return noError(&error, "SecretServiceCredentialStore::remove");
}
