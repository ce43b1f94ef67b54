/*
 * Tells whether an SQLite file is damaged and, if it is, hands it with its companion files to
 * setAsideDamagedFile. The private check opens its own short-lived connection and ends in one of
 * three verdicts. Damaged is the one that moves a file; Unknown, such as a file that stays locked,
 * leaves it in place.
 */
#include "sdk-core/sqlite/database_check.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/set_aside.h"

namespace {

bool damagedCode(int rc) {
    // Extended codes keep the primary code in the low byte: SQLITE_CORRUPT_VTAB is 267, and 267 &
    // 0xff gives 11, SQLITE_CORRUPT.
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

enum class Verdict { Sound, Damaged, Unknown };

Verdict check(const std::string& path, bool emptyIsDamaged) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return Verdict::Sound;  // missing: a new one is made
    if (!S_ISREG(st.st_mode)) {
        KX_LOG_ERROR("KXDB: %s is no file\n", path.c_str());
        return Verdict::Damaged;
    }
    if (st.st_size == 0) {
        if (!emptyIsDamaged) return Verdict::Sound;  // made and not yet written: a new one
        KX_LOG_ERROR("KXDB: %s is empty, yet other files show it held data\n", path.c_str());
        return Verdict::Damaged;
    }
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    Verdict verdict = Verdict::Unknown;
    std::string why;
    if (rc == SQLITE_OK) {
        // The check must not change the file: no checkpoint of its log when it closes.
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* stmt = nullptr;
        // The argument 1 stops the check at the first problem. A sound file answers with the
        // single row "ok"; other text describes the damage.
        rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &stmt, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(stmt, 0);
            why = text ? reinterpret_cast<const char*>(text) : "";
            verdict = why == "ok" ? Verdict::Sound : Verdict::Damaged;
        } else {
            rc = sqlite3_extended_errcode(db);
            why = sqlite3_errmsg(db);
            verdict = damagedCode(rc) ? Verdict::Damaged : Verdict::Unknown;
        }
        sqlite3_finalize(stmt);
    } else {
        why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        verdict = damagedCode(rc) ? Verdict::Damaged : Verdict::Unknown;
    }
    // SQLite can hand out a handle even when opening fails, so both branches end here. The message
    // was copied into why first, since closing frees it.
    sqlite3_close(db);
    if (verdict == Verdict::Damaged) KX_LOG_ERROR("KXDB: %s failed its check: %s\n", path.c_str(), why.c_str());
    if (verdict == Verdict::Unknown)
        KX_LOG_WARNING("KXDB: %s could not be checked (%s); it is opened as it is\n", path.c_str(), why.c_str());
    return verdict;
}

}  // namespace

bool kxSetAsideDamagedDatabase(const std::string& path, std::string* movedTo, bool emptyIsDamaged) {
    // An empty path and ":memory:" name no file on disk, so they return before check runs.
    if (path.empty() || path == ":memory:" || check(path, emptyIsDamaged) != Verdict::Damaged) return false;
    return setAsideDamagedFile(path, {"-wal", "-shm", "-journal"}, movedTo);
}
