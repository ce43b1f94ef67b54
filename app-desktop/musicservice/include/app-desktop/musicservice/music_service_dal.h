#pragma once
// The music service's song database. This object is the only one that opens
// "MusicService.db": it owns the connection, creates and upgrades the schema
// "MusicSchema1", switches the journal mode and brackets bulk writes in
// transactions.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk-core/platform/file_uri.h"
#include "sdk-core/platform/return_code.h"
#include "sdk-core/sqlite/db.h"

class KXSQLite3DatabaseObj;

class KXMusicServiceDAL {
public:
    static constexpr const char* kSchemaName = "MusicSchema1";
    static constexpr int32_t kSchemaVersion = 15;

    KXMusicServiceDAL();
    virtual ~KXMusicServiceDAL();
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
    void SetShowVersion(bool show) { m_showVersion = show; }
    bool GetShowVersion() const { return m_showVersion; }

    // The statement texts of the schema steps, in step order.
    static std::vector<std::string> SchemaStatements();

protected:
    bool m_showVersion = false;
    std::shared_ptr<KXSQLite3DatabaseObj> m_database;
    KavexFileURI m_databaseFile;
    std::recursive_mutex m_lock;

private:
    void closeDatabase();
};
