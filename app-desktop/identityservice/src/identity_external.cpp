// The outside services' credentials of Identity: the list every program reads
// from the authentication state and the stored records.
#include <strings.h>

#include "app-desktop/identityservice/credential_records.h"
#include "app-desktop/identityservice/identity.h"
#include "app-desktop/identityservice/identity_storage.h"

using KXMessageBus::Authentication::KXSerializableExtCredArray;

bool sameServiceName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

void Identity::registerExternalServices() {
    for (const auto& [name, client] :
         {std::make_pair("youtube", &m_youtubeClient), std::make_pair("facebook", &m_facebookClient)}) {
        ExternCredentialsInfo info;
        info.setServiceName(name);
        info.setClientID(client->id);
        info.setClientSecret(client->secret);
        info.setExternalCredentials(ExternCredentials());
        m_externalServiceInfos.push_back(info);
    }
}

std::vector<Identity::ExternCredentials> Identity::storedExternalRecords() const {
    const std::string text = externalStore ? externalStore->get() : std::string();
    KXSerializableExtCredArray array;
    if (text.empty() || !array.deserialize(text))
        return {};
    return array.records();
}

void Identity::mergeExternalCredentials(ExternCredentials record) {
    for (auto it = m_externalServiceInfos.begin(); it != m_externalServiceInfos.end(); ++it) {
        if (!sameServiceName(it->getServiceName(), record.getServiceName()))
            continue;
        ExternCredentialsInfo moved = *it;
        moved.setExternalCredentials(record);
        m_externalServiceInfos.erase(it);
        m_externalServiceInfos.push_back(moved);
        return;
    }
}

namespace {

// The stored records without the first one of that service.
std::vector<Identity::ExternCredentials> withoutService(std::vector<Identity::ExternCredentials> records,
                                                        const std::string& name) {
    for (auto it = records.begin(); it != records.end(); ++it) {
        if (sameServiceName(it->getServiceName(), name)) {
            records.erase(it);
            break;
        }
    }
    return records;
}

void saveRecords(IdentityExternSvcStorage* store, const std::vector<Identity::ExternCredentials>& records) {
    if (!store)
        return;
    KXSerializableExtCredArray array;
    array.setRecords(records);
    store->save(array.serialize());
}

}  // namespace

int Identity::setExternalCredentials(ExternCredentials record) {
    if (record.getAccessToken().empty())
        return 0;
    std::vector<ExternCredentials> records = withoutService(storedExternalRecords(), record.getServiceName());
    records.push_back(record);
    saveRecords(externalStore.get(), records);
    mergeExternalCredentials(record);
    return 0;
}

int Identity::clearExternalCredentials(const std::string& serviceName) {
    saveRecords(externalStore.get(), withoutService(storedExternalRecords(), serviceName));
    ExternCredentials emptied;
    emptied.setServiceName(serviceName);
    emptied.setUserID("");
    emptied.setAccessToken("");
    emptied.setRefreshToken("");
    emptied.setCredentialUsage("");
    mergeExternalCredentials(emptied);
    return 0;
}
