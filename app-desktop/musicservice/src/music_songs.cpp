// Song rows of the music database, keyed by the catalogue number.
#include <cstdio>

#include "app-desktop/musicservice/music_info.h"
#include "app-desktop/musicservice/music_service_dal.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/sqlite/guid.h"
#include "sdk-core/sqlite/sqlite3_database.h"

namespace {
// A missing return code counts as a failure, just like a code other than zero, so the result of a
// database call can be tested in one step without a separate null check.
bool songOk(const KXReturnCode& rc) { return rc && rc->GetCode() == 0; }

// Versions and tempos are stored as unsigned 32-bit numbers: a catalogue song
// without one (-1) is stored as 4294967295.
int64_t unsigned32(int32_t value) { return int64_t(uint32_t(value)); }

// Both statements in writeSong are built from this one list, and each name doubles as the name of
// its parameter once "@" is put in front. A column added here therefore needs an entry in
// writeSong's values too. The song_ID and song_GUID columns are left out: the first is read back
// after the write, the second is filled in by UpdateSongGUID.
const char* const kSongColumns[] = {"song_catID", "song_package", "song_active", "song_default", "song_beats",
                                    "song_create", "song_expire", "song_blob", "title_key", "artist_key",
                                    "author_key", "genre_ID", "song_version", "song_catNumID", "song_size"};
}  // namespace

// The column name is pasted into the statement, because SQL parameters can stand for values but
// not for column names. Pass only names fixed in the code, never text from outside. The method
// neither locks nor tests m_database, so the caller must have made sure that the database is open.
KXReturnCode KXMusicServiceDAL::readSongColumn(const char* column, int32_t id, KXDBRow& row) {
    KXDBCommand cmd = m_database->CreateCommand(std::string("SELECT ") + column +
                                                " FROM [song_table] WHERE [song_catNumID] = @song_catNumID;");
    cmd->AddParameter("@song_catNumID", static_cast<int64_t>(id));
    return cmd->ExecuteScalar(row);
}

// Tells whether a row has this catalogue number. A closed database or a failed query also gives
// false, so false does not prove that the song is absent. The lock is recursive, which lets
// AddSongToTable call this while it already holds it.
bool KXMusicServiceDAL::IsSongInTable(int32_t id) {
    static const char* const kName = "KXMusicServiceDAL::IsSongInTable";
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_database) return false;
    KXDBCommand cmd =
        m_database->CreateCommand("SELECT COUNT(*) FROM [song_table] WHERE [song_catNumID] = @song_catNumID;");
    cmd->AddParameter("@song_catNumID", static_cast<int64_t>(id));
    KXDBRow row;
    // COUNT(*) yields a row even when no song matches, so having a row is not enough; the number
    // in it decides below.
    if (songOk(cmd->ExecuteScalar(row)) && row && !row->GetEntities().empty()) {
        const int64_t count = row->GetEntities().front()->GetInt64Value();
        KX_LOG_INFO("KXMusicServiceDAL: %s entities->size() = %d for songID = %d\n", kName,
                    int(row->GetEntities().size()), id);
        KX_LOG_INFO("KXMusicServiceDAL: %s songCount = %d for songID = %d\n", kName, int(count), id);
        if (count > 0) {
            KX_LOG_INFO("KXMusicServiceDAL: %s songID = %d is in the DB\n", kName, id);
            return true;
        }
    }
    KX_LOG_INFO("KXMusicServiceDAL: %s songID = %d is NOT in the DB\n", kName, id);
    return false;
}

