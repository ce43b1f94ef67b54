// Song rows read back as the song-information JSON the service's clients get.
#include <cjson/cJSON.h>
#include <cstdio>

#include "app-desktop/musicservice/music_info.h"
#include "app-desktop/musicservice/music_service_dal.h"
#include "app-desktop/musicservice/song_folder.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/sqlite/sqlite3_database.h"

namespace {
bool queryOk(const KXReturnCode& rc) { return rc && rc->GetCode() == 0; }

std::string queryPrint(cJSON* root) {
    char* text = cJSON_PrintUnformatted(root);
    std::string out = text ? text : "";
    cJSON_free(text);
    cJSON_Delete(root);
    return out;
}

const char* const kLiveSongs = "SELECT * FROM [song_table] WHERE julianday(song_expire) > julianday('now')";

void logNoDatabase(const char* name) {
    KX_LOG_ERROR("KXMusicServiceDAL: %s problem with the database\n", name);
}

// Reads the live songs up to the first default one whose fill succeeds; the end of
// the rows is no failure. The reader is closed when no error is pending.
KXReturnCode readDefaultSong(KXMusicServiceDAL& dal, KXReturnCode rc, const KXDBReader& reader, KXMusicInfo& song,
                             bool& found) {
    found = false;
    while (queryOk(rc) && reader) {
        KXDBRow row;
        rc = reader->Read(row);
        if (!queryOk(rc)) break;
        song = KXMusicInfo();
        rc = dal.FillInSongInfoDataFromRow(song, row);
        if (queryOk(rc) && song.isDefault) {
            found = true;
            break;
        }
    }
    if (rc && rc->GetCode() == KXDBCode::kNoMoreRows) rc = makeReturnCode(0);
    if (queryOk(rc) && reader) rc = reader->Close();
    return rc;
}
}  // namespace

KXReturnCode KXMusicServiceDAL::FillInSongInfoDataFromRow(KXMusicInfo& song, const KXDBRow& row) {
    static const char* const kName = "KXMusicServiceDAL::FillInSongInfoDataFromRow";
    if (!m_database) {
        logNoDatabase(kName);
        return makeReturnCode(0);
    }
    KXReturnCode rc = makeReturnCode(0);
    int64_t rowId = -1, active = 0, isDefault = 0;
    static const std::vector<KXDBRowEntity> kNoColumns;
    for (const KXDBRowEntity& e : row ? row->GetEntities() : kNoColumns) {
        try {
            const std::string& n = e->GetName();
            if (n == "song_ID") rowId = e->GetInt64Value();
            else if (n == "song_catNumID") song.id = static_cast<int32_t>(e->GetInt64Value());
            else if (n == "song_package") song.package_url = e->GetStringValue();
            else if (n == "song_blob") song.song_blob = e->GetStringValue();
            else if (n == "title_key") song.title = e->GetStringValue();
            else if (n == "artist_key") song.artist = e->GetStringValue();
            else if (n == "genre_ID") rc = GetGenreNameFromTable(song.genre, e->GetInt64Value());
            else if (n == "song_size") song.package_size = static_cast<int32_t>(e->GetInt64Value());
            else if (n == "song_beats") song.bpm = static_cast<int32_t>(e->GetInt64Value());
            else if (n == "song_version") song.version = static_cast<int32_t>(e->GetInt64Value());
            else if (n == "song_create") song.effective_date = e->GetStringValue();
            else if (n == "song_expire") song.expiry_date = e->GetStringValue();
            else if (n == "song_active") active = e->GetInt64Value();
            else if (n == "song_default") isDefault = e->GetInt64Value();
            else if (n == "song_GUID") song.song_guid = e->GetStringValue();
        } catch (const std::exception& ex) {
            KX_LOG_ERROR("KXMusicServiceDAL: %s exception code = %s\n", kName, ex.what());
            rc = makeReturnCode(-1);
        } catch (const char* text) {
            KX_LOG_ERROR("KXMusicServiceDAL: %s exception string = %s\n", kName, text);
            rc = makeReturnCode(-1);
        } catch (const std::string& text) {
            KX_LOG_ERROR("KXMusicServiceDAL: %s exception string = %s\n", kName, text.c_str());
            rc = makeReturnCode(-1);
        } catch (...) {
            KX_LOG_ERROR("KXMusicServiceDAL: %s unknown exception type\n", kName);
            rc = makeReturnCode(-1);
        }
    }
    if (rowId == -1) {
        KX_LOG_ERROR("KXMusicServiceDAL: %s song ID not found for a record\n", kName);
        return rc;
    }
    song.active = active == 1;  // a flag column holding anything else reads as not set
    song.isDefault = isDefault == 1;
    rc = GetVibesListForSong(rowId, song.vibes);
    if (queryOk(rc)) rc = GetDurationsListForSong(rowId, song.durations);
    return rc;
}

