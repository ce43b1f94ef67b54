#include "app-desktop/mediaservice/media_database.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "sdk-core/gcore/logger.h"
#include "statement.h"

namespace KavexDatabase {

namespace {

const char* const kCreateSchema =
    "CREATE TABLE `media_collection` ( `collection_id`\tINTEGER, `media_id`\tINTEGER, PRIMARY KEY(collection_id, media_id) );"
    "CREATE TABLE `collections` (`collection_id`\tINTEGER PRIMARY KEY AUTOINCREMENT,`collection_guid`\tTEXT NOT NULL,`name`\tTEXT,`creation_date`\tTEXT,`modified_date`\tTEXT);"
    "CREATE TABLE `media` (`media_id`\tINTEGER PRIMARY KEY AUTOINCREMENT,`zemi`\tTEXT default '',`filename`\tTEXT default '',`type`\tTEXT default '',`subtype`\tTEXT default '',`creation_date`\tTEXT default '',`import_date`\tTEXT default '',`size`\tINTEGER,`camera_model`\tTEXT default '',`managed_folder`\tINTEGER,`parent_zemi`\tTEXT default '',`watch_folder`\tINTEGER,`height`\tINTEGER,`width`\tINTEGER,`duration`\tINTEGER,`lumitag_tags`\tINTEGER,`state`  INTEGER DEFAULT 0,`activity`\tTEXT default '',`title`\tTEXT default '',`location`\tTEXT default '',`equipment`\tTEXT default '',`rotation`\tTEXT default '',`batch_id`\tTEXT default '',`created_at` TEXT default '',`updated_at` TEXT default '',`revision_number`  INTEGER DEFAULT 0,`camera_firmware_version`\tTEXT default '',`camera_lens_model`\tTEXT default '',`frame_scale`\tINTEGER DEFAULT 0,`frame_rate`\tINTEGER DEFAULT 0,`bitrate`\tINTEGER DEFAULT 0,`photo_type`\tINTEGER DEFAULT 0,`photo_interval`\tINTEGER DEFAULT 0,`exposure_seconds`\tINTEGER DEFAULT 0,`metering_mode`\tINTEGER DEFAULT 0,`mode_3d`\tINTEGER DEFAULT 0,`clarisk`\tINTEGER DEFAULT 0,`camera_raw`\tINTEGER DEFAULT 0,`broadcast_range`\tINTEGER DEFAULT 0,`field_of_view`\tINTEGER DEFAULT 0,`low_light`\tINTEGER DEFAULT 0, `broad_lens`\tINTEGER DEFAULT 0, `clarisk_sharpness`\tINTEGER DEFAULT 0,`clarisk_neutral_color`\tINTEGER DEFAULT 0,`clarisk_iso_limit`\tINTEGER DEFAULT 0,`clarisk_ev_compensation`\tINTEGER DEFAULT 0,`clarisk_white_balance`\tINTEGER DEFAULT 0,`latMin`\tTEXT default '',`latMax`\tTEXT default '',`lonMin`\tTEXT default '',`lonMax`\tTEXT default '',`telemetry_metadata`\tTEXT default '',`codec`     TEXT default '');"
    "CREATE TABLE `table_version` (`table_id`\tINTEGER PRIMARY KEY AUTOINCREMENT,`table_name`\tTEXT,`version`\tINTEGER);"
    "CREATE TABLE `media_derivatives` (`media_id`\tINTEGER,`location_id`\tINTEGER,`type`\tTEXT default '',`path`\tTEXT default '',`resolution` TEXT default '',`position`\tREAL default 0);"
    "CREATE TABLE `media_lumitags` (`zemi`\tTEXT NOT NULL,`lumitag`\tINTEGER,PRIMARY KEY(zemi, lumitag));"
    "CREATE TABLE `media_uploaded` (`media_id`\tINTEGER NOT NULL,`kavex_user_id`\tTEXT NOT NULL,`upload_status`\tTEXT default '');"
    "CREATE TABLE `media_operations` (`id`\t        INTEGER PRIMARY KEY AUTOINCREMENT,`operation`\t    INTEGER,`data`\t\t    TEXT default '',`web_delete`\tINTEGER default 0);"
    "CREATE INDEX zemi_idx ON media(zemi);"
    "CREATE INDEX filename_idx ON media(filename);"
    "CREATE INDEX parent_zemi_idx ON media(parent_zemi);"
    "CREATE INDEX zemi_file_idx ON media(zemi, filename);"
    "CREATE INDEX media_id_idx ON media_derivatives(media_id);"
    "CREATE INDEX media_zemi_idx on media_lumitags(zemi);"
    "CREATE INDEX media_id_uploaded_idx ON media_uploaded(media_id);";

struct VersionEntry {
    const char* table;
    int target;
};
const VersionEntry kVersions[] = {
    {"media_collection", 16}, {"collections", 16}, {"media", 17}, {"media_derivatives", 16},
    {"watchfolders", 16},     {"devices", 16},     {"media_operations", 16},
};

// Text n takes a file from version n to n + 1.
const char* const kUpgrades[] = {
    nullptr,
    "DROP TABLE IF EXISTS devices;DROP TABLE IF EXISTS watchfolders;ALTER TABLE media ADD COLUMN state INTEGER DEFAULT 0;",
    "ALTER TABLE media ADD COLUMN activity TEXT;                              ALTER TABLE media ADD COLUMN title TEXT;                              ALTER TABLE media ADD COLUMN location TEXT;                              ALTER TABLE media ADD COLUMN equipment TEXT;",
    "CREATE TABLE `media_lumitags` (                              `zemi`\tTEXT NOT NULL,                              `lumitag`\tINTEGER,                              PRIMARY KEY(zemi, lumitag)                              ); ",
    "CREATE INDEX zemi_idx ON media(zemi);                              CREATE INDEX filename_idx ON media(filename);                              CREATE INDEX parent_zemi_idx ON media(parent_zemi);                              CREATE INDEX zemi_file_idx ON media(zemi, filename);",
    "ALTER TABLE media ADD COLUMN rotation TEXT default '';",
    "CREATE INDEX media_id_idx ON media_derivatives(media_id);                              CREATE INDEX media_zemi_idx ON media_lumitags(zemi);",
    "ALTER TABLE media ADD COLUMN batch_id TEXT default ''; ",
    "ALTER TABLE media_derivatives ADD COLUMN resolution TEXT default '';ALTER TABLE media_derivatives ADD COLUMN position REAL default 0;ALTER TABLE media ADD COLUMN created_at TEXT default '';ALTER TABLE media ADD COLUMN updated_at TEXT default '';CREATE TABLE `media_uploaded` (`media_id`\tINTEGER NOT NULL, `kavex_user_id` TEXT NOT NULL, `upload_status` TEXT default '');",
    "ALTER TABLE media ADD COLUMN revision_number INTEGER DEFAULT 0",
    "ALTER TABLE media ADD COLUMN camera_firmware_version TEXT default '';ALTER TABLE media ADD COLUMN camera_lens_model TEXT default '';ALTER TABLE media ADD COLUMN frame_scale INTEGER DEFAULT 0;ALTER TABLE media ADD COLUMN frame_rate INTEGER DEFAULT 0;ALTER TABLE media ADD COLUMN bitrate INTEGER DEFAULT 0;ALTER TABLE media ADD COLUMN photo_type INTEGER DEFAULT 0;ALTER TABLE media ADD COLUMN photo_interval INTEGER DEFAULT 0;ALTER TABLE media ADD COLUMN exposure_seconds INTEGER DEFAULT 0;ALTER TABLE media ADD COLUMN metering_mode INTEGER DEFAULT 0;ALTER TABLE media ADD COLUMN mode_3d INTEGER DEFAULT 0;ALTER TABLE media ADD COLUMN clarisk INTEGER DEFAULT 0;ALTER TABLE media ADD COLUMN camera_raw INTEGER DEFAULT 0;ALTER TABLE media ADD COLUMN broadcast_range INTEGER DEFAULT 0;ALTER TABLE media ADD COLUMN field_of_view INTEGER DEFAULT 0;ALTER TABLE media ADD COLUMN low_light INTEGER DEFAULT 0;ALTER TABLE media ADD COLUMN broad_lens INTEGER DEFAULT 0;ALTER TABLE media ADD COLUMN clarisk_sharpness INTEGER DEFAULT 0;ALTER TABLE media ADD COLUMN clarisk_neutral_color INTEGER DEFAULT 0;ALTER TABLE media ADD COLUMN clarisk_iso_limit INTEGER DEFAULT 0;ALTER TABLE media ADD COLUMN clarisk_ev_compensation INTEGER DEFAULT 0;ALTER TABLE media ADD COLUMN clarisk_white_balance INTEGER DEFAULT 0;",
    "UPDATE media SET bitrate = (SELECT m2.size * 8 / m2.duration FROM media m2 WHERE m2.type = 'video' AND m2.duration != 0 AND m2.media_id = media.media_id) WHERE type = 'video' AND duration != 0;",
    "ALTER TABLE media ADD COLUMN latMin TEXT default '';ALTER TABLE media ADD COLUMN latMax TEXT default '';ALTER TABLE media ADD COLUMN lonMin TEXT default '';ALTER TABLE media ADD COLUMN lonMax TEXT default '';",
    "CREATE INDEX media_id_uploaded_idx ON media_uploaded(media_id);",
    "CREATE TABLE `media_operations` (                                `id`\t        INTEGER PRIMARY KEY AUTOINCREMENT,                                `operation`\t    INTEGER,                                `data`\t\t    TEXT default '',                                `web_delete`\tINTEGER default 0                                ); ",
    "ALTER TABLE media ADD COLUMN telemetry_metadata TEXT default '';",
    "ALTER TABLE media ADD COLUMN codec TEXT default '';",
};
static_assert(sizeof(kUpgrades) / sizeof(kUpgrades[0]) == kMediaSchemaVersion, "one text per version step");

}  // namespace

namespace {

// An empty library beside a watch list that holds folders was cut off (a full
// disk, a crash before its first write): it is told like a damaged one, with
// the offer to index the folders again, not taken for a new library.
bool emptyBesideWatchedFolders(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0) return false;
    const size_t slash = path.rfind('/');
    // The media folder service's list of watched folders lives in the same folder.
    const std::string list = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/MediaFolders.db";
    sqlite3* db = nullptr;
    bool folders = false;
    if (sqlite3_open_v2(list.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT 1 FROM tblMediaFolders LIMIT 1", -1, &stmt, nullptr) == SQLITE_OK)
            folders = sqlite3_step(stmt) == SQLITE_ROW;
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return folders;
}

}  // namespace

KXMediaServiceDatabase::KXMediaServiceDatabase(const std::string& path)
    : KXDatabase(path, emptyBesideWatchedFolders(path)) {}

std::string KXMediaServiceDatabase::GetUserId() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_userId;
}

void KXMediaServiceDatabase::SetUserId(const std::string& userId) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_userId = userId;
}