// Returns -1 for a song that is not there, a closed database or a failed read, and also for a song
// stored without a version. AddSongToTable compares the result as unsigned, where -1 becomes
// 4294967295, so none of these cases looks older than the catalogue's version.
int32_t KXMusicServiceDAL::GetSongVersionNum(int32_t id) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_database || !IsSongInTable(id)) return -1;
    KXDBRow row;
    if (!songOk(readSongColumn("song_version", id, row)) || !row) return -1;
    KX_LOG_INFO("KXMusicServiceDAL: %s songCount = %d for songID = %d\n", "KXMusicServiceDAL::GetSongVersionNum",
                int(row->GetEntities().size()), id);
    if (row->GetEntities().empty()) return -1;
    // Narrowing undoes unsigned32: a stored 4294967295 comes back as -1, while a version such as 7
    // stays 7.
    return static_cast<int32_t>(row->GetEntities().front()->GetInt64Value());
}

// Turns the catalogue number into the row's own song_ID, which the link tables use. The return
// code is 0 whatever happens; failure shows only as a rowId of -1, so callers must test rowId, as
// writeSong does.
KXReturnCode KXMusicServiceDAL::GetRowIDForSong(int32_t id, int64_t& rowId) {
    rowId = -1;
    KXDBRow row;
    // The order of the tests matters: readSongColumn uses m_database unchecked, and row may be
    // looked into only after it is known to be set.
    if (m_database && IsSongInTable(id) && songOk(readSongColumn("song_ID", id, row)) && row &&
        !row->GetEntities().empty()) {
        rowId = row->GetEntities().front()->GetInt64Value();
    } else {
        KX_LOG_ERROR("KXMusicServiceDAL: %s problem with the database\n", "KXMusicServiceDAL::GetRowIDForSong");
    }
    return makeReturnCode(0);
}

// On a failure or a missing row, blob is left as the caller passed it. AddSongToTable hands in an
// empty string and so can read "still empty" as "nothing stored".
KXReturnCode KXMusicServiceDAL::GetSongBlobFromTable(int32_t id, std::string& blob) {
    static const char* const kName = "KXMusicServiceDAL::GetSongBlobFromTable";
    // Its callers hold the lock already; taking it again keeps other callers safe.
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_database) {
        KX_LOG_ERROR("KXMusicServiceDAL: %s problem with the database\n", kName);
        return makeReturnCode(0);
    }
    KXDBRow row;
    KXReturnCode rc = readSongColumn("song_blob", id, row);
    if (!songOk(rc) || !row || row->GetEntities().empty()) {
        KX_LOG_INFO("KXMusicServiceDAL: %s did not find a record for songID = %d\n", kName, id);
        return rc;
    }
    blob = row->GetEntities().front()->GetStringValue();
    return rc;
}

