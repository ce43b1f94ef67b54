#pragma once
// Messages of the media-folder service: its watch folders, folder indexing
// and the indexing status.
#include <string>
#include <vector>

#include "sdk-core/messages/field_table.h"
#include "sdk-core/platform/file_uri.h"

namespace KXMessageBus {

#define KX_FILE_URI_FIELDS(X) X(FileURIText, fields::Str, "FileURI", 1, fields::none, fields::kRequired)

// One file or folder reference; on the wire an object with the key "FileURI".
class KXSerializableFileURIData
    : public fields::TableRecord<KXSerializableFileURIData, fields::IsSetRule::AllRequired> {
public:
    // The key is the owner's ("folder", "folderURI", "watchURI").
    explicit KXSerializableFileURIData(const std::string& key) : TableRecord(key) {}
    KX_RECORD_FIELDS(KXSerializableFileURIData, KX_FILE_URI_FIELDS)

    // Stores the object's full path: its absolute path, which joins a bare name
    // to the program's folder. An empty pointer changes nothing.
    void setFileURI(const KavexFileURI& uri) {
        if (uri) setFileURIText(uri->getAbsolutePath());
    }
    KavexFileURI getFileURI() const { return makeFileURI(getFileURIText()); }
};

#define KX_WATCH_INFO_FIELDS(X)                                                           \
    X(WatchPath, fields::Str, "WatchPath", 2, fields::none, fields::kRequired)           \
    X(WatchReference, fields::Int, "WatchReference", 1, fields::none, fields::kRequired) \
    X(WatchConnected, fields::Bool, "WatchConnected", 3, fields::none, 0)

// One watch folder; written only when path and reference are set.
class KXSerializableWatchInfoData
    : public fields::TableRecord<KXSerializableWatchInfoData, fields::IsSetRule::AllRequired> {
public:
    explicit KXSerializableWatchInfoData(const std::string& key = "WatchInfo") : TableRecord(key) {}
    KX_RECORD_FIELDS(KXSerializableWatchInfoData, KX_WATCH_INFO_FIELDS)
};
KX_RECORD_ARRAY_CLASS(KXSerializableWatchInfoDataArray, KXSerializableWatchInfoData, false);

namespace MediaFolderService {

#define KX_WATCH_LIST_FIELDS(X) \
    X(FolderList, fields::List<KXSerializableWatchInfoData>, "folders", 1, fields::none, 0)
#define KX_ADD_WATCH_FIELDS(X) \
    X(WatchURIData, fields::Rec<KXSerializableFileURIData>, "watchURI", 1, fields::none, 0)
#define KX_DELETE_WATCH_FIELDS(X) X(WatchReference, fields::Int, "watchReference", 1, fields::none, 0)
#define KX_INDEX_FOLDER_FIELDS(X)                                                  \
    X(FolderData, fields::Rec<KXSerializableFileURIData>, "folder", 1, fields::none, 0) \
    X(PreventZeroAlert, fields::Bool, "preventZeroAlert", 2, false, 0)
#define KX_INDEX_PROGRESS_FIELDS(X) \
    X(IndexFolderProgress, fields::Int, "indexFolderProgress", 1, fields::none, 0)
#define KX_INDEX_FINISH_FIELDS(X)                                                        \
    X(FolderCount, fields::Int, "folderCount", 1, fields::none, 0)                      \
    X(FolderURIData, fields::Rec<KXSerializableFileURIData>, "folderURI", 2, fields::none, 0) \
    X(PreventZeroAlert, fields::Bool, "preventZeroAlert", 3, false, 0)

// One entry handed to KXWatchFolderListResponseMsg::setFolders.
struct WatchFolderEntry {
    std::string path;
    int reference = 0;
    bool connected = false;
};

class KXWatchFolderListMsg : public fields::TableMessage<KXWatchFolderListMsg> {
public:
    KX_MSG_TYPE("MediaFolderService::KXWatchFolderListMsg", "kavex/mediafolder/command/getWatchList")
    KX_FIELDS(KXWatchFolderListMsg, KX_WATCH_LIST_FIELDS)
};

class KXWatchFolderListResponseMsg : public fields::TableMessage<KXWatchFolderListResponseMsg> {
public:
    KX_MSG_TYPE("MediaFolderService::KXWatchFolderListResponseMsg", "kavex/mediafolder/status/folderList")
    KX_FIELDS(KXWatchFolderListResponseMsg, KX_WATCH_LIST_FIELDS)
    // Replaces the list; an empty list leaves "folders" unset (not written).
    void setFolders(const std::vector<WatchFolderEntry>& entries);
};

class KXAddWatchFolderMsg : public fields::TableMessage<KXAddWatchFolderMsg> {
public:
    KX_MSG_TYPE("MediaFolderService::KXAddWatchFolderMsg", "kavex/mediafolder/command/addWatch")
    KX_FIELDS(KXAddWatchFolderMsg, KX_ADD_WATCH_FIELDS)
    KavexFileURI getFolder() const { return fieldWatchURIData().getFileURI(); }
    void setFolder(const KavexFileURI& uri) { fieldWatchURIData().setFileURI(uri); }
};

class KXDeleteWatchFolderMsg : public fields::TableMessage<KXDeleteWatchFolderMsg> {
public:
    KX_MSG_TYPE("MediaFolderService::KXRemoveWatchFolderMsg", "kavex/mediafolder/command/deleteWatch")
    KX_FIELDS(KXDeleteWatchFolderMsg, KX_DELETE_WATCH_FIELDS)
};

class KXIndexFolderMsg : public fields::TableMessage<KXIndexFolderMsg> {
public:
    KX_MSG_TYPE("MediaFolderService::KXIndexFolderMsg", "kavex/mediafolder/command/indexFolder")
    KX_FIELDS(KXIndexFolderMsg, KX_INDEX_FOLDER_FIELDS)
    KavexFileURI getFolder() const { return fieldFolderData().getFileURI(); }
    void setFolder(const KavexFileURI& uri) { fieldFolderData().setFileURI(uri); }
};

class KXIndexFolderStartMsg : public KXIndexFolderMsg {
public:
    KX_MSG_TYPE("MediaFolderService::KXIndexFolderStartMsg", "kavex/mediafolder/status/indexStart")
};

class KXIndexFolderProgressMsg : public fields::TableMessage<KXIndexFolderProgressMsg> {
public:
    KX_MSG_TYPE("MediaFolderService::KXIndexFolderProgressMsg", "kavex/mediafolder/status/indexProgress")
    KX_FIELDS(KXIndexFolderProgressMsg, KX_INDEX_PROGRESS_FIELDS)
};

class KXIndexFolderFinishMsg : public fields::TableMessage<KXIndexFolderFinishMsg> {
public:
    KX_MSG_TYPE("MediaFolderService::KXIndexFolderDoneMsg", "kavex/mediafolder/status/indexFinished")
    KX_FIELDS(KXIndexFolderFinishMsg, KX_INDEX_FINISH_FIELDS)
    void setFolderURI(const KavexFileURI& uri) { fieldFolderURIData().setFileURI(uri); }
    KavexFileURI getFolderURI() const { return fieldFolderURIData().getFileURI(); }
};

}  // namespace MediaFolderService
}  // namespace KXMessageBus
