#pragma once
// Share requests, upload control and upload status of the share service.
// Destination codes ("ShareService"): 0 cloud media library, 1 YouTube,
// 2 Facebook. "shareLevel": 0 public, 1 restricted, 2 private. "control":
// 0 pause, 1 resume, 2 cancel all, 3/4/5 cancel all to cloud/Facebook/YouTube.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk-core/messages/field_table.h"

namespace KXMessageBus {
namespace ShareService {

// The telemetry keys are spelt so on the wire.
#define KX_SHARE_MEDIA_INFO_FIELDS(X)                                                 \
    X(FileName, fields::StrList, "fileName", 1, fields::none, 0)                     \
    X(PreTranscodedFileName, fields::StrList, "preTranscodedFileName", 2, fields::none, 0) \
    X(Zemi, fields::Str, "zemi", 3, fields::none, 0)                                 \
    X(ParentZemi, fields::Str, "parentZemi", 4, fields::none, 0)                     \
    X(MediaType, fields::Int, "mediaType", 5, fields::none, 0)                       \
    X(MediaSubtype, fields::Int, "mediaSubtype", 6, fields::none, 0)                 \
    X(Rotation, fields::Str, "rotation", 7, fields::none, 0)                         \
    X(TelementryJSON, fields::Str, "telementryJSON", 8, fields::none, 0)             \
    X(HasTelementry, fields::Bool, "hasTelementry", 9, fields::none, 0)

// One media item to share; always written ({} when empty).
class MediaInfo : public fields::TableRecord<MediaInfo, fields::IsSetRule::Always> {
public:
    explicit MediaInfo(const std::string& key = "mediaInfo") : TableRecord(key) {}
    KX_RECORD_FIELDS(MediaInfo, KX_SHARE_MEDIA_INFO_FIELDS)
    void addFileName(const std::string& path) { m_FileName.addValue(path); }
    void addPreTranscodedFileName(const std::string& path) { m_PreTranscodedFileName.addValue(path); }
};
KX_RECORD_ARRAY_CLASS(MediaInfoArray, MediaInfo, false);

// Set when any kRequired value is set ("mediaSubtype" and "hasTelemetry"
// alone do not count; a progress counts once its numerator is set).
#define KX_SHARE_ITEM_STATUS_FIELDS(X)                                                        \
    X(Progress, fields::Rec<KXMsgProgress>, "progress", 9, fields::none, fields::kRequired)    \
    X(TranscodeProgress, fields::Rec<KXMsgProgress>, "transcodeProgress", 10, fields::none, fields::kRequired) \
    X(UploadStatus, fields::Int, "uploadStatus", 1, fields::none, fields::kRequired)          \
    X(ErrorState, fields::Int, "errorState", 2, fields::none, fields::kRequired)              \
    X(Filename, fields::Str, "filename", 3, fields::none, fields::kRequired)                  \
    X(Zemi, fields::Str, "zemi", 4, fields::none, fields::kRequired)                          \
    X(MediaType, fields::Int, "mediaType", 5, fields::none, fields::kRequired)                \
    X(MediaSubtype, fields::Int, "mediaSubtype", 6, fields::none, 0)                          \
    X(Url, fields::Str, "url", 7, fields::none, fields::kRequired)                            \
    X(HasTelemetry, fields::Bool, "hasTelemetry", 8, fields::none, 0)

class ShareItemStatus : public fields::TableRecord<ShareItemStatus, fields::IsSetRule::AnyRequired> {
public:
    explicit ShareItemStatus(const std::string& key = "shareItemStatus") : TableRecord(key) {}
    KX_RECORD_FIELDS(ShareItemStatus, KX_SHARE_ITEM_STATUS_FIELDS)
};
KX_RECORD_ARRAY_CLASS(ShareItemList, ShareItemStatus, false);

#define KX_SHARE_CREDENTIALS_FIELDS(X)                                \
    X(ShareService, fields::Int, "ShareService", 1, fields::none, 0) \
    X(UserId, fields::Str, "userId", 2, fields::none, 0)             \
    X(AccessToken, fields::Str, "accessToken", 3, fields::none, 0)   \
    X(RefreshToken, fields::Str, "refreshToken", 4, fields::none, 0)

// "priority" (50 unless set) orders the job; it shares its key with the header.
#define KX_SHARE_FILE_FIELDS(X)                                           \
    X(MediaInfo, fields::Rec<ShareService::MediaInfo>, "mediaInfo", 9, fields::none, 0) \
    X(ShareService, fields::Int, "ShareService", 1, fields::none, 0)     \
    X(Title, fields::Str, "title", 2, fields::none, 0)                   \
    X(Description, fields::Str, "description", 3, fields::none, 0)       \
    X(Activities, fields::Str, "activities", 4, fields::none, 0)         \
    X(Location, fields::Str, "location", 5, fields::none, 0)             \
    X(Equipment, fields::Str, "equipment", 6, fields::none, 0)           \
    X(ShareLevel, fields::Int, "shareLevel", 7, fields::none, 0)         \
    X(JobPriority, fields::Int, "priority", 8, 50, 0)

#define KX_SHARE_COLLECTION_FIELDS(X)                                              \
    X(Collection, fields::List<ShareService::MediaInfo>, "collection", 6, fields::none, 0) \
    X(ShareService, fields::Int, "ShareService", 1, fields::none, 0)              \
    X(Title, fields::Str, "title", 2, fields::none, 0)                            \
    X(Description, fields::Str, "description", 3, fields::none, 0)                \
    X(Activities, fields::Str, "activities", 4, fields::none, 0)                  \
    X(ShareLevel, fields::Int, "shareLevel", 5, fields::none, 0)

#define KX_COLLECTION_CREATED_FIELDS(X)                                 \
    X(CollectionURL, fields::Str, "collectionURL", 1, fields::none, 0) \
    X(ErrorState, fields::Int, "errorState", 2, fields::none, 0)

// "immediate" is set (true) only for a resume that takes effect at once.
#define KX_CONTROL_UPLOADS_FIELDS(X)                        \
    X(Control, fields::Int, "control", 1, fields::none, 0) \
    X(Immediate, fields::Bool, "immediate", 2, fields::none, 0)

#define KX_UPLOAD_STATUS_FIELDS(X)                                                           \
    X(ShareItemList, fields::List<ShareItemStatus>, "shareItemList", 8, fields::none, 0)    \
    X(Progress, fields::Rec<KXMsgProgress>, "progress", 9, fields::none, 0)                 \
    X(TranscodeProgress, fields::Rec<KXMsgProgress>, "transcodeProgress", 10, fields::none, 0) \
    X(JobId, fields::Str, "jobId", 1, fields::none, 0)                                      \
    X(ShareService, fields::Int, "ShareService", 2, fields::none, 0)                        \
    X(UploadStatus, fields::Int, "uploadStatus", 3, fields::none, 0)                        \
    X(ErrorState, fields::Int, "errorState", 4, fields::none, 0)                            \
    X(IsACollection, fields::Bool, "isACollection", 5, fields::none, 0)                     \
    X(CollectionURL, fields::Str, "collectionURL", 6, fields::none, 0)                      \
    X(JobPriority, fields::Int, "priority", 7, fields::none, 0)

#define KX_JOB_ID_FIELDS(X) X(JobId, fields::Str, "jobId", 1, fields::none, 0)
#define KX_FAIL_UPLOADS_FIELDS(X) X(FailReason, fields::Str, "FailReason", 1, fields::none, 0)
#define KX_SHARE_SERVICE_STATE_FIELDS(X)                              \
    X(ShareService, fields::Int, "ShareService", 1, fields::none, 0) \
    X(ShareState, fields::Int, "shareState", 2, fields::none, 0)
#define KX_SHARE_PAUSE_STATE_FIELDS(X)                                \
    X(UploadCount, fields::Int, "uploadCount", 1, fields::none, 0)  \
    X(InternetUnavailable, fields::Bool, "internetUnavailable", 2, fields::none, 0)

class KXMessageShareCredentials : public fields::TableMessage<KXMessageShareCredentials> {
public:
    KX_MSG_TYPE("ShareService::KXMessageShareCredentials", "kavex/share/command/setCredentials")
    KX_FIELDS(KXMessageShareCredentials, KX_SHARE_CREDENTIALS_FIELDS)
};

class KXMsgShareFile : public fields::TableMessage<KXMsgShareFile> {
public:
    KX_MSG_TYPE("ShareService::KXMsgShareFile", "kavex/share/command/shareFile")
    KX_FIELDS(KXMsgShareFile, KX_SHARE_FILE_FIELDS)
    KX_BODY_PRIORITY(JobPriority)
    ShareService::MediaInfo& mediaInfo() { return m_MediaInfo; }
};

class KXMsgShareCollection : public fields::TableMessage<KXMsgShareCollection> {
public:
    KX_MSG_TYPE("ShareService::KXMessageShareCollection", "kavex/share/command/shareCollection")
    KX_FIELDS(KXMsgShareCollection, KX_SHARE_COLLECTION_FIELDS)
    void addMediaInfo(const ShareService::MediaInfo& m) { m_Collection.append(m); }
};

class KXMsgCreateCollection : public KXMsgShareCollection {
public:
    KX_MSG_TYPE("ShareService::KXMessageCreateCollection", "kavex/share/command/createCollection")
};

class KXMsgCollectionCreated : public fields::TableMessage<KXMsgCollectionCreated> {
public:
    KX_MSG_TYPE("ShareService::KXMessageCollectionCreated", "kavex/share/status/collectionCreated")
    KX_FIELDS(KXMsgCollectionCreated, KX_COLLECTION_CREATED_FIELDS)
};

class KXMsgControlUploads : public fields::TableMessage<KXMsgControlUploads> {
public:
    KX_MSG_TYPE("ShareService::KXMsgControlUploads", "kavex/share/command/control")
    KX_FIELDS(KXMsgControlUploads, KX_CONTROL_UPLOADS_FIELDS)
};

class KXMsgUploadStatus : public fields::TableMessage<KXMsgUploadStatus> {
public:
    KX_MSG_TYPE("ShareService::KXMsgUploadStatus", "kavex/share/status/uploadStatus")
    KX_FIELDS(KXMsgUploadStatus, KX_UPLOAD_STATUS_FIELDS)
    KX_BODY_PRIORITY(JobPriority)
    void addShareItem(const ShareItemStatus& s) { m_ShareItemList.append(s); }
};

class KXMsgCancelJob : public fields::TableMessage<KXMsgCancelJob> {
public:
    KX_MSG_TYPE("ShareService::KXMsgCancelJob", "kavex/share/command/cancel")
    KX_FIELDS(KXMsgCancelJob, KX_JOB_ID_FIELDS)
};

class KXMsgRetryJob : public fields::TableMessage<KXMsgRetryJob> {
public:
    KX_MSG_TYPE("ShareService::KXMsgRetryJob", "kavex/share/command/retry")
    KX_FIELDS(KXMsgRetryJob, KX_JOB_ID_FIELDS)
};

class KXMsgFailKavexUploads : public fields::TableMessage<KXMsgFailKavexUploads> {
public:
    KX_MSG_TYPE("ShareService::KXMsgFailKavexUploads", "kavex/share/command/control")
    KX_FIELDS(KXMsgFailKavexUploads, KX_FAIL_UPLOADS_FIELDS)
};

class KXMessageShareServiceState : public fields::TableMessage<KXMessageShareServiceState> {
public:
    KX_MSG_TYPE("ShareService::KXMessageShareServiceState", "kavex/share/status/shareServiceState")
    KX_FIELDS(KXMessageShareServiceState, KX_SHARE_SERVICE_STATE_FIELDS)
};

class KXMsgShareServicePauseState : public fields::TableMessage<KXMsgShareServicePauseState> {
public:
    KX_MSG_TYPE("ShareService::KXMsgShareServicePauseState", "kavex/share/status/shareServicePauseState")
    KX_FIELDS(KXMsgShareServicePauseState, KX_SHARE_PAUSE_STATE_FIELDS)
};

class TeardownMsg : public KXMsgBase {
public:
    KX_MSG_TYPE("ShareService::TeardownMsg", "kavex/share/command/teardown")
};

class TeardownResponseMsg : public KXMsgReplyBase {
public:
    KX_REPLY_TYPE("ShareService::TeardownResponseMsg")
};

// The request to write the share queue to the log is the bare topic
// "kavex/share/command/logItems": the service acts on the topic alone and
// reads no body, so no class carries this type name.
constexpr const char* kLogItemsMsgGUID = "ShareService::LogItemsMsg";

}  // namespace ShareService
}  // namespace KXMessageBus

