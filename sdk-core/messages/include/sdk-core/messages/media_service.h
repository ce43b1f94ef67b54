#pragma once
// Messages of the media library service: questions and answers, add, update,
// delete and tag requests, collections, cloud media and library folders.
// Three topics carry most of them; a receiver tells classes on one topic
// apart by "msgGUID" alone.
#include <string>

#include "sdk-core/messages/field_table.h"
#include "sdk-core/messages/media_records.h"

namespace KXMessageBus {

#define KX_COLLECTION_FIELDS(X)                                      \
    X(Name, fields::Str, "Name", 1, fields::none, fields::kRequired) \
    X(LocalID, fields::Int, "LocalID", 2, fields::none, fields::kRequired)

// One user collection; written only when both values are set.
class KXSerializableCollection
    : public fields::TableRecord<KXSerializableCollection, fields::IsSetRule::AllRequired> {
public:
    explicit KXSerializableCollection(const std::string& key = "Collection") : TableRecord(key) {}
    KX_RECORD_FIELDS(KXSerializableCollection, KX_COLLECTION_FIELDS)
};

KX_RECORD_ARRAY_CLASS(KXSerializableCollectionArray, KXSerializableCollection, false);

namespace MediaService {

// The answer to an add that the library could not store because its disk is
// full (SQLite's full code): the file is not in the library, and an import stops.
constexpr int kAddDiskFullCode = 13;
constexpr const char* kAddDiskFullText = "The library disk is full";

// The longest list answer: a list query without a "limit", or with a larger one, gets this many
// records and the number of those after them ("more"); its asker pages on with "offset".
constexpr int kListPageRecords = 500;

// ---- answers and notices, "kavex/media/command/mediainfo"

#define KX_MEDIA_INFO_FIELDS(X)                                         \
    X(Media, fields::List<KXSerializableMedia>, "Media", 2, fields::none, 0) \
    X(Requestid, fields::IdText, "requestid", 1, fields::none, 0)          \
    X(KavexUserID, fields::Str, "KavexUserID", 3, fields::none, 0)      \
    X(ReturnCode, fields::Rec<KXMsgReturnCode>, "ReturnCode", 4, fields::none, 0) \
    X(More, fields::Int, "more", 5, fields::none, 0)

// A list answer holds at most a page of the list: "more" (written when there are any) is the
// number of records after it, which the asker gets by asking again with a later "offset".
class KXMsgMediaInfo : public fields::TableMessage<KXMsgMediaInfo> {
public:
    KX_MSG_TYPE("MediaService::MediaInfo", "kavex/media/command/mediainfo")
    KX_FIELDS(KXMsgMediaInfo, KX_MEDIA_INFO_FIELDS)
    void addMedia(const KXSerializableMedia& m) { m_Media.append(m); }
};
class KXMsgMediaSet : public KXMsgMediaInfo {
public:
    KX_MSG_TYPE("MediaService::MediaSet", "kavex/media/command/mediainfo")
};
class KXMsgRecentlyAddedInfo : public KXMsgMediaInfo {
public:
    KX_MSG_TYPE("MediaService::RecentlyAddedInfo", "kavex/media/command/mediainfo")
};
class KXMsgExportedMediaInfo : public KXMsgMediaInfo {
public:
    KX_MSG_TYPE("MediaService::ExportedMediaInfo", "kavex/media/command/mediainfo")
};

#define KX_MEDIA_ADDED_FIELDS(X)                                        \
    X(Media, fields::Rec<KXSerializableMedia>, "Media", 1, fields::none, 0) \
    X(ReturnCode, fields::Rec<KXMsgReturnCode>, "ReturnCode", 2, fields::none, 0)

class KXMsgMediaAdded : public fields::TableMessage<KXMsgMediaAdded> {
public:
    KX_MSG_TYPE("MediaService::MediaAdded", "kavex/media/command/mediainfo")
    KX_FIELDS(KXMsgMediaAdded, KX_MEDIA_ADDED_FIELDS)
};

#define KX_MEDIA_DELETED_FIELDS(X) X(ForceWebDelete, fields::Bool, "forceWebDelete", 1, fields::none, 0)

class KXMsgMediaDeleted : public fields::TableMessage<KXMsgMediaDeleted, KXMsgMediaAdded> {
public:
    KX_MSG_TYPE("MediaService::MediaDeleted", "kavex/media/command/mediainfo")
    KX_FIELDS(KXMsgMediaDeleted, KX_MEDIA_DELETED_FIELDS)
};
class KXMsgMediaRemoved : public KXMsgMediaAdded {
public:
    KX_MSG_TYPE("MediaService::MediaRemoved", "kavex/media/command/mediainfo")
};

#define KX_MEDIA_UPDATED_FIELDS(X)                                      \
    X(Media, fields::List<KXSerializableMedia>, "Media", 1, fields::none, 0) \
    X(UpdateReason, fields::Str, "UpdateReason", 2, fields::none, 0)    \
    X(ReturnCode, fields::Rec<KXMsgReturnCode>, "ReturnCode", 3, fields::none, 0)

class KXMsgMediaUpdated : public fields::TableMessage<KXMsgMediaUpdated> {
public:
    KX_MSG_TYPE("MediaService::MediaUpdated", "kavex/media/command/mediainfo")
    KX_FIELDS(KXMsgMediaUpdated, KX_MEDIA_UPDATED_FIELDS)
    void addMedia(const KXSerializableMedia& m) { m_Media.append(m); }
};

// ---- questions and requests, "kavex/media/command/mediareq"

#define KX_MEDIA_FILTER_FIELDS(X)                                             \
    X(Type, fields::Str, "type", 1, fields::none, 0)                          \
    X(Subtype, fields::Str, "subtype", 2, fields::none, 0)                    \
    X(StartCreationDate, fields::Str, "startCreationDate", 3, fields::none, 0) \
    X(EndCreationDate, fields::Str, "endCreationDate", 4, fields::none, 0)    \
    X(StartImportDate, fields::Str, "startImportDate", 5, fields::none, 0)    \
    X(EndImportDate, fields::Str, "endImportDate", 6, fields::none, 0)        \
    X(Lumitags, fields::Bool, "lumitags", 7, fields::none, 0)                 \
    X(CollectionID, fields::Int, "collectionID", 8, fields::none, 0)          \
    X(SizeLow, fields::Str, "sizeLow", 9, fields::none, 0)                    \
    X(SizeHigh, fields::Str, "sizeHigh", 10, fields::none, 0)                 \
    X(CameraModel, fields::Str, "cameraModel", 11, fields::none, 0)           \
    X(ParentZemi, fields::Str, "parentZemi", 12, fields::none, 0)             \
    X(FilterID, fields::IdText, "filterID", 14, fields::none, 0)                 \
    X(DrivePath, fields::Str, "drivePath", 13, fields::none, 0)               \
    X(RecentlyAdded, fields::Bool, "recentlyAdded", 15, fields::none, 0)      \
    X(IgnoreParent, fields::Bool, "ignoreParent", 16, fields::none, 0)        \
    X(Batchid, fields::Str, "batchid", 17, fields::none, 0)                  \
    X(Offset, fields::Int, "offset", 18, fields::none, 0)                    \
    X(Limit, fields::Int, "limit", 19, fields::none, 0)

// The filter of a media query; always written, as {} when nothing is set. "offset" and "limit"
// ask for a page of the list and are written only when set. They serve the paged list answers
// that issue 146 asked for (list answers bounded at any library size): the pages ask for a page
// of what they show, and the service caps a list asked without a "limit" (0 or none) or with a
// larger one at kListPageRecords, saying in the answer's "more" how many follow.
class KXMsgMediaFilter : public fields::TableRecord<KXMsgMediaFilter, fields::IsSetRule::Always> {
public:
    explicit KXMsgMediaFilter(const std::string& key = "MediaFilter") : TableRecord(key) {}
    KX_RECORD_FIELDS(KXMsgMediaFilter, KX_MEDIA_FILTER_FIELDS)
    uint64_t getSizeLowNumber() const { return fields::parseU64(getSizeLow()); }
    uint64_t getSizeHighNumber() const { return fields::parseU64(getSizeHigh()); }
    void setSizeLowNumber(uint64_t v) { setSizeLow(std::to_string(v)); }
    void setSizeHighNumber(uint64_t v) { setSizeHigh(std::to_string(v)); }
};

#define KX_MEDIA_REQUEST_FIELDS(X)                              \
    X(Requestid, fields::IdText, "requestid", 1, fields::none, 0) \
    X(MediaFilter, fields::Rec<KXMsgMediaFilter>, "MediaFilter", 2, fields::none, 0)

class KXMsgMediaRequest : public fields::TableMessage<KXMsgMediaRequest> {
public:
    KX_MSG_TYPE("MediaService::MediaRequest", "kavex/media/command/mediareq")
    KX_FIELDS(KXMsgMediaRequest, KX_MEDIA_REQUEST_FIELDS)
    KXMsgMediaFilter& filter() { return m_MediaFilter; }
};
class KXMsgRecentMediaRequest : public KXMsgMediaRequest {
public:
    KX_MSG_TYPE("MediaService::RecentMediaRequest", "kavex/media/command/mediareq")
};
class KXMsgExportMediaRequest : public KXMsgMediaRequest {
public:
    KX_MSG_TYPE("MediaService::ExportMediaRequest", "kavex/media/command/mediareq")
};

#define KX_MEDIA_SET_REQUEST_FIELDS(X)                          \
    X(Requestid, fields::IdText, "requestid", 1, fields::none, 0) \
    X(MediaList, fields::StrList, "mediaList", 2, fields::none, 0)

class KXMsgMediaSetRequest : public fields::TableMessage<KXMsgMediaSetRequest> {
public:
    KX_MSG_TYPE("MediaService::MediaSetRequest", "kavex/media/command/mediareq")
    KX_FIELDS(KXMsgMediaSetRequest, KX_MEDIA_SET_REQUEST_FIELDS)
    void addMedia(const std::string& zemi) { m_MediaList.addValue(zemi); }
};

#define KX_MEDIA_DELETE_REQUEST_FIELDS(X)                                 \
    X(ForceWebDelete, fields::Bool, "forceWebDelete", 3, fields::none, 0) \
    X(FilePath, fields::Str, "filePath", 1, fields::none, 0)              \
    X(Zemi, fields::Str, "zemi", 2, fields::none, 0)

class KXMsgMediaDeleteRequest : public fields::TableMessage<KXMsgMediaDeleteRequest> {
public:
    KX_MSG_TYPE("MediaService::DeleteMediaRequest", "kavex/media/command/mediareq")
    KX_FIELDS(KXMsgMediaDeleteRequest, KX_MEDIA_DELETE_REQUEST_FIELDS)
};
class KXMsgMediaRemoveRequest : public KXMsgMediaDeleteRequest {
public:
    KX_MSG_TYPE("MediaService::RemoveMediaRequest", "kavex/media/command/mediareq")
};

#define KX_CHANGE_DATETIME_FIELDS(X) \
    X(MediaDateTime, fields::Rec<KXSerializableMediaDateTime>, "MediaDateTime", 1, fields::none, 0)

class KXMsgChangeMediaDateTime : public fields::TableMessage<KXMsgChangeMediaDateTime> {
public:
    KX_MSG_TYPE("MediaService::ChangeMediaDateTime", "kavex/media/command/mediareq")
    KX_FIELDS(KXMsgChangeMediaDateTime, KX_CHANGE_DATETIME_FIELDS)
    KXSerializableMediaDateTime& dateTime() { return m_MediaDateTime; }
};

// ---- add and update requests, "kavex/media/command/mediaadd"

// The request's own "priority" shares its key with the header's: setPriority
// stores it here, so exactly one "priority" member travels and the
// receiving client's urgency test sees it.
#define KX_ADD_MEDIA_FIELDS(X)                                                 \
    X(Path, fields::Str, "path", 1, fields::none, 0)                          \
    X(Folder, fields::Str, "folder", 2, fields::none, 0)                      \
    X(RequestPriority, fields::Int, "priority", 6, 100, 0)                    \
    X(Type, fields::Str, "type", 3, fields::none, 0)                          \
    X(Subtype, fields::Str, "subtype", 4, fields::none, 0)                    \
    X(Parentzemi, fields::Str, "parentzemi", 7, fields::none, 0)              \
    X(Siblingpath, fields::Str, "siblingpath", 8, fields::none, 0)            \
    X(Siblingzemi, fields::Str, "siblingzemi", 9, fields::none, 0)            \
    X(Count, fields::Int, "count", 5, fields::none, 0)                        \
    X(Activity, fields::Str, "activity", 10, fields::none, 0)                 \
    X(Title, fields::Str, "title", 11, fields::none, 0)                       \
    X(Location, fields::Str, "location", 12, fields::none, 0)                 \
    X(Equipment, fields::Str, "equipment", 13, fields::none, 0)               \
    X(Rotation, fields::Str, "rotation", 14, fields::none, 0)                 \
    X(Batchid, fields::Str, "batchid", 15, fields::none, 0)                   \
    X(Syncstatus, fields::Int, "syncstatus", 16, fields::none, 0)             \
    X(Msgtype, fields::Str, "msgtype", 17, "add", 0)                          \
    X(Zemi, fields::Str, "zemi", 18, fields::none, 0)                         \
    X(UpdatedAt, fields::Str, "updatedAt", 19, fields::none, 0)               \
    X(Telemetry, fields::Str, "telemetry", 20, fields::none, 0)               \
    X(Codec, fields::Str, "codec", 21, fields::none, 0)

class KXMsgAddMediaReq : public fields::TableMessage<KXMsgAddMediaReq> {
public:
    KX_MSG_TYPE("MediaService::KXMsgAddMediaReq", "kavex/media/command/mediaadd")
    KX_FIELDS(KXMsgAddMediaReq, KX_ADD_MEDIA_FIELDS)
    KX_BODY_PRIORITY(RequestPriority)
};

#define KX_UPDATE_MEDIA_FIELDS(X)                                          \
    X(RevisionNumber, fields::Int, "revisionNumber", 1, fields::none, 0)   \
    X(GenerateThumbs, fields::Bool, "generateThumbs", 2, fields::none, 0)  \
    X(SendUIUpdate, fields::Bool, "sendUIUpdate", 3, true, 0)

class KXMsgUpdateMediaReq : public fields::TableMessage<KXMsgUpdateMediaReq, KXMsgAddMediaReq> {
public:
    KXMsgUpdateMediaReq() { setMsgtype("update"); }
    KX_MSG_TYPE("MediaService::KXMsgUpdateMediaReq", "kavex/media/command/mediaadd")
    KX_FIELDS(KXMsgUpdateMediaReq, KX_UPDATE_MEDIA_FIELDS)
};

class KXMsgUpdateCloudMediaURLReq : public KXMsgUpdateMediaReq {
public:
    KXMsgUpdateCloudMediaURLReq() { setMsgtype("updateCloudURL"); }
    KX_MSG_TYPE("MediaService::KXMsgUpdateCloudMediaURLReq", "kavex/media/command/mediaadd")
};

#define KX_ADD_CLOUD_MEDIA_FIELDS(X)                                   \
    X(ThumbURL, fields::Str, "thumbURL", 1, fields::none, 0)          \
    X(Duration, fields::Str, "duration", 2, fields::none, 0)          \
    X(LumitagCount, fields::Int, "lumitagCount", 3, fields::none, 0)  \
    X(Height, fields::Int, "height", 4, fields::none, 0)              \
    X(Width, fields::Int, "width", 5, fields::none, 0)                \
    X(Size, fields::Int64, "size", 6, fields::none, 0)                \
    X(CreationDate, fields::Str, "creationDate", 7, fields::none, 0)  \
    X(UpdatedDate, fields::Str, "updatedDate", 8, fields::none, 0)    \
    X(CameraModel, fields::Str, "cameraModel", 9, fields::none, 0)    \
    X(KavexUserID, fields::Str, "kavexUserID", 10, fields::none, 0)

class KXMsgAddCloudMediaReq : public fields::TableMessage<KXMsgAddCloudMediaReq, KXMsgAddMediaReq> {
public:
    KXMsgAddCloudMediaReq() { setMsgtype("addCloud"); }
    KX_MSG_TYPE("MediaService::KXMsgAddCloudMediaReq", "kavex/media/command/mediaadd")
    KX_FIELDS(KXMsgAddCloudMediaReq, KX_ADD_CLOUD_MEDIA_FIELDS)
};

class KXMsgUpdateCloudMediaReq : public KXMsgUpdateMediaReq {
public:
    KXMsgUpdateCloudMediaReq() { setMsgtype("updateCloud"); }
    KX_MSG_TYPE("MediaService::KXMsgUpdateCloudMediaReq", "kavex/media/command/mediaadd")
};

class KXMsgSwapPhotoThumbReq : public KXMsgAddMediaReq {
public:
    KXMsgSwapPhotoThumbReq() { setMsgtype("swapPhotoThumb"); }
    KX_MSG_TYPE("MediaService::KXMsgSwapPhotoThumbReq", "kavex/media/command/mediaadd")
};

#define KX_LUMITAG_FIELDS(X)                              \
    X(Zemi, fields::Str, "zemi", 1, fields::none, 0)     \
    X(Tag, fields::Int, "tag", 2, fields::none, 0)       \
    X(UpdateDate, fields::Bool, "updateDate", 3, true, 0)

class KXMsgAddLumitagReq : public fields::TableMessage<KXMsgAddLumitagReq> {
public:
    KX_MSG_TYPE("MediaService::KXMsgAddLumitagReq", "kavex/media/command/mediaadd")
    KX_FIELDS(KXMsgAddLumitagReq, KX_LUMITAG_FIELDS)
};
class KXMsgDeleteLumitagReq : public KXMsgAddLumitagReq {
public:
    KX_MSG_TYPE("MediaService::KXMsgDeleteLumitagReq", "kavex/media/command/mediaadd")
};

// ---- collections

#define KX_NAME_FIELDS(X) X(Name, fields::Str, "name", 1, fields::none, 0)
#define KX_NAME_LOCALID_FIELDS(X)                    \
    X(Name, fields::Str, "name", 1, fields::none, 0) \
    X(LocalID, fields::Int, "localID", 2, fields::none, 0)
#define KX_LOCALID_FIELDS(X) X(LocalID, fields::Int, "localID", 1, fields::none, 0)
#define KX_ADD_TO_COLLECTION_FIELDS(X)                        \
    X(LocalID, fields::Int, "localID", 1, fields::none, 0)   \
    X(MediaID, fields::Int, "mediaID", 2, fields::none, 0)
#define KX_COLLECTION_LIST_FIELDS(X) \
    X(Collections, fields::List<KXSerializableCollection>, "collections", 1, fields::none, 0)
#define KX_COLLECTION_MEDIA_FIELDS(X) X(Media, fields::List<KXSerializableMedia>, "media", 1, fields::none, 0)

class KXMsgAddCollectionReq : public fields::TableMessage<KXMsgAddCollectionReq> {
public:
    KX_MSG_TYPE("MediaService::KXMsgAddCollectionReq", "kavex/media/command/mediaadd")
    KX_FIELDS(KXMsgAddCollectionReq, KX_NAME_FIELDS)
};
class KXMsgCollectionInfo : public fields::TableMessage<KXMsgCollectionInfo> {
public:
    KX_MSG_TYPE("MediaService::KXMsgCollectionInfo", "kavex/media/command/mediareq")
    KX_FIELDS(KXMsgCollectionInfo, KX_NAME_LOCALID_FIELDS)
};
class KXMsgCollectionUpdateReq : public fields::TableMessage<KXMsgCollectionUpdateReq> {
public:
    KX_MSG_TYPE("MediaService::KXMsgCollectionUpdateReq", "kavex/media/command/mediareq")
    KX_FIELDS(KXMsgCollectionUpdateReq, KX_NAME_LOCALID_FIELDS)
};
class KXMsgAddMediaToCollectionReq : public fields::TableMessage<KXMsgAddMediaToCollectionReq> {
public:
    KX_MSG_TYPE("MediaService::KXMsgAddMediaToCollectionReq", "kavex/media/command/mediaadd")
    KX_FIELDS(KXMsgAddMediaToCollectionReq, KX_ADD_TO_COLLECTION_FIELDS)
};
class KXMsgDelCollectionReq : public fields::TableMessage<KXMsgDelCollectionReq> {
public:
    KX_MSG_TYPE("MediaService::KXMsgDelCollectionReq", "kavex/media/command/mediareq")
    KX_FIELDS(KXMsgDelCollectionReq, KX_LOCALID_FIELDS)
};
class KXMsgGetCollectionMediaReq : public fields::TableMessage<KXMsgGetCollectionMediaReq> {
public:
    KX_MSG_TYPE("MediaService::KXMsgGetCollectionMediaReq", "kavex/media/command/mediareq")
    KX_FIELDS(KXMsgGetCollectionMediaReq, KX_LOCALID_FIELDS)
};
class KXMsgCollectionReq : public KXMsgBase {
public:
    KX_MSG_TYPE("MediaService::KXMsgCollectionReq", "kavex/media/command/mediareq")
};
class KXMsgCollectionListInfo : public fields::TableMessage<KXMsgCollectionListInfo> {
public:
    KX_MSG_TYPE("MediaService::KXMsgCollectionListInfo", "kavex/media/command/ready")
    KX_FIELDS(KXMsgCollectionListInfo, KX_COLLECTION_LIST_FIELDS)
    void addCollection(const KXSerializableCollection& c) { m_Collections.append(c); }
};
class KXMsgCollectionMediaInfo : public fields::TableMessage<KXMsgCollectionMediaInfo> {
public:
    KX_MSG_TYPE("MediaService::KXMsgCollectionMediaInfo", "kavex/media/command/mediainfo")
    KX_FIELDS(KXMsgCollectionMediaInfo, KX_COLLECTION_MEDIA_FIELDS)
    void addMedia(const KXSerializableMedia& m) { m_Media.append(m); }
};

#define KX_REPLACE_THUMB_FIELDS(X)                     \
    X(Zemi, fields::Str, "zemi", 1, fields::none, 0) \
    X(Path, fields::Str, "path", 2, fields::none, 0)

class KXMsgReplacePhotoThumbnail : public fields::TableMessage<KXMsgReplacePhotoThumbnail> {
public:
    KX_MSG_TYPE("MediaService::ChangePhotoThumbnail", "kavex/media/command/swapphotothumb")
    KX_VIRTUAL_FIELDS(KXMsgReplacePhotoThumbnail, KX_REPLACE_THUMB_FIELDS)
};

// ---- library folders (sent by the media-folder service)

#define KX_DRIVE_STATUS_FIELDS(X)                             \
    X(DrivePath, fields::Str, "drivePath", 1, fields::none, 0) \
    X(Available, fields::Bool, "available", 2, fields::none, 0)
#define KX_FOLDER_CONTENTS_FIELDS(X)                               \
    X(FolderPath, fields::Str, "folderPath", 1, fields::none, 0)  \
    X(ParentOnly, fields::Bool, "parentOnly", 2, fields::none, 0) \
    X(ParentZemi, fields::Str, "parentZemi", 3, fields::none, 0)
#define KX_FOLDER_PATH_FIELDS(X) X(FolderPath, fields::Str, "folderPath", 1, fields::none, 0)
#define KX_FOLDER_CONTENTS_RESP_FIELDS(X)                                   \
    X(Media, fields::List<KXSerializableMedia>, "Media", 1, fields::none, 0) \
    X(ReturnCode, fields::Rec<KXMsgReturnCode>, "ReturnCode", 2, fields::none, 0)
#define KX_MOVE_FOLDER_FIELDS(X)                                      \
    X(OldFolderPath, fields::Str, "oldFolderPath", 1, fields::none, 0) \
    X(NewFolderPath, fields::Str, "newFolderPath", 2, fields::none, 0)
#define KX_RETURN_CODE_FIELDS(X) X(ReturnCode, fields::Rec<KXMsgReturnCode>, "ReturnCode", 1, fields::none, 0)

class KXMsgSetMediaDriveStatus : public fields::TableMessage<KXMsgSetMediaDriveStatus> {
public:
    KX_MSG_TYPE("MediaService::SetDriveStatus", "kavex/media/command/mediadrive")
    KX_FIELDS(KXMsgSetMediaDriveStatus, KX_DRIVE_STATUS_FIELDS)
};
class KXMsgFolderContentsReq : public fields::TableMessage<KXMsgFolderContentsReq> {
public:
    KX_MSG_TYPE("MediaService::GetFolderContents", "kavex/media/command/mediareq")
    KX_FIELDS(KXMsgFolderContentsReq, KX_FOLDER_CONTENTS_FIELDS)
};
class KXMsgFolderContentsRemoveFromLibrary : public fields::TableMessage<KXMsgFolderContentsRemoveFromLibrary> {
public:
    KX_MSG_TYPE("MediaService::RemoveFolderContentsFromLibrary", "kavex/media/command/mediareq")
    KX_FIELDS(KXMsgFolderContentsRemoveFromLibrary, KX_FOLDER_PATH_FIELDS)
};
class KXMsgFolderContentsResponseInfo
    : public fields::TableMessage<KXMsgFolderContentsResponseInfo, KXMsgReplyBase> {
public:
    KX_REPLY_TYPE("MediaService::FolderContentsResp")
    KX_FIELDS(KXMsgFolderContentsResponseInfo, KX_FOLDER_CONTENTS_RESP_FIELDS)
    void addMedia(const KXSerializableMedia& m) { m_Media.append(m); }
};
class KXMsgMoveLibraryFolder : public fields::TableMessage<KXMsgMoveLibraryFolder> {
public:
    KX_MSG_TYPE("MediaService::MoveLibraryFolder", "kavex/media/command/mediamove")
    KX_FIELDS(KXMsgMoveLibraryFolder, KX_MOVE_FOLDER_FIELDS)
};
class KXMsgMoveFolderResponseInfo : public fields::TableMessage<KXMsgMoveFolderResponseInfo, KXMsgReplyBase> {
public:
    KX_REPLY_TYPE("MediaService::FolderMoved")
    KX_FIELDS(KXMsgMoveFolderResponseInfo, KX_RETURN_CODE_FIELDS)
};

}  // namespace MediaService
}  // namespace KXMessageBus
