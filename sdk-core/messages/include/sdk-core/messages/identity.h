#pragma once
// Identity service messages: sign-in, token refresh, sign-out, account
// creation, the analytics choice, outside-service credentials and the
// account state.
//
// Fields flagged kProtected travel in protected form: the program that fills
// them passes the clear text through protectFields() and every reader passes
// the received text back through unprotectFields() before use. The key and IV
// come from the installed bus-token configuration, not from the source. The
// protection only hides values from casual inspection of the traffic; access
// to these secrets rests on the authenticated local broker (127.0.0.1, per-run
// credential), which every process must pass before it sees any of them.
// "account_type" and "analytics_opt_date" travel in clear both ways.
#include <string>
#include <type_traits>

#include "sdk-core/messages/field_table.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/bus_token.h"

namespace KXMessageBus {
namespace Authentication {

#define KX_EXTERN_CREDENTIALS_FIELDS(X)                                 \
    X(ServiceName, fields::Str, "serviceName", 1, fields::none, 0)     \
    X(UserID, fields::Str, "UserID", 2, fields::none, 0)               \
    X(AccessToken, fields::Str, "access_token", 3, fields::none, 0)    \
    X(RefreshToken, fields::Str, "refresh_token", 4, fields::none, 0)  \
    X(CredentialUsage, fields::Str, "CredentialUsage", 5, fields::none, 0)

// A user's credentials for one outside service; always written. As a text of
// its own it is {"externalCredentials": {...}}, and reading takes that
// nested object (or, when absent, the fields at the top level).
class KXSerializableExternCredentials
    : public fields::TableRecord<KXSerializableExternCredentials, fields::IsSetRule::Always>,
      public KXSerializableObj {
public:
    explicit KXSerializableExternCredentials(const std::string& key = "externalCredentials") : TableRecord(key) {}
    KX_RECORD_FIELDS(KXSerializableExternCredentials, KX_EXTERN_CREDENTIALS_FIELDS)

    void writeJSON(JsonItem* object) const override { writeValue(object); }
    bool readJSON(const JsonItem* object) override;
};

#define KX_EXTERN_CREDENTIALS_INFO_FIELDS(X)                                                          \
    X(ExternalCredentials, fields::Rec<KXSerializableExternCredentials>, "externalCredentials", 4, fields::none, 0) \
    X(ServiceName, fields::Str, "serviceName", 1, fields::none, 0)                                   \
    X(ClientID, fields::Str, "clientID", 2, fields::none, fields::kRequired)                         \
    X(ClientSecret, fields::Str, "clientSecret", 3, fields::none, fields::kRequired)

// What the account knows about one outside service; written only with both
// client values.
class KXSerializableExternCredentialsInfo
    : public fields::TableRecord<KXSerializableExternCredentialsInfo, fields::IsSetRule::AllRequired> {
public:
    explicit KXSerializableExternCredentialsInfo(const std::string& key = "externalCredentialsInfo")
        : TableRecord(key) {}
    KX_RECORD_FIELDS(KXSerializableExternCredentialsInfo, KX_EXTERN_CREDENTIALS_INFO_FIELDS)
};
// The status's list of outside services; an entry without both client values is left out.
KX_RECORD_ARRAY_CLASS(KXSerializableExtCredInfoArray, KXSerializableExternCredentialsInfo, false);

#define KX_AUTHENTICATION_FIELDS(X)                                      \
    X(Username, fields::Str, "Username", 1, fields::none, fields::kProtected) \
    X(Password, fields::Str, "Password", 2, fields::none, fields::kProtected) \
    X(Provider, fields::Str, "Provider", 3, fields::none, fields::kProtected) \
    X(Token, fields::Str, "Token", 4, fields::none, fields::kProtected)       \
    X(Expire, fields::Str, "Expire", 5, fields::none, fields::kProtected)
#define KX_TOKEN_REFRESH_FIELDS(X) X(RefreshToken, fields::Str, "RefreshToken", 1, fields::none, 0)
#define KX_CREATE_USER_FIELDS(X)                                                  \
    X(FirstName, fields::Str, "first_name", 1, fields::none, fields::kProtected) \
    X(LastName, fields::Str, "last_name", 2, fields::none, fields::kProtected)   \
    X(Username, fields::Str, "username", 3, fields::none, fields::kProtected)    \
    X(Password, fields::Str, "password", 4, fields::none, fields::kProtected)    \
    X(NewsletterSignup, fields::Bool, "newsletter_signup", 5, fields::none, 0)   \
    X(Country, fields::Str, "country", 6, fields::none, 0)                       \
    X(Language, fields::Str, "language", 7, fields::none, 0)                     \
    X(Provider, fields::Str, "provider", 8, fields::none, fields::kProtected)    \
    X(Token, fields::Str, "token", 9, fields::none, fields::kProtected)          \
    X(Expire, fields::Str, "expire", 10, fields::none, fields::kProtected)       \
    X(AnalyticsOpt, fields::Bool, "analytics_opt", 11, fields::none, 0)
#define KX_UPDATE_ANALYTICS_OPT_FIELDS(X) X(AnalyticsOpt, fields::Bool, "analytics_opt", 1, fields::none, 0)
// "last_action": 0 credentials set up, 1 sign-in, 2 sign-out, 3 token
// refresh, 4 outside credentials stored, 5 outside credentials cleared.
// "credentials_persistent", after the rest: false while the service keeps the
// credentials in memory for the run only (no usable keyring), so that the
// status says they will not survive it rather than writing them in the clear.
#define KX_AUTHENTICATION_RESP_FIELDS(X)                                                                        \
    X(ExternalServicesCredentialsInfo, fields::List<KXSerializableExternCredentialsInfo>, "externalServicesCredentialsInfo", 15, fields::none, 0)  \
    X(ReturnCode, fields::Rec<KXMsgReturnCode>, "ReturnCode", 25, fields::none, 0)                              \
    X(ServerUrl, fields::Str, "server_url", 1, fields::none, fields::kProtected)                                \
    X(UserAgent, fields::Str, "user_agent", 2, fields::none, fields::kProtected)                                \
    X(ClientId, fields::Str, "client_id", 3, fields::none, fields::kProtected)                                  \
    X(ClientSecret, fields::Str, "client_secret", 4, fields::none, fields::kProtected)                          \
    X(AccessToken, fields::Str, "access_token", 5, fields::none, fields::kProtected)                            \
    X(RefreshToken, fields::Str, "refresh_token", 6, fields::none, fields::kProtected)                          \
    X(KavexUserid, fields::Str, "kavex_userid", 7, fields::none, fields::kProtected)                            \
    X(AvatarUrl, fields::Str, "avatar_url", 8, fields::none, fields::kProtected)                                \
    X(FirstName, fields::Str, "first_name", 9, fields::none, fields::kProtected)                                \
    X(LastName, fields::Str, "last_name", 10, fields::none, fields::kProtected)                                 \
    X(NickName, fields::Str, "nick_name", 11, fields::none, fields::kProtected)                                 \
    X(Email, fields::Str, "email", 12, fields::none, fields::kProtected)                                        \
    X(LoggedIn, fields::Bool, "logged_in", 13, fields::none, 0)                                                 \
    X(LastAction, fields::Int, "last_action", 14, fields::none, 0)                                              \
    X(PublicEncryptionKey, fields::Str, "public_encryption_key", 16, fields::none, fields::kProtected)          \
    X(PrivateEncryptionKey, fields::Str, "private_encryption_key", 17, fields::none, fields::kProtected)        \
    X(IotCertificate, fields::Str, "iot_certificate", 18, fields::none, fields::kProtected)                     \
    X(IotRootCertificate, fields::Str, "iot_root_certificate", 19, fields::none, fields::kProtected)            \
    X(DeviceId, fields::Str, "device_id", 20, fields::none, fields::kProtected)                                 \
    X(IotEndpoint, fields::Str, "iot_endpoint", 21, fields::none, fields::kProtected)                           \
    X(AccountType, fields::Str, "account_type", 22, fields::none, 0)                                            \
    X(AnalyticsOpt, fields::Int, "analytics_opt", 23, fields::none, 0)                                          \
    X(AnalyticsOptDate, fields::Str, "analytics_opt_date", 24, fields::none, 0)                                \
    X(CredentialsPersistent, fields::Bool, "credentials_persistent", 26, fields::none, 0)
#define KX_CREATE_USER_STATUS_FIELDS(X)                                            \
    X(ReturnCode, fields::Rec<KXMsgReturnCode>, "ReturnCode", 5, fields::none, 0) \
    X(FirstName, fields::Str, "first_name", 1, fields::none, 0)                   \
    X(LastName, fields::Str, "last_name", 2, fields::none, 0)                     \
    X(Username, fields::Str, "username", 3, fields::none, 0)                      \
    X(AccountType, fields::Str, "account_type", 6, fields::none, 0)               \
    X(AnalyticsOpt, fields::Int, "analytics_opt", 7, fields::none, 0)             \
    X(NewsletterSignup, fields::Bool, "newsletter_signup", 4, fields::none, 0)
#define KX_CREDENTIALS_STORED_FIELDS(X) X(CredentialsStored, fields::Bool, "credentialsStored", 1, fields::none, 0)

class KXMsgAuthentication : public fields::TableMessage<KXMsgAuthentication> {
public:
    KX_MSG_TYPE("Authentication::KXMsgAuthentication", "kavex/identity/command/login")
    KX_FIELDS(KXMsgAuthentication, KX_AUTHENTICATION_FIELDS)
};

class KXMsgTokenRefresh : public fields::TableMessage<KXMsgTokenRefresh> {
public:
    KX_MSG_TYPE("Authentication::KXMsgTokenRefresh", "kavex/identity/command/refreshToken")
    KX_FIELDS(KXMsgTokenRefresh, KX_TOKEN_REFRESH_FIELDS)
};

class KXMsgLogout : public KXMsgBase {
public:
    KX_MSG_TYPE("Authentication::KXMsgLogout", "kavex/identity/command/logout")
};

class KXMsgCreateUser : public fields::TableMessage<KXMsgCreateUser> {
public:
    KX_MSG_TYPE("Authentication::KXMsgCreateUser", "kavex/identity/command/createUser")
    KX_FIELDS(KXMsgCreateUser, KX_CREATE_USER_FIELDS)
};

// "analytics_opt" is a JSON boolean here, a number in the status messages.
class KXMsgUpdateAnalyticsOpt : public fields::TableMessage<KXMsgUpdateAnalyticsOpt> {
public:
    KX_MSG_TYPE("Authentication::KXMsgUpdateAnalyticsOpt", "kavex/identity/command/analyticsOpt")
    KX_FIELDS(KXMsgUpdateAnalyticsOpt, KX_UPDATE_ANALYTICS_OPT_FIELDS)
};

// The account state. Its topic is held per instance: the identity service
// sends one kind of social-login answer on "kavex/identity/status/socialLink".
class KXMsgAuthenticationResp : public fields::TableMessage<KXMsgAuthenticationResp> {
public:
    static constexpr const char* kMsgGUID = "Authentication::KXMsgAuthenticationResp";
    static constexpr const char* kTopic = "kavex/identity/status/authentication";
    std::string getMsgGUID() const override { return kMsgGUID; }
    std::string getDefaultTopic() const override { return m_topic; }
    void setDefaultTopic(const std::string& topic) { m_topic = topic; }
    KX_FIELDS(KXMsgAuthenticationResp, KX_AUTHENTICATION_RESP_FIELDS)
    void addExternalServicesCredentialsInfo(const KXSerializableExternCredentialsInfo& info) {
        m_ExternalServicesCredentialsInfo.append(info);
    }

private:
    std::string m_topic = kTopic;
};

class KXMsgCreateUserStatus : public fields::TableMessage<KXMsgCreateUserStatus> {
public:
    KX_MSG_TYPE("Authentication::KXMsgCreateUserStatus", "kavex/identity/status/createUser")
    KX_FIELDS(KXMsgCreateUserStatus, KX_CREATE_USER_STATUS_FIELDS)
};

class KXMsgAuthenticationCredentialsStored : public fields::TableMessage<KXMsgAuthenticationCredentialsStored> {
public:
    KX_MSG_TYPE("Authentication::KXMsgAuthenticationCredentialsStored", "kavex/identity/status/isCredentialsStored")
    KX_FIELDS(KXMsgAuthenticationCredentialsStored, KX_CREDENTIALS_STORED_FIELDS)
};

// Passes every set kProtected text field of msg through the bus-token
// protection (protect) or back (unprotect). Returns false when any field
// could not be converted; such a field is left as it was and its key (never
// its value) is logged.
template <class M>
bool protectFields(M& msg, bool protect) {
    bool ok = true;
    msg.visitAllFields([&](const char* key, auto& field, unsigned flags) {
        using F = std::decay_t<decltype(field)>;
        if constexpr (std::is_same_v<F, StringValueObj>) {
            if (!(flags & fields::kProtected) || !field.isSet()) return;
            std::string out;
            bool done = protect ? encryptBusToken(field.getValue(), &out) : decryptBusToken(field.getValue(), &out);
            if (done) {
                field.setValue(out);
            } else {
                KX_LOG_WARNING("protectFields: \"%s\" of %s could not be %s\n", key, msg.getMsgGUID().c_str(),
                               protect ? "protected" : "unprotected");
                ok = false;
            }
        }
    });
    return ok;
}
template <class M>
bool protectFields(M& msg) {
    return protectFields(msg, true);
}
template <class M>
bool unprotectFields(M& msg) {
    return protectFields(msg, false);
}

namespace SetExternalCredentials {

#define KX_SET_EXTERNAL_CREDENTIALS_FIELDS(X) \
    X(ExternalCredentials, fields::Rec<KXSerializableExternCredentials>, "externalCredentials", 1, fields::none, 0)

// Always carries an "externalCredentials" object ({} when nothing is set).
class KXMsgSetExternalCredentials : public fields::TableMessage<KXMsgSetExternalCredentials> {
public:
    KX_MSG_TYPE("SetExternalCredentials::KXMsgSetExternalCredentials", "kavex/identity/command/setExternalCredentials")
    KX_FIELDS(KXMsgSetExternalCredentials, KX_SET_EXTERNAL_CREDENTIALS_FIELDS)
};

}  // namespace SetExternalCredentials

}  // namespace Authentication

namespace ClearExternalCredentials {

#define KX_CLEAR_EXTERNAL_CREDENTIALS_FIELDS(X) X(ServiceName, fields::Str, "ServiceName", 1, fields::none, 0)

class KXMsgClearExternalCredentials : public fields::TableMessage<KXMsgClearExternalCredentials> {
public:
    KX_MSG_TYPE("ClearExternalCredentials::KXMsgClearExternalCredentials",
                "kavex/identity/command/clearExternalCredentials")
    KX_FIELDS(KXMsgClearExternalCredentials, KX_CLEAR_EXTERNAL_CREDENTIALS_FIELDS)
};

}  // namespace ClearExternalCredentials
}  // namespace KXMessageBus