// In-process records of a share request, shared by the pages' share proxy and
// the share service.

// One medium to share; the file names are the library's stored paths, the
// first being the medium's main file. A plain value: copies are independent.
struct ShareMediaRecord {
    ShareMediaRecord(std::vector<std::string> files = {}, int type = 0, std::string zemiText = {},
                     std::string parent = {}, std::vector<std::string> preTranscoded = {})
        : fileNames(std::move(files)), preTranscodedFileNames(std::move(preTranscoded)), mediaType(type),
          zemi(std::move(zemiText)), parentZemi(std::move(parent)) {}

    std::vector<std::string> fileNames;
    std::vector<std::string> preTranscodedFileNames;
    int mediaType = 0;     // 0 photo, 1 video, 2 burst, 3 time lapse
    int mediaSubtype = 0;  // the same, and 7 clip, 8 edit, 9 export
    std::string zemi;
    std::string parentZemi;
    std::string rotation = "none";
    bool hasTelemetry = false;
    std::string telemetryJSON;
};

// Destination codes of the share messages.
enum ShareDestination : int { kShareKavex = 0, kShareYouTube = 1, kShareFacebook = 2 };

// The "shareLevel" of a page's access level ("accessLevel": "public", "unlisted",
// "friends-only" or "private"); another text keeps the level given. Every reader of a
// page's share request uses this one table: a level read by one reader and not by
// another would share a restricted medium publicly. "friendsOnly" is the clip-and-share
// request's spelling of "friends-only".
inline int shareLevelOf(const std::string& accessLevel, int previous) {
    if (accessLevel == "public") return 0;
    if (accessLevel == "friends-only" || accessLevel == "friendsOnly" || accessLevel == "unlisted") return 1;
    if (accessLevel == "private") return 2;
    return previous;
}