// Writes one song with everything that hangs on it, in an order set by the ids: the genre comes
// first because the song row stores its genre_ID, then the row itself, then the vibes and
// durations, whose links need the row's id. Any failed step returns at once, before downloadNeeded
// is set. The caller must have checked m_database.
KXReturnCode KXMusicServiceDAL::writeSong(const KXMusicInfo& song, bool insert, bool& downloadNeeded) {
    const char* op = insert ? "KXMusicServiceDAL::InsertSongIntoTable" : "KXMusicServiceDAL::UpdateSongDataInTable";
    int64_t genreId = -1;
    // Despite its name this adds the genre when the table does not have it yet, so a new genre is
    // no error here.
    KXReturnCode rc = GetGenreIDFromTable(genreId, song.genre);
    if (!songOk(rc)) {
        KX_LOG_ERROR("KXMusicServiceDAL: %s could not add genre to the table\n", op);
        return rc;
    }
    // Sixteen characters are enough for any 32-bit number: the longest, -2147483648, takes 11 and
    // the closing zero. The number is stored twice, as text in song_catID and as an integer in
    // song_catNumID, and the queries here search by the integer.
    char catId[16];
    std::snprintf(catId, sizeof catId, "%d", song.id);
    std::vector<KXDBParameter> values = {
        std::make_shared<KXDBParameterObj>("@song_catID", std::string(catId)),
        std::make_shared<KXDBParameterObj>("@song_package", song.package_url),
        std::make_shared<KXDBParameterObj>("@song_active", int64_t(song.active ? 1 : 0)),
        std::make_shared<KXDBParameterObj>("@song_default", int64_t(song.isDefault ? 1 : 0)),
        std::make_shared<KXDBParameterObj>("@song_beats", unsigned32(song.bpm)),
        std::make_shared<KXDBParameterObj>("@song_create", song.effective_date),
        std::make_shared<KXDBParameterObj>("@song_expire", song.expiry_date),
        std::make_shared<KXDBParameterObj>("@song_blob", std::string()),
        std::make_shared<KXDBParameterObj>("@title_key", song.title),
        std::make_shared<KXDBParameterObj>("@artist_key", song.artist),
        std::make_shared<KXDBParameterObj>("@author_key", song.author),
        std::make_shared<KXDBParameterObj>("@genre_ID", genreId),
        std::make_shared<KXDBParameterObj>("@song_version", unsigned32(song.version)),
        std::make_shared<KXDBParameterObj>("@song_catNumID", int64_t(song.id)),
        std::make_shared<KXDBParameterObj>("@song_size", int64_t(song.package_size)),
    };
    std::string sql;
    if (insert) {
        std::string names, params;
        // The separator closes one bracket and opens the next, and the statement below supplies
        // the outermost pair. Two columns give "song_catID],[song_package" for the names and
        // "@song_catID, @song_package" for the parameters.
        for (const char* c : kSongColumns) {
            names += std::string(names.empty() ? "" : "],[") + c;
            params += std::string(params.empty() ? "@" : ", @") + c;
        }
        sql = "INSERT INTO [song_table] ([" + names + "]) VALUES (" + params + ");";
    } else {
        std::string sets;
        for (const char* c : kSongColumns) {
            const std::string name(c);
            // An update keeps the stored blob, and song_catNumID is the key that the WHERE clause
            // searches by, so neither is assigned.
            if (name == "song_blob" || name == "song_catNumID") continue;
            sets += (sets.empty() ? "[" : ", [") + name + "] = @" + name;
        }
        sql = "UPDATE [song_table] SET " + sets + " WHERE [song_catNumID] = @song_catNumID";
    }
    KXDBCommand cmd = m_database->CreateCommand(sql);
    for (const KXDBParameter& p : values) {
        // This must match the columns skipped above: the UPDATE text has no @song_blob to bind.
        // The @song_catNumID parameter stays, since the WHERE clause needs it.
        if (!insert && p->GetName() == "@song_blob") continue;
        cmd->AddParameterObj(p);
    }
    rc = cmd->ExecuteNonQuery();
    if (!songOk(rc)) {
        if (insert)
            KX_LOG_ERROR("KXMusicServiceDAL: %s could not add the song data to the table\n", op);
        else
            KX_LOG_ERROR("KXMusicServiceDAL: %s could not update the song data inx the table\n", op);
        return rc;
    }
    // After an insert the id has to be fetched now, because adding vibes or durations can insert
    // further rows and change what the last inserted id is. An update inserts no song row, so its
    // id is looked up by catalogue number instead.
    int64_t rowId = -1;
    if (insert) rc = m_database->GetLastInsertRowId(rowId);
    else rc = GetRowIDForSong(song.id, rowId);
    if (!songOk(rc) || rowId < 1) {
        KX_LOG_ERROR("KXMusicServiceDAL: %s problem adding song to table - bad ID?\n", op);
        return rc;
    }
    rc = AddVibesToTable(rowId, song.vibes);
    if (!songOk(rc)) {
        KX_LOG_ERROR("KXMusicServiceDAL: %s could not add the vibes to the table\n", op);
        return rc;
    }
    rc = AddDurationsToTable(rowId, song.durations);
    if (!songOk(rc)) {
        KX_LOG_ERROR("KXMusicServiceDAL: %s could not add the durations to the table\n", op);
        return rc;
    }
    // Reached only when the row and its links are written. An update asks for a download as well,
    // since the blob it left in place belongs to the earlier version.
    downloadNeeded = true;
    return makeReturnCode(0);
}