KXReturnCode KXMusicServiceDAL::AddSongInfoToJSON(cJSON* object, KXMusicInfo song) {
    char id[16];
    std::snprintf(id, sizeof id, "%d", song.id);
    cJSON_AddStringToObject(object, "id", id);
    cJSON_AddStringToObject(object, "package_url", song.package_url.c_str());
    cJSON_AddStringToObject(object, "song_file_path", GetLocalSongDirFromSongZipURL(song.package_url).c_str());
    cJSON_AddStringToObject(object, "song_blob", song.song_blob.c_str());
    if (showVersion) song.title += " (v." + std::to_string(song.version) + ")";
    cJSON_AddStringToObject(object, "title", song.title.c_str());
    cJSON_AddNumberToObject(object, "version", song.version);
    cJSON_AddStringToObject(object, "artist", song.artist.c_str());
    cJSON_AddStringToObject(object, "genre", song.genre.c_str());
    cJSON_AddNumberToObject(object, "package_size", song.package_size);
    cJSON_AddNumberToObject(object, "bpm", song.bpm);
    cJSON_AddBoolToObject(object, "active", song.active);
    cJSON_AddBoolToObject(object, "default", song.isDefault);
    cJSON_AddStringToObject(object, "effective_date", song.effective_date.c_str());
    cJSON_AddStringToObject(object, "expiry_date", song.expiry_date.c_str());
    cJSON_AddStringToObject(object, "song_guid", song.song_guid.c_str());
    if (!song.vibes.empty()) {
        cJSON* vibes = cJSON_AddArrayToObject(object, "vibes");
        for (const std::string& v : song.vibes) cJSON_AddItemToArray(vibes, cJSON_CreateString(v.c_str()));
    }
    if (!song.durations.empty()) {
        cJSON* durations = cJSON_AddArrayToObject(object, "durations");
        for (uint32_t d : song.durations) cJSON_AddItemToArray(durations, cJSON_CreateNumber(d));
    }
    return makeReturnCode(0);
}

KXReturnCode KXMusicServiceDAL::AddSongRowToJSON(cJSON* object, const KXDBRow& row) {
    KXMusicInfo song;
    KXReturnCode rc = FillInSongInfoDataFromRow(song, row);
    return queryOk(rc) ? AddSongInfoToJSON(object, song) : rc;
}

KXReturnCode KXMusicServiceDAL::GetDefaultSongInfo(std::string& json) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_database) {
        logNoDatabase("KXMusicServiceDAL::GetDefaultSongInfo");
        return makeReturnCode(0);
    }
    cJSON* object = cJSON_CreateObject();
    KXDBReader reader;
    KXMusicInfo song;
    bool found = false;
    KXReturnCode rc =
        readDefaultSong(*this, m_database->CreateCommand(kLiveSongs)->ExecuteReader(reader), reader, song, found);
    if (found) AddSongInfoToJSON(object, song);
    json = queryPrint(object);
    return rc;
}

bool KXMusicServiceDAL::HasDefaultSong() {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_database) return false;
    KXDBReader reader;
    KXMusicInfo song;
    bool found = false;
    readDefaultSong(*this, m_database->CreateCommand(kLiveSongs)->ExecuteReader(reader), reader, song, found);
    return found;
}

KXReturnCode KXMusicServiceDAL::GetSongTrackData(int32_t id, std::string& json) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_database) {
        logNoDatabase("KXMusicServiceDAL::GetSongTrackData");
        return makeReturnCode(0);
    }
    KXDBCommand cmd = m_database->CreateCommand("SELECT * FROM [song_table] WHERE [song_catNumID] = @song_catNumID;");
    cmd->AddParameter("@song_catNumID", static_cast<int64_t>(id));
    cJSON* object = cJSON_CreateObject();
    KXDBReader reader;
    KXReturnCode rc = cmd->ExecuteReader(reader);
    if (queryOk(rc) && reader) {
        KXDBRow row;
        rc = reader->Read(row);
        if (!queryOk(rc))
            KX_LOG_ERROR("KXMusicServiceDAL: %s did not find info for songID = %d - bad database?\n",
                         "KXMusicServiceDAL::GetSongTrackData", id);
        else
            rc = AddSongRowToJSON(object, row);
        if (queryOk(rc)) rc = reader->Close();
    }
    json = queryPrint(object);
    return rc;
}

KXReturnCode KXMusicServiceDAL::AddSongTrackData(int32_t id, const std::string& songTemplate) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_database) {
        logNoDatabase("KXMusicServiceDAL::AddSongTrackData");
        return makeReturnCode(0);
    }
    KXDBCommand cmd = m_database->CreateCommand(
        "UPDATE [song_table] SET [song_blob] = @song_blob WHERE [song_catNumID] = @song_catNumID;");
    cmd->AddParameter("@song_blob", songTemplate);
    cmd->AddParameter("@song_catNumID", static_cast<int64_t>(id));
    KXReturnCode rc = cmd->ExecuteNonQuery();
    if (!queryOk(rc))
        KX_LOG_ERROR("KXMusicServiceDAL: %s problem inserting track data for songID = %d\n",
                     "KXMusicServiceDAL::AddSongTrackData", id);
    return rc;
}

KXReturnCode KXMusicServiceDAL::GetSongList(std::string& json, bool blobRequired) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_database) {
        logNoDatabase("KXMusicServiceDAL::GetSongList");
        return makeReturnCode(0);
    }
    const char* sql = blobRequired ? "SELECT * FROM [song_table] WHERE [song_blob] IS NOT NULL  AND "
                                     "julianday(song_expire) > julianday('now')"
                                   : kLiveSongs;
    cJSON* array = cJSON_CreateArray();
    KXDBReader reader;
    KXReturnCode rc = m_database->CreateCommand(sql)->ExecuteReader(reader);
    while (queryOk(rc) && reader) {
        KXDBRow row;
        rc = reader->Read(row);
        if (!queryOk(rc)) break;
        cJSON* item = cJSON_CreateObject();
        rc = AddSongRowToJSON(item, row);
        cJSON_AddItemToArray(array, item);
    }
    if (rc && rc->GetCode() == KXDBCode::kNoMoreRows) rc = makeReturnCode(0);
    if (queryOk(rc) && reader) rc = reader->Close();
    cJSON* root = cJSON_CreateObject();
    cJSON_AddItemToObject(root, "templates", array);
    json = queryPrint(root);
    return rc;
}