// A callable that the share service reports through; clone() copies it with
// its type, so a holder of one kind never turns into another.
class UploadCallHolder {
public:
    virtual ~UploadCallHolder() = default;
    virtual UploadCallHolder* clone() const = 0;
};

// A call object of one argument list: it runs the function it was made with,
// or a derived call object overrides invoke (and clone, so that a copy keeps
// its type and every field of its own). The arguments travel with each call
// (invoke(args...)), not as fields of the object: held callbacks are shared
// and called outside their owner's lock (held_callbacks.h), and each copy of
// a progress callback keeps its own throttle state across calls. Arguments
// stored on the object would race between threads, or a per-call clone would
// reset the throttle every time.
template <typename... Args>
class GlobalCallerCallType : public UploadCallHolder {
public:
    explicit GlobalCallerCallType(std::function<void(Args...)> fn = {}) : m_fn(std::move(fn)) {}
    virtual void invoke(Args... args) const {
        if (m_fn)
            m_fn(args...);
    }
    GlobalCallerCallType* clone() const override { return new GlobalCallerCallType(*this); }
    void operator()(Args... args) const { invoke(args...); }

private:
    std::function<void(Args...)> m_fn;
};

// (destination, state)
class GlobalCallerCallType_uint32_uint32 : public GlobalCallerCallType<uint32_t, uint32_t> {
public:
    using GlobalCallerCallType::GlobalCallerCallType;
    GlobalCallerCallType_uint32_uint32* clone() const override { return new GlobalCallerCallType_uint32_uint32(*this); }
};
// (status or state, error, job id)
class GlobalCallerCallType_uint32_uint32_string
    : public GlobalCallerCallType<uint32_t, uint32_t, const std::string&> {
public:
    using GlobalCallerCallType::GlobalCallerCallType;
    GlobalCallerCallType_uint32_uint32_string* clone() const override {
        return new GlobalCallerCallType_uint32_uint32_string(*this);
    }
};
// (bytes done, bytes total, job id)
class GlobalCallerCallType_double_double_string : public GlobalCallerCallType<double, double, const std::string&> {
public:
    using GlobalCallerCallType::GlobalCallerCallType;
    GlobalCallerCallType_double_double_string* clone() const override {
        return new GlobalCallerCallType_double_double_string(*this);
    }
};
// (transcode progress, job id)
class GlobalCallerCallType_double_string : public GlobalCallerCallType<double, const std::string&> {
public:
    using GlobalCallerCallType::GlobalCallerCallType;
    GlobalCallerCallType_double_string* clone() const override {
        return new GlobalCallerCallType_double_string(*this);
    }
};

// The three optional callbacks passed with every share request. Holders set
// directly are borrowed; the copies cloneFrom() makes are owned and freed with
// the record, not by the upload item that holds it: the record is copied by
// value (requests, items, queues), and a copy that shared raw clones with its
// source would leak them or free them twice.
struct UploadCallbacks {
    UploadCallbacks() = default;
    UploadCallbacks(const UploadCallbacks& other) { cloneFrom(other); }
    UploadCallbacks& operator=(const UploadCallbacks& other) {
        if (this != &other)
            cloneFrom(other);
        return *this;
    }
    virtual ~UploadCallbacks() = default;

    // Takes a typed copy of every holder present in other; the rest stay.
    virtual void cloneFrom(const UploadCallbacks& other);

    GlobalCallerCallType_uint32_uint32_string* status = nullptr;
    GlobalCallerCallType_double_double_string* progress = nullptr;
    GlobalCallerCallType_double_string* transcodeProgress = nullptr;

private:
    std::unique_ptr<UploadCallHolder> m_owned[3];
};