// Does not look for an existing row and takes no lock; AddSongToTable does both before it calls
// this.
KXReturnCode KXMusicServiceDAL::InsertSongIntoTable(KXMusicInfo song, bool& downloadNeeded) {
    static const char* const kName = "KXMusicServiceDAL::InsertSongIntoTable";
    KX_LOG_INFO("KXMusicServiceDAL: %s songID = %d for song version = %d\n", kName, song.id, song.version);
    if (!m_database) {
        KX_LOG_ERROR("KXMusicServiceDAL: %s database is messed up\n", kName);
        return makeReturnCode(0);
    }
    return writeSong(song, true, downloadNeeded);
}

// The row is matched by song_catNumID alone, and its blob and GUID are not touched. The lock is
// again left to the caller, AddSongToTable.
KXReturnCode KXMusicServiceDAL::UpdateSongDataInTable(KXMusicInfo song, bool& downloadNeeded) {
    static const char* const kName = "KXMusicServiceDAL::UpdateSongDataInTable";
    KX_LOG_INFO("KXMusicServiceDAL: %s songID = %d for song version = %d\n", kName, song.id, song.version);
    if (!m_database) {
        KX_LOG_ERROR("KXMusicServiceDAL: %s problem with the database\n", kName);
        return makeReturnCode(0);
    }
    return writeSong(song, false, downloadNeeded);
}

// Gives a song a GUID if it has none. The stored value is read first, so calling this again for
// the same song changes nothing.
KXReturnCode KXMusicServiceDAL::UpdateSongGUID(int32_t id) {
    static const char* const kName = "KXMusicServiceDAL::UpdateSongGUID";
    if (!m_database || !IsSongInTable(id)) {
        KX_LOG_ERROR("KXMusicServiceDAL: %s problem with the database\n", kName);
        return makeReturnCode(0);
    }
    KXDBRow row;
    KXReturnCode rc = readSongColumn("song_GUID", id, row);
    if (!songOk(rc) || !row || row->GetEntities().empty()) {
        KX_LOG_INFO("KXMusicServiceDAL: %s did not find a record for songID = %d\n", kName, id);
        return rc;
    }
    if (!row->GetEntities().front()->GetStringValue().empty()) return rc;  // a GUID, once given, stays
    KXGUIDObj guid;
    guid.Generate();
    KXDBCommand cmd = m_database->CreateCommand(
        "UPDATE [song_table] SET [song_GUID] = @song_GUID WHERE [song_catNumID] = @song_catNumID;");
    cmd->AddParameter("@song_GUID", guid.ToString());
    cmd->AddParameter("@song_catNumID", static_cast<int64_t>(id));
    rc = cmd->ExecuteNonQuery();
    if (!songOk(rc))
        KX_LOG_ERROR("KXMusicServiceDAL: %s problem updating song GUID for songID = %d\n", kName, id);
    return rc;
}

// Brings one catalogue song into the table under a single lock, so the look-up and the write
// cannot be split by another thread using the same lock. With version 3 stored and 5 in the
// catalogue the row is updated; with 5 and 5 it stays, and only a missing blob asks for a
// download. A catalogue song without a version counts as 4294967295 and so replaces any lower
// stored number.
KXReturnCode KXMusicServiceDAL::AddSongToTable(KXMusicInfo song, bool& downloadNeeded) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    KX_LOG_INFO("KXMusicServiceDAL: %s songID = %d for song version = %d\n", "KXMusicServiceDAL::AddSongToTable",
                song.id, song.version);
    // Cleared before anything can return, so the caller never sees a leftover value after a
    // failure.
    downloadNeeded = false;
    if (!m_database) {
        KX_LOG_ERROR("KXMusicServiceDAL: %s database is messed up\n", "KXMusicServiceDAL::AddSongToTable");
        return makeReturnCode(0);
    }
    KXReturnCode rc;
    if (IsSongInTable(song.id)) {
        // Both as unsigned 32-bit numbers: a song stored without a version is never rewritten.
        if (uint32_t(GetSongVersionNum(song.id)) < uint32_t(song.version)) {
            rc = UpdateSongDataInTable(song, downloadNeeded);
        } else {
            std::string blob;
            rc = GetSongBlobFromTable(song.id, blob);
            // The blob is also empty when reading it failed, so a download is asked for in that
            // case too.
            if (blob.empty()) downloadNeeded = true;
        }
    } else {
        rc = InsertSongIntoTable(song, downloadNeeded);
    }
    // Runs after all three outcomes, so a row that needed no rewriting still gets a GUID if it
    // lacks one.
    if (songOk(rc)) rc = UpdateSongGUID(song.id);
    return rc;
}

