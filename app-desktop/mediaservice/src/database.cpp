#include <ctime>

#include <cstdio>

#include "app-desktop/mediaservice/media_database.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/sqlite/database_check.h"
#include "sdk-core/sqlite/sqlite3_database.h"
#include "statement.h"

namespace KavexDatabase {

const char* const MediaColumns =
    "zemi,filename,type,subtype,creation_date,import_date,size,camera_model,managed_folder,parent_zemi,"
    "watch_folder,height,width,duration,lumitag_tags,state,activity,title,location,equipment,rotation,batch_id,"
    "created_at,updated_at,revision_number,camera_firmware_version,camera_lens_model,frame_scale,frame_rate,"
    "bitrate,photo_type,photo_interval,exposure_seconds,metering_mode,mode_3d,clarisk,camera_raw,"
    "broadcast_range,field_of_view,low_light,broad_lens,clarisk_sharpness,clarisk_neutral_color,"
    "clarisk_iso_limit,clarisk_ev_compensation,clarisk_white_balance,latMin,latMax,lonMin,lonMax,"
    "telemetry_metadata,codec";
const char* const MediaColumnsWithId =
    "media_id,zemi,filename,type,subtype,creation_date,import_date,size,camera_model,managed_folder,parent_zemi,"
    "watch_folder,height,width,duration,lumitag_tags,state,activity,title,location,equipment,rotation,batch_id,"
    "created_at,updated_at,revision_number,camera_firmware_version,camera_lens_model,frame_scale,frame_rate,"
    "bitrate,photo_type,photo_interval,exposure_seconds,metering_mode,mode_3d,clarisk,camera_raw,"
    "broadcast_range,field_of_view,low_light,broad_lens,clarisk_sharpness,clarisk_neutral_color,"
    "clarisk_iso_limit,clarisk_ev_compensation,clarisk_white_balance,latMin,latMax,lonMin,lonMax,"
    "telemetry_metadata,codec";
const char* const CollectionColumns = "collection_guid,name,creation_date,modified_date";
const char* const CollectionColumnsWithId = "collection_id,collection_guid,name,creation_date,modified_date";
const char* const MediaCollectionColumns = "collection_id,media_id";

namespace {
std::string formatTime(bool utc, const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (utc)
        gmtime_r(&now, &tm);
    else
        localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}
}  // namespace

std::string GetCurrentLocalTime() { return formatTime(false, "%Y-%m-%dT%H:%M:%S"); }
std::string GetCurrentUtcTime() { return formatTime(true, "%Y-%m-%dT%H:%M:%SZ"); }

std::string NormalizeDateText(const std::string& text) {
    if (text.size() <= 10) return text;
    std::string out = text;
    out[4] = '-';
    out[7] = '-';
    out[10] = 'T';
    return out;
}

// "/" is the Linux form of the folder separator (a backslash on the other platform).
std::string FolderPrefix(const std::string& folder) {
    if (!folder.empty() && folder.back() == '/') return folder;
    return folder + "/";
}

std::string EscapeQuotes(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '\'') out += '\'';
    }
    return out;
}

std::string EscapeFolderPath(const std::string& folder) { return EscapeQuotes(FolderPrefix(folder)); }

std::string IntToString(int32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", value);
    return buf;
}

std::string DoubleToString(double value) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%f", value);
    return buf;
}

std::string UInt64ToString(uint64_t value) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(value));
    return buf;
}

KXDatabase::KXDatabase(const std::string& path, bool emptyIsDamaged) : m_cache(new detail::StatementCache) {
    // A damaged library is moved aside and a new one made, rather than read and written on.
    kxSetAsideDamagedDatabase(path, nullptr, emptyIsDamaged);
    // Without SQLite's own mutex, for speed: every statement on this handle, the access layer's
    // borrowed commands included, runs under m_mutex, which serialises them already.
    int rc = sqlite3_open_v2(path.c_str(), &m_handle,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // Every later operation fails without any other trace of why.
        KX_LOG_ERROR("KXDatabase: could not open %s: %s\n", path.c_str(),
                     m_handle ? sqlite3_errmsg(m_handle) : sqlite3_errstr(rc));
        sqlite3_close(m_handle);
        m_handle = nullptr;
        return;
    }
    // Another process (or a crashed run's recovery) may hold the file briefly.
    sqlite3_busy_timeout(m_handle, 5000);
    kxUseWriteAheadLog(m_handle, path);
    // Each operation runs in a savepoint; keep its sub-journal in memory rather than in a temp file.
    sqlite3_exec(m_handle, "PRAGMA temp_store = MEMORY", nullptr, nullptr, nullptr);
    sqlite3_exec(m_handle, "PRAGMA cache_size = -65536", nullptr, nullptr, nullptr);
}

KXDatabase::~KXDatabase() {
    m_cache.reset();
    if (m_handle) sqlite3_close_v2(m_handle);
}

void KXDatabase::setStatementReuse(bool on) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    m_cache->reuse = on;
    if (!on) m_cache->clear();
}

// -1 without a connection, -2 for an empty text (both printed), else 0.
static int unusable(sqlite3* handle, const std::string& sql) {
    if (!handle) {
        std::printf("db NULL\n");
        return -1;
    }
    if (sql.empty()) {
        std::printf("query size <= 0\n");
        return -2;
    }
    return 0;
}

int KXDatabase::ExecuteQuery(const std::string& sql) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (int rc = unusable(m_handle, sql)) return rc;
    char* error = nullptr;
    int rc = sqlite3_exec(m_handle, sql.c_str(), nullptr, nullptr, &error);
    if (error) {
        std::printf("error: %s\n", error);
        sqlite3_free(error);
    }
    return rc;
}

int64_t KXDatabase::QueryInt64(const std::string& sql) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (int rc = unusable(m_handle, sql)) return rc;
    // Its failures are its results (-3, -4): nothing is printed for them.
    Statement s(*this, sql, Statement::Errors::Quiet);
    if (!s.ok()) return -3;
    if (s.step() != SQLITE_ROW) return -4;
    return s.int64(0);
}

int KXDatabase::QueryInt(const std::string& sql) { return static_cast<int>(QueryInt64(sql)); }

}  // namespace KavexDatabase
