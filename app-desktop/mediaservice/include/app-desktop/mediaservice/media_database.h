#pragma once
// The media library database (one SQLite file, "media.db"): schema and its
// versions, media rows with their thumbnail, copy, Lumitag and upload rows,
// filtered lists, collections and the pending file operations of deletions.
//
// Results are plain integers: 0 success, -1 a failed or refused write, -3 a
// row looked for and not found, otherwise the SQLite result code of the
// failing step. Every value that comes from a record, a message or a caller
// is bound as a statement parameter; none becomes SQL text.
//
// Thread-safety: one recursive mutex (lock()) guards the connection; every
// operation holds it for its whole run, so operations are atomic with respect
// to each other and may be called from any thread.
#include <sqlite3.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app-desktop/mediaservice/media_operation.h"
#include "app-desktop/mediaservice/media_records.h"
#include "sdk-core/sqlite/db.h"

namespace KavexDatabase {

class Statement;

// The 52 media columns after media_id, in table order.
extern const char* const MediaColumns;
extern const char* const MediaColumnsWithId;
extern const char* const CollectionColumns;
extern const char* const CollectionColumnsWithId;
extern const char* const MediaCollectionColumns;

// The schema version a new file is created at.
constexpr int kMediaSchemaVersion = 17;

// Local "%Y-%m-%dT%H:%M:%S" (import and collection dates) and UTC
// "%Y-%m-%dT%H:%M:%SZ" (updated_at).
std::string GetCurrentLocalTime();
std::string GetCurrentUtcTime();

// Camera dates such as "2016:05:04 10:11:12" become "2016-05-04T10:11:12";
// texts of 10 characters or fewer come back unchanged.
std::string NormalizeDateText(const std::string& text);

// A folder path with exactly one trailing "/" (an empty path gives "/").
std::string FolderPrefix(const std::string& folder);

// SQL text helpers. Values reach statements only as bound parameters: these
// quote texts for the fixed SQL of the program itself (and its checks), never
// text from outside, and format numbers for storage and messages.
// Every single quote doubled.
std::string EscapeQuotes(const std::string& text);
// EscapeQuotes of the folder path with one trailing "/" (FolderPrefix).
std::string EscapeFolderPath(const std::string& folder);
std::string IntToString(int32_t value);      // "%d"
std::string DoubleToString(double value);    // "%f"
std::string UInt64ToString(uint64_t value);  // "%llu"

// A filter turned into SQL: the optional collection join, then " WHERE " and
// the conditions, with the values to bind by name, in order.
struct MediaFilterClause {
    struct Value {
        std::string name;  // "@f1", "@f2", ...
        bool isText = true;
        std::string text;
        int64_t integer = 0;
    };
    std::string join;
    std::string where;
    std::vector<Value> values;
    std::string text() const { return join + " WHERE " + where; }
};
MediaFilterClause BuildMediaFilterClause(const KXMessageBus::KXMsgMediaFilter& filter);

namespace detail { class StatementCache; }

class KXDatabase {
public:
    // Opens (or creates) the file; a failure is logged and leaves every later
    // query failing (see isOpen()). A damaged file (an empty one too, when
    // emptyIsDamaged) is moved aside first and a new one made.
    explicit KXDatabase(const std::string& path, bool emptyIsDamaged = false);
    virtual ~KXDatabase();
    KXDatabase(const KXDatabase&) = delete;
    KXDatabase& operator=(const KXDatabase&) = delete;

    virtual int CreateTables() { return 0; }
    virtual int UpdateTables() { return 0; }

    bool isOpen() const { return m_handle != nullptr; }
    bool initialised() const { return m_initialised; }

    // Runs every statement of a fixed text: 0, SQLite's code, -1 no handle, -2 empty text.
    int ExecuteQuery(const std::string& sql);
    // First column of the first row: -1 no handle, -2 empty text, -3 did not
    // prepare, -4 no row (a NULL reads 0).
    int QueryInt(const std::string& sql);
    int64_t QueryInt64(const std::string& sql);

    // Prepared statements are kept and reused per SQL text; off re-prepares
    // every time (for comparison in benchmarks).
    void setStatementReuse(bool on);

