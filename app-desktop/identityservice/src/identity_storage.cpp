/*
 * Holds the account's user name and password, and single secret texts, in memory over a credential
 * store. A constructor loads its entry once; the account's get answers from that copy, while save
 * and clear also reach the store. The account's save leaves the held pair as it was loaded,
 * whereas the text class takes over the new text even if the write fails. Neither save changes
 * m_stored, which tells what was found at opening until clear resets it.
 */
#include "app-desktop/identityservice/identity_storage.h"

#include "app-desktop/identityservice/credential_store.h"
#include "plugin/proxies/identity_proxy.h"

// Fetches the whole entry just to learn whether it exists, so the secret that came along is wiped
// before the answer goes back.
bool credentialExists(CredentialStore& store, const std::string& target) {
    CredentialEntry entry;
    const bool found = store.read(target, &entry);
    wipeSecret(entry.secret);
    return found;
}

CredentialIdentityStorage::CredentialIdentityStorage(std::shared_ptr<CredentialStore> store)
    : m_store(std::move(store)) {
    CredentialEntry entry;
    if (m_store && credentialExists(*m_store, kAccountCredentialTarget) &&
        m_store->read(kAccountCredentialTarget, &entry)) {
        m_stored = true;
        m_username = std::move(entry.user);
        m_password = std::move(entry.secret);
    }
    wipeSecret(entry.secret);
}

CredentialIdentityStorage::~CredentialIdentityStorage() { wipeSecret(m_password); }

// On an empty store, saving {"a", "b"} returns 0, yet get on this object still gives two empty
// texts; an object constructed afterwards loads the pair.
int CredentialIdentityStorage::save(const std::pair<std::string, std::string>& credentials) {
    if (credentials.first.empty() || credentials.second.empty())
        return -1;
    CredentialEntry entry{credentials.first, credentials.second};
    const bool written = m_store && m_store->write(kAccountCredentialTarget, entry);
    wipeSecret(entry.secret);
    // A write the store refused (the store logs it) answers -1 rather than
    // passing for saved: the caller would otherwise count on an entry that is not there.
    return written ? 0 : -1;
}

int CredentialIdentityStorage::get(std::pair<std::string, std::string>* credentials) {
    if (!credentials)
        return -1;
    *credentials = {m_username, m_password};
    // 0 means the pair was filled in, not that an entry exists: with nothing stored both texts are
    // empty.
    return 0;
}

int CredentialIdentityStorage::clear() {
    if (m_store)
        m_store->remove(kAccountCredentialTarget);
    m_stored = false;
    m_username.clear();
    wipeSecret(m_password);
    return 0;
}

template <class Interface>
CredentialTextStorage<Interface>::CredentialTextStorage(std::shared_ptr<CredentialStore> store, const char* target)
    : m_store(std::move(store)), m_target(target) {
    CredentialEntry entry;
    if (m_store && credentialExists(*m_store, m_target) && m_store->read(m_target, &entry)) {
        this->m_stored = true;
        m_text = std::move(entry.secret);
    }
}

template <class Interface>
CredentialTextStorage<Interface>::~CredentialTextStorage() {
    wipeSecret(m_text);
}

template <class Interface>
int CredentialTextStorage<Interface>::save(const std::string& text) {
    if (text.empty())
        return -1;
    // Held whatever the store says, so that later changes build on it.
    wipeSecret(m_text);
    m_text = text;
    // A refused write (the store logs it) answers -1, not passed off as saved.
    if (!m_store || !m_store->write(m_target, CredentialEntry{m_target, text}))
        return -1;
    return 0;
}

template <class Interface>
int CredentialTextStorage<Interface>::clear() {
    if (m_store)
        m_store->remove(m_target);
    this->m_stored = false;
    return 0;
}

// The template's members are defined in this source file, so a further Interface needs its own
// instantiation line here or its users fail to link.
template class CredentialTextStorage<IdentityExternSvcStorage>;
template class CredentialTextStorage<IdentityDeviceStorage>;
