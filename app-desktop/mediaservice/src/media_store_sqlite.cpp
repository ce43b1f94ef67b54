// The only file of the service that sees the database's record types.
#include <mutex>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "app-desktop/mediaservice/media_database.h"
#include "app-desktop/mediaservice/media_store.h"
#include "sdk-core/msgbus/json.h"

namespace {

using KavexDatabase::KXMediaServiceDatabase;
using KXMessageBus::jsonWireBytes;
using KXMessageBus::jsonWireText;
namespace rec = KXMessageBus;

// The library keeps its texts as the bus carries them, always UTF-8: a path's bytes
// that are not UTF-8 as their wire text. Records arrive as bus text already; the plain
// texts below are turned into it, and the paths handed back into bytes again.

// A record that travels wrapped under its key ({"MediaFilter": {...}}) is unwrapped.
std::string unwrap(const std::string& json, const char* key) {
    rapidjson::Document doc;
    doc.Parse(json.c_str(), json.size());
    // Text that is not a JSON object, or lacks the key, comes back unchanged, so callers can pass
    // either form: {"Media": {"a": 1}} with key "Media" gives {"a":1}, and {"a": 1} is returned as
    // it stands. Broken text is not reported here; the caller's fromJson gets it as it came.
    if (doc.HasParseError() || !doc.IsObject()) return json;
    auto it = doc.FindMember(key);
    // A key whose value is not an object is taken for a field of a bare record, not for its
    // wrapper.
    if (it == doc.MemberEnd() || !it->value.IsObject()) return json;
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    it->value.Accept(w);
    return std::string(buf.GetString(), buf.GetSize());
}

rec::KXMsgMediaFilter filterOf(const std::string& json) {
    rec::KXMsgMediaFilter f;
    // The result of the read is not passed on. Unlike the record methods, which stop with -1, the
    // filter methods go on to the database with whatever fields were read.
    f.fromJson(unwrap(json, "MediaFilter"));
    return f;
}

// Each record goes once it is written, so that a long list is not held twice.
void toTexts(std::vector<rec::KXSerializableMedia>& in, std::vector<std::string>* out) {
    // With no place for the texts, the records stay in the caller's list untouched.
    if (!out) return;
    out->clear();
    out->reserve(in.size());
    for (auto& m : in) {
        out->push_back(m.toJson());
        // Assigning an empty record drops the contents of the one just printed. After the second
        // of five, two texts and three full records are held.
        m = rec::KXSerializableMedia();
    }
    // The swap hands the list's buffer to a temporary that frees it at once; clear() would keep
    // the capacity. The caller's list is empty afterwards.
    std::vector<rec::KXSerializableMedia>().swap(in);
}

// Puts the text interface of MediaStore over the database's records: JSON is read into a record,
// the database is called, and its records are printed back as JSON. The database's return codes
// pass through unchanged, and a record text that cannot be read gives -1 before the database is
// called. Paths and names go in through jsonWireText, while zemis, user ids, types and kinds are
// passed as they are.
class SqliteMediaStore : public MediaStore {
public:
    explicit SqliteMediaStore(const std::string& path) : m_db(path) {}
    // Kept apart from the constructor because a constructor has no return code to hand back.
    // openMediaLibraryStore calls it before anyone else gets the store.
    int start() { return m_db.Initialise(); }

    std::string getUserId() override { return m_db.GetUserId(); }
    void setUserId(const std::string& userId) override { m_db.SetUserId(userId); }