    std::recursive_mutex& lock() { return m_mutex; }
    sqlite3* handle() const { return m_handle; }

protected:
    friend class Statement;
    std::recursive_mutex m_mutex;
    sqlite3* m_handle = nullptr;
    bool m_initialised = false;
    std::unique_ptr<detail::StatementCache> m_cache;
};

class KXMediaServiceDatabase : public KXDatabase {
public:
    explicit KXMediaServiceDatabase(const std::string& path);

    // -100 when the schema is already there, 0 after creating it (tables,
    // indexes and version rows in one transaction), -1 when the check did not
    // prepare, else the SQLite code of the failed creation (nothing is kept:
    // a creation cut short would leave a file the next start takes for a made
    // schema, its missing tables failing every operation).
    int CreateTables() override;
    // Brings an older file to version 17 in one go: the media statements name
    // every column of version 17, so a file left at 16 until the next start
    // would fail all of them for a whole run. Each upgrade step and its
    // version record commit together; a failing step is rolled back, the file
    // keeps the version before it (never recorded as upgraded), and its
    // SQLite code is returned.
    int UpdateTables() override;
    // Start-up: CreateTables, and UpdateTables when the schema was there; runs once.
    int Initialise();
    // The version the file is at (the oldest behind-target entry), -1 unknown.
    int SchemaVersion();

    std::string GetUserId();
    void SetUserId(const std::string& userId);

    // Media rows.
    int AddMedia(KXMessageBus::KXSerializableMedia& media);
    int UpdateMedia(KXMessageBus::KXSerializableMedia& media);
    // Rewrites every record inside one savepoint: all are written or none.
    int UpdateMediaList(std::vector<KXMessageBus::KXSerializableMedia>& list);
    int AddCopyDerivative(const KXMessageBus::KXSerializableMedia& media, const std::string& path,
                          const std::string& kind);
    int GetMediaByZemiOrFilename(const std::string& text, KXMessageBus::KXSerializableMedia& media);
    int GetMediaById(int64_t mediaId, KXMessageBus::KXSerializableMedia& media);
    int UpdateMediaType(KXMessageBus::KXSerializableMedia& media, const std::string& type,
                        const std::string& subtype);
    // Removes the media row, its collection memberships (status ignored), its
    // thumbnail and copy rows and, with a signed-in user, that user's upload
    // row; the status of the last delete that ran. Lumitag rows stay.
    int DeleteMediaById(int64_t mediaId);
    int AddLumitag(const std::string& zemi, int32_t tag);
    int DeleteLumitag(const std::string& zemi, int32_t tag);
    int DeleteLumitagsForZemi(const std::string& zemi);
    // The file names of videos without a parent, in name order.
    int GetUngroupedVideoFiles(std::vector<std::string>& out);
    // The item and the items it heads take parentZemi as their parent; the
    // item's thumbnail rows go. All or nothing.
    int JoinGroup(const KXMessageBus::KXSerializableMedia& media, const std::string& parentZemi);
    // At least 1 (the item itself plus its state-0 children); 1 when the count fails (the item itself).
    int GetGroupCount(const std::string& zemi);
    // The item's own size plus its state-0 children's; -1 no handle, -3 not prepared, -4 no row.
    int64_t GetGroupTotalSize(const std::string& zemi);

    // Queries.
    // A list, or the page of it the filter's "offset" and "limit" ask for; total (when given) gets the
    // number of rows of the whole list.
    int GetMediaList(const KXMessageBus::KXMsgMediaFilter& filter, std::vector<KXMessageBus::KXSerializableMedia>& out,
                     int64_t* total = nullptr);
    int GetRecentMedia(const KXMessageBus::KXMsgMediaFilter& filter,
                       std::vector<KXMessageBus::KXSerializableMedia>& out, int64_t* total = nullptr);
    int GetMediaByZemis(const std::vector<std::string>& zemis, std::vector<KXMessageBus::KXSerializableMedia>& out);
    // Rewrites the leading old folder (the filter's drivePath) of matching file names to newFolder.
    int ReplaceFolderPath(const std::string& newFolder, const KXMessageBus::KXMsgMediaFilter& filter);