int KXMediaServiceDatabase::CreateTables() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    int exists;
    {
        Statement check(*this, "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'table_version';");
        if (!check.ok()) return -1;
        int rc = check.step();
        if (rc == SQLITE_ROW) return -100;
        // A check that could not run creates nothing: answering 0 then would
        // report a library without tables as made.
        if (rc != SQLITE_DONE) return rc;
        exists = 0;
    }
    int rc = ExecuteQuery("BEGIN IMMEDIATE TRANSACTION");
    if (rc != SQLITE_OK) return rc;
    rc = ExecuteQuery(kCreateSchema);
    for (const VersionEntry& e : kVersions) {
        if (rc != SQLITE_OK) break;
        Statement ins(*this, "INSERT INTO table_version (table_name, version) VALUES (@name, @version);");
        rc = ins.bind("@name", std::string(e.table)).bind("@version", int64_t(e.target)).run();
    }
    if (rc == SQLITE_OK) rc = ExecuteQuery("COMMIT TRANSACTION");
    if (rc != SQLITE_OK) {
        ExecuteQuery("ROLLBACK TRANSACTION");
        return rc;
    }
    return exists;
}

int KXMediaServiceDatabase::SchemaVersion() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    int version = -1;
    for (const VersionEntry& e : kVersions) {
        Statement s(*this, "SELECT version FROM table_version WHERE table_name = @name");
        if (!s.ok()) return -1;
        if (s.bind("@name", std::string(e.table)).step() != SQLITE_ROW || s.isNull(0)) continue;
        const int64_t stored = GetColumnInt(s, "version");
        if (stored <= 0) continue;
        // An entry at its own target is current, whatever number that target has.
        int effective = stored >= e.target ? kMediaSchemaVersion : static_cast<int>(stored);
        if (version < 0 || effective < version) version = effective;
    }
    return version;
}

