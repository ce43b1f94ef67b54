#pragma once
// The desktop program's messages to the update service.
#include <cstdint>
#include <string>

#include "sdk-core/messages/field_table.h"

namespace KXMessageBus {
namespace UpdateService {

#define KX_CHECK_NOW_REQUEST_FIELDS(X)                                     \
    X(Currentversion, fields::Str, "currentversion", 1, "0.0.0.0", 0)      \
    X(Autoupdateflag, fields::Bool, "autoupdateflag", 2, false, 0)
#define KX_CHECK_NOW_RESPONSE_FIELDS(X) X(Serverversion, fields::Str, "serverversion", 1, "0.0.0.0", 0)
// "TTL": seconds until the settings should be fetched again (64-bit).
#define KX_REMOTE_SETTINGS_RESPONSE_FIELDS(X)                              \
    X(RemoteSettings, fields::Str, "RemoteSettings", 1, fields::none, 0) \
    X(TTL, fields::Int64, "TTL", 2, fields::none, 0)

class KXMsgUpdateZMRCheckNowRequest : public fields::TableMessage<KXMsgUpdateZMRCheckNowRequest> {
public:
    KX_MSG_TYPE("UpdateService::KXMsgUpdateCheckNowRequest", "kavex/update/command/checkrequest")
    KX_FIELDS(KXMsgUpdateZMRCheckNowRequest, KX_CHECK_NOW_REQUEST_FIELDS)
};

class KXMsgUpdateZMRCheckNowResponse : public fields::TableMessage<KXMsgUpdateZMRCheckNowResponse> {
public:
    KX_MSG_TYPE("UpdateService::KXMsgUpdateCheckNowResponse", "kavex/update/command/checkresponse")
    KX_FIELDS(KXMsgUpdateZMRCheckNowResponse, KX_CHECK_NOW_RESPONSE_FIELDS)
};

class KXMsgFetchRemoteSettingsRequest : public KXMsgBase {
public:
    KX_MSG_TYPE("ZMR::KXMsgFetchRemoteSettingsRequest", "kavex/update/command/fetchsettingsrequest")
};

class KXMsgFetchRemoteSettingsResponse : public fields::TableMessage<KXMsgFetchRemoteSettingsResponse> {
public:
    KX_MSG_TYPE("ZMR::KXMsgFetchRemoteSettingsResponse", "kavex/update/command/fetchsettingsresponse")
    KX_FIELDS(KXMsgFetchRemoteSettingsResponse, KX_REMOTE_SETTINGS_RESPONSE_FIELDS)
};

// The context of the desktop update's download and install offers, carried as
// its own JSON text: "Title" the version offered, "Body" the release-notes page.
class ReleaseNotesContext : public KXSerializableObj {
public:
    ReleaseNotesContext() = default;
    ReleaseNotesContext(const std::string& title, const std::string& body) {
        setTitle(title);
        setBody(body);
    }
    std::string getTitle() const { return m_title.getValue(); }
    void setTitle(const std::string& title) { m_title.setValue(title); }
    std::string getBody() const { return m_body.getValue(); }
    void setBody(const std::string& body) { m_body.setValue(body); }

    void writeJSON(JsonItem* object) const override;
    bool readJSON(const JsonItem* object) override;

private:
    StringValueObj m_title{"Title"};
    StringValueObj m_body{"Body"};
};

}  // namespace UpdateService
}  // namespace KXMessageBus