    // Collections and upload rows.
    int CreateCollection(const std::string& name, int64_t& collectionId);
    int64_t GetCollectionIdByName(const std::string& name);
    int AddMediaToCollection(int64_t collectionId, int64_t mediaId);
    int DeleteMediaFromCollection(int64_t collectionId, int64_t mediaId);
    int ClearCollection(int64_t collectionId);
    int DeleteCollection(int64_t collectionId);
    int RenameCollection(int64_t collectionId, const std::string& name);
    int GetCollections(std::vector<KXMessageBus::KXSerializableCollection>& out);
    int GetCollectionMedia(int64_t collectionId, std::vector<KXMessageBus::KXSerializableMedia>& out);
    int GetUploadedMediaForUser(const std::string& userId, std::vector<KXMessageBus::KXSerializableMedia>& out);
    int SetFilenameForCloudMedia(KXMessageBus::KXSerializableMedia& media, const std::string& filename);
    int SetFilename(KXMessageBus::KXSerializableMedia& media, const std::string& filename);

    // Pending operations of deletions.
    // Records one delete row per file of the zemi's group (media files by name,
    // then derivative files by path); both inserts or neither.
    int CreatePendingDeletionListForZemi(const std::string& zemi, bool webDelete);
    // Deletes the group's media rows and their derivative and Lumitag rows in
    // one transaction; collection memberships and upload rows stay.
    int DeleteMediaGroupForZemi(const std::string& zemi);
    // Both of the above in one transaction: after a crash either the delete
    // rows and the removal are both in the file, or neither is.
    int DeleteMediaGroupWithPendingFiles(const std::string& zemi, bool webDelete);
    // A file of a deletion has left its place (the trash took it, or it was
    // gone): its delete row and the media rows of that file (with their
    // derivative and Lumitag rows) go in one
    // transaction, so a crash leaves the file's row only while its delete row stays.
    int FinishPendingFile(int64_t id, const std::string& path);
    // The delete rows of a file whose deletion was given up (the trash refused it).
    int DeletePendingMediaOperationsForPath(const std::string& path);
    int GetAllPendingMediaOperations(std::vector<KXMediaOperation>& out);
    KXDBCommand CreateDeletePendingMediaOperationCommand();
    int DeletePendingMediaOperation(const KXDBCommand& command, int64_t id);
    int DeletePendingMediaOperationsRange(int64_t first, int64_t last);
    static KXReturnCode HydrateMediaOperation(const KXDBRowObj& row, KXMediaOperation& operation);

    // Fills media from the current row of a statement selecting MediaColumnsWithId;
    // 0 or the SQLite code of a failed companion query. A member rather than a
    // function without a result: GetMediaById and GetMediaByZemiOrFilename pass
    // the code on, so a failed thumbnail, Lumitag, copy or upload query is not
    // answered as a whole record.
    int ReadMediaRow(sqlite3_stmt* row, KXMessageBus::KXSerializableMedia& media, bool skipGroupTotals);

    // Tests only: called at named points inside multi-step writes.
    void SetFaultHook(std::function<void(const char* point)> hook) { m_faultHook = std::move(hook); }

private:
    int createPendingRows(const std::string& zemi, bool webDelete);
    int deleteGroupRows(const std::string& zemi);
    // The media rows the statement head (a WITH g(media_id, zemi, filename)) selects with key = value.
    int deleteRows(const std::string& rows, const char* key, const std::string& value);
    int insertThumbnails(int64_t mediaId, const KXMessageBus::KXSerializableMedia& media);
    int updateLumitagCount(const std::string& zemi);
    int writeUploadStatus(int64_t mediaId, const std::string& userId, int32_t status, bool insertWhenMissing);
    // The rows the clause selects, or a negative SQLite code.
    int64_t countRows(const MediaFilterClause& clause);
    int listQuery(const std::string& sql, const MediaFilterClause* clause, bool skipGroupTotals,
                  std::vector<KXMessageBus::KXSerializableMedia>& out);
    // What a walk over rows does with the record of each.
    enum class RowStep { Keep, Skip, Stop };
    // Appends a record per row that the statement still gives; step (when given) decides on each
    // record as it is read, and Stop ends the walk without that record.
    int readMediaRows(Statement& rows, bool skipGroupTotals, std::vector<KXMessageBus::KXSerializableMedia>& out,
                      const std::function<RowStep(const KXMessageBus::KXSerializableMedia&)>& step = nullptr);
    int setCollectionModified(int64_t collectionId);
    int applyUpgrade(int fromVersion);
    void fault(const char* point) {
        if (m_faultHook) m_faultHook(point);
    }

    std::string m_userId;  // guarded by m_mutex
    std::function<void(const char*)> m_faultHook;
};

}  // namespace KavexDatabase