    int addMedia(const std::string& mediaJson) override {
        rec::KXSerializableMedia m;
        if (!m.fromJson(unwrap(mediaJson, "Media"))) return -1;
        return m_db.AddMedia(m);
    }
    int getMediaList(const std::string& filterJson, std::vector<std::string>* media, int64_t* total) override {
        std::vector<rec::KXSerializableMedia> list;
        int rc = m_db.GetMediaList(filterOf(filterJson), list, total);
        // Runs whatever the code is, so a failed query also replaces the caller's old contents
        // with what the list holds, possibly nothing.
        toTexts(list, media);
        return rc;
    }
    int getRecentMedia(const std::string& filterJson, std::vector<std::string>* media, int64_t* total) override {
        std::vector<rec::KXSerializableMedia> list;
        int rc = m_db.GetRecentMedia(filterOf(filterJson), list, total);
        toTexts(list, media);
        return rc;
    }
    int getMediaByZemis(const std::vector<std::string>& zemis, std::vector<std::string>* media) override {
        std::vector<rec::KXSerializableMedia> list;
        int rc = m_db.GetMediaByZemis(zemis, list);
        toTexts(list, media);
        return rc;
    }
    int getMediaByZemiOrFilename(const std::string& text, std::string* media) override {
        rec::KXSerializableMedia m;
        // The text may be a file name, so it is turned into the form in which the library keeps
        // names before it is compared.
        int rc = m_db.GetMediaByZemiOrFilename(jsonWireText(text), m);
        // On any nonzero code the caller gets an empty object, which still parses, and not a
        // half-filled record.
        if (media) *media = rc == 0 ? m.toJson() : std::string("{}");
        return rc;
    }
    int replaceFolderPath(const std::string& newFolder, const std::string& filterJson) override {
        return m_db.ReplaceFolderPath(jsonWireText(newFolder), filterOf(filterJson));
    }
    int addLumitag(const std::string& zemi, int32_t tag) override { return m_db.AddLumitag(zemi, tag); }
    int deleteLumitag(const std::string& zemi, int32_t tag) override { return m_db.DeleteLumitag(zemi, tag); }

    int createCollection(const std::string& name, int64_t* collectionId) override {
        // The id is handed out whatever the code is; -1 stays in it unless the database sets
        // another.
        int64_t id = -1;
        int rc = m_db.CreateCollection(jsonWireText(name), id);
        if (collectionId) *collectionId = id;
        return rc;
    }
    int renameCollection(int64_t id, const std::string& name) override {
        return m_db.RenameCollection(id, jsonWireText(name));
    }
    int addMediaToCollection(int64_t c, int64_t m) override { return m_db.AddMediaToCollection(c, m); }
    int deleteMediaFromCollection(int64_t c, int64_t m) override { return m_db.DeleteMediaFromCollection(c, m); }
    int deleteCollection(int64_t id) override { return m_db.DeleteCollection(id); }
    int getCollections(std::vector<std::string>* collections) override {
        std::vector<rec::KXSerializableCollection> list;
        int rc = m_db.GetCollections(list);
        if (collections) {
            collections->clear();
            for (const auto& c : list) collections->push_back(c.toJson());
        }
        return rc;
    }
    int getCollectionMedia(int64_t id, std::vector<std::string>* media) override {
        std::vector<rec::KXSerializableMedia> list;
        int rc = m_db.GetCollectionMedia(id, list);
        toTexts(list, media);
        return rc;
    }

