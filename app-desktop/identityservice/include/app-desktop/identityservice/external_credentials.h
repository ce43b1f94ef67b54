#pragma once
// The outside services whose credentials the account keeps (YouTube, then
// Facebook): the application's client identifier and secret for each (from
// the installed share settings) and the user's tokens once a page or a social
// sign-in has them. The tokens also live in the outside-service credential
// entry as a KXSerializableExtCredArray, at most one record per service name
// (compared ignoring case), in the order they were last set.
//
// Used by the identity service's bus thread only.
#include <string>
#include <vector>

#include "sdk-core/messages/identity.h"

class IdentityExternSvcStorage;

class ExternalCredentials {
public:
    using Credentials = KXMessageBus::Authentication::KXSerializableExternCredentials;
    using Info = KXMessageBus::Authentication::KXSerializableExternCredentialsInfo;

    struct Client {
        std::string id, secret;
    };
    // The client values of the two services; empty ones stay empty.
    void setClients(Client youtube, Client facebook);
    // Appends the "youtube" and "facebook" records with empty credentials.
    void registerExternalServices();
    // Empties the list and registers the services again (sign-out).
    void reset();

    // The entry the tokens are kept in (not owned; may be null).
    void attachStore(IdentityExternSvcStorage* store) { m_store = store; }
    // Merges every stored record into the list, in stored order (start-up).
    void mergeStored();

    // Stores one service's credentials (nothing without an access token); 0.
    int set(Credentials record);
    // Forgets one service's credentials; its entry keeps the client values,
    // loses the tokens and moves to the end. 0.
    int clear(const std::string& serviceName);
    // The record replaces the credentials of the entry of its service name,
    // which moves to the end of the list; unknown services change nothing.
    void mergeExternalCredentials(Credentials record);

    const std::vector<Info>& infos() const { return externalServiceInfos; }
    // The stored records (none when the text does not read as the array).
    std::vector<Credentials> storedRecords() const;

private:
    std::vector<Info> externalServiceInfos;
    Client m_youtube, m_facebook;
    IdentityExternSvcStorage* m_store = nullptr;
};

// ASCII case ignored.
bool sameServiceName(const std::string& a, const std::string& b);
