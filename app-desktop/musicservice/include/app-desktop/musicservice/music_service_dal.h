#pragma once
// The music service's song database. This object is the only one that opens
// "MusicService.db": it owns the connection, creates and upgrades the schema
// "MusicSchema1", switches the journal mode and brackets bulk writes in
// transactions.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk-core/platform/file_uri.h"
#include "sdk-core/platform/return_code.h"
#include "sdk-core/sqlite/db.h"

class KXSQLite3DatabaseObj;
class KXMusicInfo;
struct cJSON;

class KXMusicServiceDAL {
public:
    static constexpr const char* kSchemaName = "MusicSchema1";
    static constexpr int32_t kSchemaVersion = 15;

    KXMusicServiceDAL();
    virtual ~KXMusicServiceDAL();
    // A default song that has not expired exists.
    virtual bool HasDefaultSong();
    KXMusicServiceDAL(const KXMusicServiceDAL&) = delete;
    KXMusicServiceDAL& operator=(const KXMusicServiceDAL&) = delete;

    // Opens the database when closed and brings the schema up to date; a
    // failure leaves the object closed so the next call tries again.
    KXReturnCode Initialize();
    KXReturnCode SetSafeties(bool on);
    KXReturnCode BeginTransaction();
    KXReturnCode CommitTransaction();
    KXReturnCode RollbackTransaction();

    // "<databasesDirectory>/MusicService.db"; the folder is created when missing.
    KavexFileURI GetDatabasePath();
    // The 15 steps of the schema, made on the open connection (empty when closed).
    std::vector<KXDBSchemaUpdate> CreateSchemaUpdates();

    bool IsOpen() const { return m_database != nullptr; }
    // The statement lock; held across a transaction so another thread's
    // statements cannot land inside it.
    std::recursive_mutex& Lock() { return m_lock; }
    void SetShowVersion(bool show) { showVersion = show; }
    bool GetShowVersion() const { return showVersion; }

    // Song rows, found by their catalogue number. A song is inserted, rewritten
    // when the catalogue brings a higher version (template and GUID kept), or
    // left alone; downloadNeeded says its package must be fetched.
    bool IsSongInTable(int32_t id);
    int32_t GetSongVersionNum(int32_t id);
    KXReturnCode AddSongToTable(KXMusicInfo song, bool& downloadNeeded);
    KXReturnCode InsertSongIntoTable(KXMusicInfo song, bool& downloadNeeded);
    KXReturnCode UpdateSongDataInTable(KXMusicInfo song, bool& downloadNeeded);
    KXReturnCode UpdateSongGUID(int32_t id);
    KXReturnCode GetRowIDForSong(int32_t id, int64_t& rowId);
    KXReturnCode GetSongBlobFromTable(int32_t id, std::string& blob);
    KXReturnCode RemoveSongFromDatabase(int32_t id);
    KXReturnCode RemoveSongsFromDatabaseByVersion(int32_t version);
    int32_t GetSongRecordCount();

    // Song queries: the song-information JSON ("{}" when there is no song).
    KXReturnCode GetDefaultSongInfo(std::string& json);
    KXReturnCode GetSongTrackData(int32_t id, std::string& json);
    KXReturnCode AddSongTrackData(int32_t id, const std::string& songTemplate);
    // {"templates":[...]} of the songs not expired (with a template when blobRequired).
    KXReturnCode GetSongList(std::string& json, bool blobRequired);
    KXReturnCode FillInSongInfoDataFromRow(KXMusicInfo& song, const KXDBRow& row);
    KXReturnCode AddSongRowToJSON(cJSON* object, const KXDBRow& row);
    KXReturnCode AddSongInfoToJSON(cJSON* object, KXMusicInfo song);

    // Genre, vibe and duration values: the id of a value (added on first use),
    // the value of an id (10003 when there is none) and a plain insert.
    KXReturnCode GetGenreIDFromTable(int64_t& id, const std::string& genre);
    KXReturnCode GetGenreNameFromTable(std::string& genre, int64_t id);
    KXReturnCode AddGenreToTable(const std::string& genre, int64_t& id);
    KXReturnCode GetVibeIDFromTable(int64_t& id, const std::string& vibe);
    KXReturnCode GetVibeNameFromTable(std::string& vibe, int64_t id);
    KXReturnCode AddVibeToTable(const std::string& vibe, int64_t& id);
    KXReturnCode GetDurationIDFromTable(int64_t& id, uint32_t seconds);
    KXReturnCode GetDurationValueFromTable(int64_t& seconds, int64_t id);
    KXReturnCode AddDurationToTable(uint32_t seconds, int64_t& id);
    // Whole tables as {"<table>":[{...},...]}.
    KXReturnCode GetGenreList(std::string& json);
    KXReturnCode GetVibeList(std::string& json);
    KXReturnCode GetDurationList(std::string& json);
    // A song row's links; writing replaces the row's earlier links.
    KXReturnCode GetVibesListForSong(int64_t songRowId, std::vector<std::string>& vibes);
    KXReturnCode GetDurationsListForSong(int64_t songRowId, std::vector<uint32_t>& durations);
    KXReturnCode AddVibesToTable(int64_t songRowId, std::vector<std::string> vibes);
    KXReturnCode AddDurationsToTable(int64_t songRowId, std::vector<uint32_t> durations);
    bool IsSongAndVibeInTable(int64_t songRowId, int64_t vibeId);
    bool IsSongAndDurationInTable(int64_t songRowId, int64_t durationId);

    // Names of one value table and its link table (internal).
    struct ValueTable;

    // The statement texts of the schema steps, in step order.
    static std::vector<std::string> SchemaStatements();

protected:
    bool showVersion = false;
    std::shared_ptr<KXSQLite3DatabaseObj> m_database;
    KavexFileURI m_databaseFile;
    std::recursive_mutex m_lock;

private:
    void closeDatabase();
    KXReturnCode valueId(const ValueTable& t, int64_t& id, const KXDBParameter& value);
    KXReturnCode valueOf(const ValueTable& t, KXDBRowEntity& value, int64_t id, const char* op);
    KXReturnCode addValue(const ValueTable& t, const KXDBParameter& value, int64_t& id);
    KXReturnCode listTable(const ValueTable& t, std::string& json);
    // Reads the song's links in order and hands each linked id to take, whose
    // code becomes the result; the first failure ends the reading.
    KXReturnCode readLinks(const ValueTable& t, int64_t songRowId, const std::function<KXReturnCode(int64_t)>& take);
    KXReturnCode addLinks(const ValueTable& t, int64_t songRowId, const std::vector<KXDBParameter>& values);
    KXReturnCode readSongColumn(const char* column, int32_t id, KXDBRow& row);
    // Sets downloadNeeded only once the row and its links are written.
    KXReturnCode writeSong(const KXMusicInfo& song, bool insert, bool& downloadNeeded);
    bool isLinked(const ValueTable& t, int64_t songRowId, int64_t valueId);
};
