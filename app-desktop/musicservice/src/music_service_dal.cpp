#include "app-desktop/musicservice/music_service_dal.h"

#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/sqlite/sqlite3_database.h"

namespace {

enum class MusicColType { Text, Integer, Date };

struct MusicColumn {
    const char* name;
    MusicColType type;
};

const char* musicTypePiece(MusicColType type) {
    switch (type) {
    case MusicColType::Text: return " TEXT NOT NULL";
    case MusicColType::Integer: return " INTEGER NOT NULL";
    case MusicColType::Date: return " DATE NOT NULL";
    }
    return "";
}

// "CREATE TABLE [t] (id INTEGER PRIMARY KEY AUTOINCREMENT,a TEXT NOT NULL,...);"
std::string musicCreateTable(const char* table, const char* idColumn, const std::vector<MusicColumn>& columns) {
    std::string sql = std::string("CREATE TABLE [") + table + "] (" + idColumn + " INTEGER PRIMARY KEY AUTOINCREMENT";
    for (const MusicColumn& column : columns) sql += std::string(",") + column.name + musicTypePiece(column.type);
    return sql + ");";
}

std::string musicAddColumn(const char* table, const char* column, const char* type) {
    return std::string("ALTER TABLE [") + table + "] ADD COLUMN " + column + " " + type + ";";
}

std::string musicFillColumn(const char* table, const char* column, const char* source) {
    return std::string("UPDATE [") + table + "] SET " + column + " = CAST(" + source + " AS INTEGER) WHERE " + column +
           " IS NULL;";
}

}  // namespace

std::vector<std::string> KXMusicServiceDAL::SchemaStatements() {
    using T = MusicColType;
    std::vector<std::string> steps;
    steps.push_back(musicCreateTable("song_table", "song_ID",
                                     {{"song_catID", T::Text},
                                      {"song_package", T::Text},
                                      {"song_active", T::Integer},
                                      {"song_default", T::Integer},
                                      {"song_beats", T::Integer},
                                      {"song_create", T::Date},
                                      {"song_expire", T::Date},
                                      {"song_blob", T::Text},
                                      {"title_key", T::Text},
                                      {"artist_key", T::Text},
                                      {"author_key", T::Text},
                                      {"genre_ID", T::Integer},
                                      {"song_version", T::Integer}}));
    // Created and left empty: the song row holds its texts itself.
    steps.push_back(musicCreateTable("title_table", "title_ID",
                                     {{"title_key", T::Text}, {"title_locale", T::Text}, {"title_text", T::Text}}));
    steps.push_back(musicCreateTable("artist_table", "artist_ID",
                                     {{"artist_key", T::Text}, {"artist_locale", T::Text}, {"artist_text", T::Text}}));
    steps.push_back(musicCreateTable("author_table", "author_ID",
                                     {{"author_key", T::Text}, {"author_locale", T::Text}, {"author_text", T::Text}}));
    steps.push_back(musicCreateTable("genre_table", "genre_ID", {{"genre_text", T::Text}}));
    steps.push_back(musicCreateTable("vibe_table", "vibe_ID", {{"vibe_text", T::Text}}));
    steps.push_back(
        musicCreateTable("song_vibe_join", "song_vibe_ID", {{"song_ID", T::Integer}, {"vibe_ID", T::Integer}}));
    steps.push_back(musicCreateTable("duration_table", "duration_ID", {{"duration_secs", T::Integer}}));
    steps.push_back(musicCreateTable("song_duration_join", "song_duration_ID",
                                     {{"song_ID", T::Integer}, {"duration_ID", T::Integer}}));
    steps.push_back(musicAddColumn("song_table", "song_catNumID", "INTEGER"));
    steps.push_back("CREATE INDEX song_ID_index ON [song_table] (song_catNumID);");
    steps.push_back(musicFillColumn("song_table", "song_catNumID", "song_catID"));
    steps.push_back(musicAddColumn("song_table", "song_size", "INTEGER"));
    steps.push_back(musicFillColumn("song_table", "song_size", "0"));
    steps.push_back(musicAddColumn("song_table", "song_GUID", "TEXT"));
    return steps;
}

KXMusicServiceDAL::KXMusicServiceDAL() = default;

KXMusicServiceDAL::~KXMusicServiceDAL() {
    closeDatabase();
    m_databaseFile.reset();
}

