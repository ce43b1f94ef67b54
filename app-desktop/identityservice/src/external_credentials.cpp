/*
 * Keeps the sign-in records of outside services in two places: a stored array, and a list in
 * memory that pairs each service with its client settings. set and clear rewrite the stored array
 * and then merge the same record into the list, while mergeStored brings the stored records into
 * it. Merging only fills entries that exist, so registerExternalServices has to run first, and
 * setClients before that, because registration copies the client ids and secrets.
 */
#include "app-desktop/identityservice/external_credentials.h"

#include <strings.h>

#include "app-desktop/identityservice/credential_records.h"
#include "app-desktop/identityservice/identity_storage.h"

using KXMessageBus::Authentication::KXSerializableExtCredArray;

// The size test rules out prefixes: "Facebook" matches "facebook", but "face" does not.
bool sameServiceName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

void ExternalCredentials::setClients(Client youtube, Client facebook) {
    m_youtube = std::move(youtube);
    m_facebook = std::move(facebook);
}

// Appends without looking for entries already there, so a second call would double them; reset
// therefore empties the list first.
void ExternalCredentials::registerExternalServices() {
    for (const auto& [name, client] : {std::make_pair("youtube", &m_youtube), std::make_pair("facebook", &m_facebook)}) {
        Info info;
        info.setServiceName(name);
        info.setClientID(client->id);
        info.setClientSecret(client->secret);
        info.setExternalCredentials(Credentials());
        externalServiceInfos.push_back(info);
    }
}

void ExternalCredentials::reset() {
    externalServiceInfos.clear();
    registerExternalServices();
}

std::vector<ExternalCredentials::Credentials> ExternalCredentials::storedRecords() const {
    const std::string text = m_store ? m_store->get() : std::string();
    KXSerializableExtCredArray array;
    // No store, an empty text and one that does not deserialize all give an empty list.
    if (text.empty() || !array.deserialize(text))
        return {};
    return array.records();
}

void ExternalCredentials::mergeStored() {
    for (const Credentials& record : storedRecords())
        mergeExternalCredentials(record);
}

void ExternalCredentials::mergeExternalCredentials(Credentials record) {
    for (auto it = externalServiceInfos.begin(); it != externalServiceInfos.end(); ++it) {
        if (!sameServiceName(it->getServiceName(), record.getServiceName()))
            continue;
        // Copied before the erase destroys the entry. It goes back at the end, so merging
        // "youtube" into youtube, facebook gives facebook, youtube. The loop must stop here, since
        // the erase and the append leave the iterator invalid.
        Info moved = *it;
        moved.setExternalCredentials(record);
        externalServiceInfos.erase(it);
        externalServiceInfos.push_back(moved);
        return;
    }
}

namespace {

// The stored records without the first one of that service.
std::vector<ExternalCredentials::Credentials> withoutService(std::vector<ExternalCredentials::Credentials> records,
                                                             const std::string& name) {
    for (auto it = records.begin(); it != records.end(); ++it) {
        if (sameServiceName(it->getServiceName(), name)) {
            records.erase(it);
            break;
        }
    }
    return records;
}

void saveRecords(IdentityExternSvcStorage* store, const std::vector<ExternalCredentials::Credentials>& records) {
    if (!store)
        return;
    KXSerializableExtCredArray array;
    array.setRecords(records);
    store->save(array.serialize());
}

}  // namespace

int ExternalCredentials::set(Credentials record) {
    // A record without an access token changes nothing and still returns 0; emptying a service is
    // the work of clear.
    if (record.getAccessToken().empty())
        return 0;
    std::vector<Credentials> records = withoutService(storedRecords(), record.getServiceName());
    records.push_back(record);
    saveRecords(m_store, records);
    mergeExternalCredentials(record);
    return 0;
}

int ExternalCredentials::clear(const std::string& serviceName) {
    saveRecords(m_store, withoutService(storedRecords(), serviceName));
    Credentials emptied;
    // The name has to stay filled, because merging finds the entry by it.
    emptied.setServiceName(serviceName);
    emptied.setUserID("");
    emptied.setAccessToken("");
    emptied.setRefreshToken("");
    emptied.setCredentialUsage("");
    mergeExternalCredentials(emptied);
    return 0;
}
