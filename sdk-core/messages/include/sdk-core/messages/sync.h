#pragma once
// Traffic between the cloud sync service and the programs that drive it.
// The three work requests travel on "status" topics, which the sync service
// subscribes to.
#include <string>

#include "sdk-core/messages/field_table.h"

namespace KXMessageBus {
namespace SyncMsgs {

// "syncStatus": 3 queued, 1 downloading, 5 paused, 2 downloaded, 0 failed.
#define KX_MEDIA_SYNC_UPDATE_FIELDS(X)                              \
    X(Zemi, fields::Str, "zemi", 1, fields::none, 0)               \
    X(SyncStatus, fields::Int, "syncStatus", 2, fields::none, 0)   \
    X(Path, fields::Str, "path", 3, fields::none, 0)               \
    X(Count, fields::Int, "count", 4, fields::none, 0)             \
    X(Filecount, fields::Int, "filecount", 5, fields::none, 0)     \
    X(Filetotal, fields::Int, "filetotal", 6, fields::none, 0)     \
    X(Progress, fields::Real, "progress", 7, fields::none, 0)      \
    X(ErrorNumber, fields::Int, "errorNumber", 8, fields::none, 0)
#define KX_DOWNLOAD_CLOUD_MEDIA_FIELDS(X) X(Zemis, fields::StrList, "zemis", 1, fields::none, 0)
// "Control": 0 pause, 1 resume.
#define KX_CONTROL_SYNC_FIELDS(X) X(Control, fields::Int, "Control", 1, fields::none, 0)
// The download URL travels under the empty key.
#define KX_DOWNLOAD_URL_FIELDS(X)                    \
    X(Zemi, fields::Str, "zemi", 1, fields::none, 0) \
    X(Url, fields::Str, "", 2, fields::none, 0)
#define KX_CLOUD_SETTINGS_FIELDS(X) X(SettingsKey, fields::Str, "SettingsKey", 1, fields::none, 0)

class KXMsgMediaSyncUpdate : public fields::TableMessage<KXMsgMediaSyncUpdate> {
public:
    KX_MSG_TYPE("SyncService::KXMsgMediaSyncUpdate", "kavex/sync/status/state")
    KX_FIELDS(KXMsgMediaSyncUpdate, KX_MEDIA_SYNC_UPDATE_FIELDS)
};

class KXMsgDownloadCloudMedia : public fields::TableMessage<KXMsgDownloadCloudMedia> {
public:
    KX_MSG_TYPE("SyncService::KXMsgDownloadCloudMedia", "kavex/sync/status/download")
    KX_FIELDS(KXMsgDownloadCloudMedia, KX_DOWNLOAD_CLOUD_MEDIA_FIELDS)
    void addZemi(const std::string& zemi) { m_Zemis.addValue(zemi); }
};

class KXMsgControlSync : public fields::TableMessage<KXMsgControlSync> {
public:
    KX_MSG_TYPE("SyncService::KXMsgControlSync", "kavex/sync/status/control")
    KX_FIELDS(KXMsgControlSync, KX_CONTROL_SYNC_FIELDS)
};

class KXMsgCheckCloudMedia : public KXMsgBase {
public:
    KX_MSG_TYPE("SyncService::KXMsgCheckCloudMedia", "kavex/sync/status/check")
};

class KXMsgGetMediaDownloadURLReq : public fields::TableMessage<KXMsgGetMediaDownloadURLReq> {
public:
    KX_MSG_TYPE("SyncService::KXMsgGetMediaDownloadURLReq", "kavex/sync/command/getdownloadurl")
    KX_FIELDS(KXMsgGetMediaDownloadURLReq, KX_DOWNLOAD_URL_FIELDS)
};

class KXMsgMediaDownloadURLReq : public fields::TableMessage<KXMsgMediaDownloadURLReq> {
public:
    KX_MSG_TYPE("SyncService::KXMsgMediaDownloadURLReq", "kavex/sync/command/downloadurl")
    KX_FIELDS(KXMsgMediaDownloadURLReq, KX_DOWNLOAD_URL_FIELDS)
};

// "SettingsKey" names the user setting that changed.
class KXMsgCloudSettingsChanged : public fields::TableMessage<KXMsgCloudSettingsChanged> {
public:
    KX_MSG_TYPE("SyncService::KXMsgUploadSettings", "kavex/sync/status/settings")
    KX_FIELDS(KXMsgCloudSettingsChanged, KX_CLOUD_SETTINGS_FIELDS)
};

}  // namespace SyncMsgs
}  // namespace KXMessageBus