void KXMusicServiceDAL::closeDatabase() {
    if (m_database) m_database->Close();
    m_database.reset();
}

KavexFileURI KXMusicServiceDAL::GetDatabasePath() {
    KavexFileManager_Win files;
    KavexFileURI appData = files.appDataDirectory();
    if (!appData) return nullptr;
    KavexFileURI folder = appData->withChild("Databases");
    bool isFolder = false;
    if (!files.pathExists(folder, &isFolder)) files.createFolder(folder);
    return folder->withChild("MusicService.db");
}

std::vector<KXDBSchemaUpdate> KXMusicServiceDAL::CreateSchemaUpdates() {
    std::vector<KXDBSchemaUpdate> steps;
    if (!m_database) return steps;
    int32_t version = 0;
    for (const std::string& sql : SchemaStatements())
        steps.push_back(std::make_shared<KXDBSchemaUpdateObj>(kSchemaName, ++version, m_database->CreateCommand(sql)));
    return steps;
}

KXReturnCode KXMusicServiceDAL::Initialize() {
    if (m_database) return makeReturnCode(0);
    m_databaseFile = GetDatabasePath();
    // The song database switches its journal itself (SetSafeties): no write-ahead log here.
    KXReturnCode result = KXSQLite3DatabaseObj::CreateKXDatabase(m_databaseFile, &m_database, false);
    if (!result || result->GetCode() != 0) {
        if (!result) result = makeReturnCode(KXDBCode::kOpenFailed);
        KX_LOG_ERROR("KXMusicServiceDAL: %s problem creating the database\n%s\n", "KXMusicServiceDAL::Initialize",
                     result->toString().c_str());
        closeDatabase();
        return result;
    }
    {
        std::vector<KXDBSchemaUpdate> steps = CreateSchemaUpdates();
        result = m_database->UpdateSchema(steps);
    }
    if (!result || result->GetCode() != 0) {
        if (!result) result = makeReturnCode(KXDBCode::kSchemaUpdate);
        KX_LOG_ERROR("KXMusicServiceDAL: %s problem updating the database schema\n%s\n",
                     "KXMusicServiceDAL::Initialize", result->toString().c_str());
        closeDatabase();
        return result;
    }
    return makeReturnCode(0);
}

KXReturnCode KXMusicServiceDAL::SetSafeties(bool on) {
    const char* flag = on ? "true" : "false";
    KX_LOG_INFO("KXMusicServiceDAL: %s safeties = %s\n", "KXMusicServiceDAL::SetSafeties", flag);
    if (!m_database) return makeReturnCode(KXDBCode::kOpenFailed, "music database is not open");
    KXReturnCode result = m_database->SetSafeties(on);
    if (result && result->GetCode() != 0)
        KX_LOG_ERROR("KXMusicServiceDAL: %s safeties = %s and error code = %d\n", "KXMusicServiceDAL::SetSafeties",
                     flag, result->GetCode());
    return result;
}

namespace {
template <typename Call>
KXReturnCode musicRunTransactionStep(const std::shared_ptr<KXSQLite3DatabaseObj>& database, const char* name,
                                     Call call) {
    KX_LOG_INFO("KXMusicServiceDAL: %s\n", name);
    if (!database) return makeReturnCode(KXDBCode::kOpenFailed, "music database is not open");
    KXReturnCode result = call(*database);
    if (result && result->GetCode() != 0)
        KX_LOG_ERROR("KXMusicServiceDAL: %s error code = %d\n", name, result->GetCode());
    return result;
}
}  // namespace

KXReturnCode KXMusicServiceDAL::BeginTransaction() {
    return musicRunTransactionStep(m_database, "KXMusicServiceDAL::BeginTransaction",
                                   [](KXSQLite3DatabaseObj& db) { return db.BeginTransaction(); });
}

KXReturnCode KXMusicServiceDAL::CommitTransaction() {
    return musicRunTransactionStep(m_database, "KXMusicServiceDAL::CommitTransaction",
                                   [](KXSQLite3DatabaseObj& db) { return db.CommitTransaction(); });
}

KXReturnCode KXMusicServiceDAL::RollbackTransaction() {
    return musicRunTransactionStep(m_database, "KXMusicServiceDAL::RollbackTransaction",
                                   [](KXSQLite3DatabaseObj& db) { return db.RollbackTransaction(); });
}