int KXMediaServiceDatabase::applyUpgrade(int fromVersion) {
    int rc = ExecuteQuery("BEGIN IMMEDIATE TRANSACTION");
    if (rc != SQLITE_OK) return rc;
    rc = ExecuteQuery(kUpgrades[fromVersion]);
    if (rc == SQLITE_OK) {
        // Rows already above the step's version keep it: a table whose own target
        // is higher would otherwise be recorded lower, and a later start would run
        // its upgrades again on a table that has them (a duplicate column fails).
        Statement s(*this, "UPDATE table_version SET version = @to WHERE version < @to");
        rc = s.bind("@to", int64_t(fromVersion + 1)).run();
    }
    if (rc == SQLITE_OK) fault("upgrade-before-commit");
    if (rc == SQLITE_OK) rc = ExecuteQuery("COMMIT TRANSACTION");
    if (rc != SQLITE_OK) {
        ExecuteQuery("ROLLBACK TRANSACTION");
        // The caller sees only the code, not which step failed or where the file was left.
        KX_LOG_ERROR("KXMediaServiceDatabase::UpdateTables: upgrade from version %d failed (%s); "
                     "the file stays at version %d\n", fromVersion, sqlite3_errstr(rc), fromVersion);
    }
    return rc;
}

int KXMediaServiceDatabase::UpdateTables() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    int version = SchemaVersion();
    if (version < 0) return 0;  // no version rows: nothing we know how to upgrade
    for (int v = version; v < kMediaSchemaVersion; ++v) {
        // An upgrade of a large library takes a while: the line tells a slow first start from a hang.
        KX_LOG_INFO("KXMediaServiceDatabase: upgrading the media database from version %d\n", v);
        if (int rc = applyUpgrade(v); rc != SQLITE_OK) return rc;
    }
    return 0;
}

int KXMediaServiceDatabase::Initialise() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_initialised) return 0;
    m_initialised = true;
    if (!m_handle) return -1;
    int rc = CreateTables();
    if (rc == -100) rc = UpdateTables();
    // The recent media are read newest import first, page by page: an index serves that order. It is
    // no part of a schema version, so older programs open the file as before; without it every page
    // of the paged recent media (a request's "offset" and "limit") would scan the whole media table.
    // The warning is the only trace of pages read that way.
    if (rc == 0 && ExecuteQuery("CREATE INDEX IF NOT EXISTS import_date_idx ON media(import_date);") != SQLITE_OK)
        KX_LOG_WARNING("KXMediaServiceDatabase: no index on the import dates\n");
    return rc;
}

}  // namespace KavexDatabase