KXReturnCode KXMusicServiceDAL::RemoveSongFromDatabase(int32_t id) {
    static const char* const kName = "KXMusicServiceDAL::RemoveSongFromDatabase";
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_database) {
        KX_LOG_ERROR("KXMusicServiceDAL: %s problem with the database\n", kName);
        return makeReturnCode(0);
    }
    // A song that is not there counts as removed, so removing it twice is no error.
    if (!IsSongInTable(id)) return makeReturnCode(0);
    KXDBCommand cmd = m_database->CreateCommand("DELETE FROM [song_table] WHERE [song_catNumID] = @song_catNumID;");
    cmd->AddParameter("@song_catNumID", static_cast<int64_t>(id));
    KXReturnCode rc = cmd->ExecuteNonQuery();
    if (!songOk(rc))
        KX_LOG_ERROR("KXMusicServiceDAL: %s problem removing songID = %d from the database\n", kName, id);
    return rc;
}

// Removes songs strictly below the given version: 5 removes version 4 and keeps 5. Songs stored
// without a version hold 4294967295, more than any 32-bit signed argument, and are therefore kept.
KXReturnCode KXMusicServiceDAL::RemoveSongsFromDatabaseByVersion(int32_t version) {
    static const char* const kName = "KXMusicServiceDAL::RemoveSongsFromDatabaseByVersion";
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_database) {
        KX_LOG_ERROR("KXMusicServiceDAL: %s problem with the database\n", kName);
        return makeReturnCode(0);
    }
    KXDBCommand cmd = m_database->CreateCommand("DELETE FROM [song_table] WHERE [song_version] < @song_version;");
    cmd->AddParameter("@song_version", static_cast<int64_t>(version));
    KXReturnCode rc = cmd->ExecuteNonQuery();
    if (!songOk(rc))
        KX_LOG_ERROR("KXMusicServiceDAL: %s problem removing songs below version num = %d from the database\n", kName,
                     version);
    return rc;
}

// Zero stands for an empty table, but also for a closed database or a failed query; only the log
// tells a failed query apart.
int32_t KXMusicServiceDAL::GetSongRecordCount() {
    static const char* const kName = "KXMusicServiceDAL::GetSongRecordCount";
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_database) return 0;
    KXDBRow row;
    if (!songOk(m_database->CreateCommand("SELECT COUNT(*) FROM [song_table];")->ExecuteScalar(row)) || !row) {
        KX_LOG_INFO("KXMusicServiceDAL: %s problem getting songCount from DB\n", kName);
        return 0;
    }
    if (row->GetEntities().empty()) {
        KX_LOG_INFO("KXMusicServiceDAL: %s songCount is zero in DB\n", kName);
        return 0;
    }
    const int32_t count = static_cast<int32_t>(row->GetEntities().front()->GetInt64Value());
    KX_LOG_INFO("KXMusicServiceDAL: %s entities->size() = %d\n", kName, int(row->GetEntities().size()));
    KX_LOG_INFO("KXMusicServiceDAL: %s songCount = %d\n", kName, count);
    return count;
}