    int updateMedia(const std::string& mediaJson) override {
        rec::KXSerializableMedia m;
        if (!m.fromJson(unwrap(mediaJson, "Media"))) return -1;
        return m_db.UpdateMedia(m);
    }
    int setFilename(const std::string& mediaJson, const std::string& path, bool cloudItem) override {
        rec::KXSerializableMedia m;
        if (!m.fromJson(unwrap(mediaJson, "Media"))) return -1;
        return cloudItem ? m_db.SetFilenameForCloudMedia(m, jsonWireText(path)) : m_db.SetFilename(m, jsonWireText(path));
    }
    int updateMediaType(const std::string& mediaJson, const std::string& type, const std::string& subtype) override {
        rec::KXSerializableMedia m;
        if (!m.fromJson(unwrap(mediaJson, "Media"))) return -1;
        return m_db.UpdateMediaType(m, type, subtype);
    }
    int addCopyDerivative(const std::string& mediaJson, const std::string& path) override {
        rec::KXSerializableMedia m;
        if (!m.fromJson(unwrap(mediaJson, "Media"))) return -1;
        // The same database call as in addDerivative, with the kind fixed to "copy".
        return m_db.AddCopyDerivative(m, jsonWireText(path), "copy");
    }
    int addDerivative(const std::string& mediaJson, const std::string& path, const std::string& kind) override {
        rec::KXSerializableMedia m;
        if (!m.fromJson(unwrap(mediaJson, "Media"))) return -1;
        return m_db.AddCopyDerivative(m, jsonWireText(path), kind);
    }
    int getUngroupedVideoFiles(std::vector<std::string>* paths) override {
        std::vector<std::string> files;
        const int rc = m_db.GetUngroupedVideoFiles(files);
        if (paths) {
            paths->clear();
            // Turned back into the file system's bytes: the wire text of a path that is not UTF-8
            // would not name the file on disk.
            for (const std::string& f : files) paths->push_back(jsonWireBytes(f));
        }
        return rc;
    }
    int joinGroup(const std::string& mediaJson, const std::string& parentZemi) override {
        rec::KXSerializableMedia m;
        if (!m.fromJson(unwrap(mediaJson, "Media"))) return -1;
        return m_db.JoinGroup(m, parentZemi);
    }
    int getUploadedMediaForUser(const std::string& userId, std::vector<std::string>* media) override {
        std::vector<rec::KXSerializableMedia> list;
        int rc = m_db.GetUploadedMediaForUser(userId, list);
        toTexts(list, media);
        return rc;
    }
    int updateMediaList(const std::vector<std::string>& mediaJson) override {
        // One slot for each text, filled in place. All are read before the database is called, so
        // if the third of three is unreadable, the answer is -1 and the first two are not written
        // either.
        std::vector<rec::KXSerializableMedia> list(mediaJson.size());
        for (size_t i = 0; i < mediaJson.size(); ++i)
            if (!list[i].fromJson(unwrap(mediaJson[i], "Media"))) return -1;
        return m_db.UpdateMediaList(list);
    }
    int deleteLumitagsForZemi(const std::string& zemi) override { return m_db.DeleteLumitagsForZemi(zemi); }
    int deleteMediaById(int64_t mediaId) override { return m_db.DeleteMediaById(mediaId); }
    int queueMediaGroupFiles(const std::string& zemi, bool webDelete) override {
        return m_db.CreatePendingDeletionListForZemi(zemi, webDelete);
    }
    int finishPendingFile(int64_t id, const std::string& path) override {
        return m_db.FinishPendingFile(id, jsonWireText(path));
    }
    int deletePendingFileOperations(const std::string& path) override {
        // The path must be in the library's stored form; raw bytes that are not UTF-8 would not
        // match the row written for the same file.
        return m_db.DeletePendingMediaOperationsForPath(jsonWireText(path));
    }
    int getPendingFileOperations(std::vector<KavexDatabase::KXMediaOperation>* out) override {
        std::vector<KavexDatabase::KXMediaOperation> rows;
        const int rc = m_db.GetAllPendingMediaOperations(rows);
        // Converted in every row, whatever its operation, and before the rows are moved out below.
        for (auto& op : rows) op.data = jsonWireBytes(op.data);
        if (out) *out = std::move(rows);
        return rc;
    }
    int deletePendingFileOperation(int64_t id) override {
        // The one command object is shared by all callers. The lock covers both its creation and
        // its use, so that two threads cannot create it twice or run it with each other's id.
        std::lock_guard<std::mutex> lock(m_deleteMutex);
        // Made at the first deletion and reused by later ones.
        if (!m_deleteCommand) m_deleteCommand = m_db.CreateDeletePendingMediaOperationCommand();
        return m_db.DeletePendingMediaOperation(m_deleteCommand, id);
    }

private:
    KXMediaServiceDatabase m_db;
    std::mutex m_deleteMutex;
    // Declared after m_db on purpose: members are destroyed in reverse order, so the command goes
    // while its database still exists. Guarded by m_deleteMutex.
    KXDBCommand m_deleteCommand;
};

}  // namespace

std::unique_ptr<MediaStore> openMediaLibraryStore(const std::string& path, int* startCode) {
    auto store = std::make_unique<SqliteMediaStore>(path);
    const int rc = store->start();
    // A failed start still returns a store, never null, so this code is the caller's only sign of
    // it here. Passing null for startCode gives that sign up.
    if (startCode) *startCode = rc;
    return store;
}
