#pragma once
// What the media service asks of its library database. Records cross this
// boundary as JSON texts with the bus keys ("Url", "Zemi", ...; a filter with
// "drivePath", "parentZemi", ...), so the database's own record types stay
// inside its implementation. Results are the database's codes: 0 success,
// -1 a failed or refused write, -3 not found, else the SQLite code.
// Implementations serialise their own access; callable from any thread.
// The database (and its file) belong to KXMediaService as its owned library;
// they live behind this boundary so that the service sees JSON records only
// and its tests can give it a store of their own.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app-desktop/mediaservice/media_operation.h"

class MediaStore {
public:
    virtual ~MediaStore() = default;

    virtual std::string getUserId() = 0;
    virtual void setUserId(const std::string& userId) = 0;

    virtual int addMedia(const std::string& mediaJson) = 0;
    // A list, or the page of it that the filter's "offset" and "limit" ask for; total, when given,
    // gets the number of rows of the whole list.
    virtual int getMediaList(const std::string& filterJson, std::vector<std::string>* media, int64_t* total) = 0;
    virtual int getRecentMedia(const std::string& filterJson, std::vector<std::string>* media, int64_t* total) = 0;
    virtual int getMediaByZemis(const std::vector<std::string>& zemis, std::vector<std::string>* media) = 0;
    virtual int getMediaByZemiOrFilename(const std::string& text, std::string* media) = 0;
    virtual int replaceFolderPath(const std::string& newFolder, const std::string& filterJson) = 0;
    virtual int addLumitag(const std::string& zemi, int32_t tag) = 0;
    virtual int deleteLumitag(const std::string& zemi, int32_t tag) = 0;

    virtual int createCollection(const std::string& name, int64_t* collectionId) = 0;
    virtual int renameCollection(int64_t collectionId, const std::string& name) = 0;
    virtual int addMediaToCollection(int64_t collectionId, int64_t mediaId) = 0;
    virtual int deleteMediaFromCollection(int64_t collectionId, int64_t mediaId) = 0;
    virtual int deleteCollection(int64_t collectionId) = 0;
    virtual int getCollections(std::vector<std::string>* collections) = 0;
    virtual int getCollectionMedia(int64_t collectionId, std::vector<std::string>* media) = 0;

    // Existing items: rewrite a stored record, point it at a new file (a
    // cloud-only item keeps no copy row), change its type, record a copy.
    virtual int updateMedia(const std::string& mediaJson) {
        (void)mediaJson;
        return -1;
    }
    virtual int setFilename(const std::string& mediaJson, const std::string& path, bool cloudItem) {
        (void)mediaJson, (void)path, (void)cloudItem;
        return -1;
    }
    virtual int updateMediaType(const std::string& mediaJson, const std::string& type, const std::string& subtype) {
        (void)mediaJson, (void)type, (void)subtype;
        return -1;
    }
    virtual int addCopyDerivative(const std::string& mediaJson, const std::string& path) {
        (void)mediaJson, (void)path;
        return -1;
    }
    // A derivative row of the given kind ("thumb", "transcode", "copy", ...).
    virtual int addDerivative(const std::string& mediaJson, const std::string& path, const std::string& kind) {
        (void)mediaJson, (void)path, (void)kind;
        return -1;
    }
    // Groups: the files of the videos that are in none (no parent, and not read
    // as group heads either); an item, with its own members, made a member of
    // the group parentZemi heads, its pictures gone as a member keeps none.
    virtual int getUngroupedVideoFiles(std::vector<std::string>* paths) {
        (void)paths;
        return -1;
    }
    virtual int joinGroup(const std::string& mediaJson, const std::string& parentZemi) {
        (void)mediaJson, (void)parentZemi;
        return -1;
    }
    // A user's cloud-only items.
    virtual int getUploadedMediaForUser(const std::string& userId, std::vector<std::string>* media) {
        (void)userId, (void)media;
        return -1;
    }
    // Rewrites several records all or none.
    virtual int updateMediaList(const std::vector<std::string>& mediaJson) {
        (void)mediaJson;
        return -1;
    }

    // Removal from the library only: Lumitag rows of a zemi; one media row with its dependants.
    virtual int deleteLumitagsForZemi(const std::string& zemi) {
        (void)zemi;
        return -1;
    }
    virtual int deleteMediaById(int64_t mediaId) {
        (void)mediaId;
        return -1;
    }

    // Deletions: the group's files recorded as pending (its rows stay until
    // each file has left); a file that left: its pending row and its media
    // rows removed together; the pending rows in id order (each path in the
    // file's own bytes); one row removed by id; the pending rows of a path.
    virtual int queueMediaGroupFiles(const std::string& zemi, bool webDelete) {
        (void)zemi, (void)webDelete;
        return -1;
    }
    virtual int finishPendingFile(int64_t id, const std::string& path) {
        (void)id, (void)path;
        return -1;
    }
    virtual int deletePendingFileOperations(const std::string& path) {
        (void)path;
        return -1;
    }
    virtual int getPendingFileOperations(std::vector<KavexDatabase::KXMediaOperation>* out) {
        (void)out;
        return -1;
    }
    virtual int deletePendingFileOperation(int64_t id) {
        (void)id;
        return -1;
    }
};

// The media library file at path, created and brought to the current schema
// when needed. A file that does not open still gives a store whose
// operations fail one by one (startInfo, when given, receives the start-up code).
std::unique_ptr<MediaStore> openMediaLibraryStore(const std::string& path, int* startCode = nullptr);
