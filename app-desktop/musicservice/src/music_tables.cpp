// Genre, vibe and duration tables and the song link tables. The three value
// tables differ only in names, so one set of helpers serves all of them.
#include <cjson/cJSON.h>

#include "app-desktop/musicservice/music_service_dal.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/sqlite/sqlite3_database.h"

struct KXMusicServiceDAL::ValueTable {
    const char* table;        // "vibe_table"
    const char* idColumn;     // "vibe_ID"
    const char* valueColumn;  // "vibe_text"
    const char* joinTable;    // "song_vibe_join", or null for genres
    const char* what;         // "vibe" in log lines
};

namespace {
const KXMusicServiceDAL::ValueTable kMusicGenres{"genre_table", "genre_ID", "genre_text", nullptr, "genre"};
const KXMusicServiceDAL::ValueTable kMusicVibes{"vibe_table", "vibe_ID", "vibe_text", "song_vibe_join", "vibe"};
const KXMusicServiceDAL::ValueTable kMusicDurations{"duration_table", "duration_ID", "duration_secs",
                                                    "song_duration_join", "duration"};

bool musicOk(const KXReturnCode& rc) { return rc && rc->GetCode() == 0; }

KXReturnCode musicNotOpen(const char* op) {
    KX_LOG_ERROR("KXMusicServiceDAL: %s problem with the database\n", op);
    return makeReturnCode(0);
}

KXDBParameter musicParam(const KXMusicServiceDAL::ValueTable& t, const std::string& text) {
    return std::make_shared<KXDBParameterObj>(std::string("@") + t.valueColumn, text);
}
KXDBParameter musicParam(const KXMusicServiceDAL::ValueTable& t, int64_t number) {
    return std::make_shared<KXDBParameterObj>(std::string("@") + t.valueColumn, number);
}
}  // namespace

KXReturnCode KXMusicServiceDAL::addValue(const ValueTable& t, const KXDBParameter& value, int64_t& id) {
    KXDBCommand cmd = m_database->CreateCommand(std::string("INSERT INTO [") + t.table + "] ([" + t.valueColumn +
                                                "]) VALUES (@" + t.valueColumn + ");");
    cmd->AddParameterObj(value);
    KXReturnCode rc = cmd->ExecuteNonQuery();
    if (!musicOk(rc)) {
        KX_LOG_ERROR("KXMusicServiceDAL: %s problem inserting %s into table\n", "KXMusicServiceDAL::AddToTable",
                     t.what);
        return rc;
    }
    return m_database->GetLastInsertRowId(id);
}

KXReturnCode KXMusicServiceDAL::valueId(const ValueTable& t, int64_t& id, const KXDBParameter& value) {
    KXDBCommand cmd = m_database->CreateCommand(std::string("SELECT ") + t.idColumn + " FROM [" + t.table +
                                                "] WHERE [" + t.valueColumn + "] = @" + t.valueColumn + ";");
    cmd->AddParameterObj(value);
    KXDBRow row;
    KXReturnCode rc = cmd->ExecuteScalar(row);
    if (!musicOk(rc) || !row || row->GetEntities().empty()) return addValue(t, value, id);
    id = row->GetEntities().front()->GetInt64Value();
    return rc;
}

KXReturnCode KXMusicServiceDAL::valueOf(const ValueTable& t, KXDBRowEntity& value, int64_t id, const char* op) {
    KXDBCommand cmd = m_database->CreateCommand(std::string("SELECT ") + t.valueColumn + " FROM [" + t.table +
                                                "] WHERE [" + t.idColumn + "] = @" + t.idColumn + ";");
    cmd->AddParameter(std::string("@") + t.idColumn, id);
    KXDBRow row;
    KXReturnCode rc = cmd->ExecuteScalar(row);
    if (!musicOk(rc) || !row || row->GetEntities().empty()) {
        // The duration lookup's line names no id.
        if (&t == &kMusicDurations)
            KX_LOG_ERROR("KXMusicServiceDAL: %s did not find a record for that ID - bad database?\n", op);
        else
            KX_LOG_ERROR("KXMusicServiceDAL: %s did not find a record for %sID = %d - bad database?\n", op, t.what,
                         static_cast<int>(id));
        return musicOk(rc) ? makeReturnCode(KXDBCode::kNoScalarRow) : rc;
    }
    value = row->GetEntities().front();
    return rc;
}

KXReturnCode KXMusicServiceDAL::listTable(const ValueTable& t, std::string& json) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    cJSON* array = cJSON_CreateArray();
    KXReturnCode rc = makeReturnCode(0);
    if (m_database) {
        KXDBReader reader;
        rc = m_database->CreateCommand(std::string("SELECT * FROM [") + t.table + "] ")->ExecuteReader(reader);
        while (musicOk(rc) && reader) {
            KXDBRow row;
            rc = reader->Read(row);
            if (!musicOk(rc) || !row) break;
            cJSON* item = cJSON_CreateObject();
            for (const KXDBRowEntity& e : row->GetEntities()) {
                if (e->GetName() == t.idColumn || (e->GetName() == t.valueColumn && e->GetType() == kKXDBInteger))
                    cJSON_AddNumberToObject(item, e->GetName().c_str(), static_cast<double>(e->GetInt64Value()));
                else if (e->GetName() == t.valueColumn)
                    cJSON_AddStringToObject(item, e->GetName().c_str(), e->GetStringValue().c_str());
            }
            cJSON_AddItemToArray(array, item);
        }
        if (rc && rc->GetCode() == KXDBCode::kNoMoreRows) rc = makeReturnCode(0);
        if (reader) reader->Close();
    } else {
        musicNotOpen("KXMusicServiceDAL::GetList");
    }
    cJSON* root = cJSON_CreateObject();
    cJSON_AddItemToObject(root, t.table, array);
    char* text = cJSON_PrintUnformatted(root);
    json = text ? text : "";
    cJSON_free(text);
    cJSON_Delete(root);
    return rc;
}

KXReturnCode KXMusicServiceDAL::linkedValueIds(const ValueTable& t, int64_t songRowId, std::vector<int64_t>& ids) {
    KXDBReader reader;
    KXDBCommand cmd = m_database->CreateCommand(std::string("SELECT ") + t.idColumn + " FROM [" + t.joinTable +
                                                "] WHERE [song_ID] = @song_ID;");
    cmd->AddParameter("@song_ID", songRowId);
    KXReturnCode rc = cmd->ExecuteReader(reader);
    while (musicOk(rc) && reader) {
        KXDBRow row;
        rc = reader->Read(row);
        if (!musicOk(rc) || !row) break;
        for (const KXDBRowEntity& e : row->GetEntities())
            if (e->GetName() == t.idColumn) ids.push_back(e->GetInt64Value());
    }
    if (reader) reader->Close();
    if (rc && rc->GetCode() == KXDBCode::kNoMoreRows) rc = makeReturnCode(0);
    return rc;
}

bool KXMusicServiceDAL::isLinked(const ValueTable& t, int64_t songRowId, int64_t valueId) {
    if (!m_database) return false;
    KXDBCommand cmd = m_database->CreateCommand(std::string("SELECT COUNT(*) FROM [") + t.joinTable +
                                                "] WHERE [song_ID] = @song_ID AND [" + t.idColumn + "] = @" +
                                                t.idColumn + ";");
    cmd->AddParameter("@song_ID", songRowId);
    cmd->AddParameter(std::string("@") + t.idColumn, valueId);
    KXDBRow row;
    if (musicOk(cmd->ExecuteScalar(row)) && row && !row->GetEntities().empty() &&
        row->GetEntities().front()->GetInt64Value() > 0)
        return true;
    KX_LOG_INFO("KXMusicServiceDAL: %s songID = %d and %sID = %d is NOT in the DB\n", "KXMusicServiceDAL::IsSongIn",
                static_cast<int>(songRowId), t.what, static_cast<int>(valueId));
    return false;
}

KXReturnCode KXMusicServiceDAL::replaceLinks(const ValueTable& t, int64_t songRowId,
                                             const std::vector<KXDBParameter>& values) {
    KXDBCommand del =
        m_database->CreateCommand(std::string("DELETE FROM [") + t.joinTable + "] WHERE [song_ID] = @song_ID;");
    del->AddParameter("@song_ID", songRowId);
    KXReturnCode rc = del->ExecuteNonQuery();
    if (!musicOk(rc)) {
        KX_LOG_ERROR("KXMusicServiceDAL: %s problem removing songID = %d from the song join table\n",
                     "KXMusicServiceDAL::AddLinksToTable", static_cast<int>(songRowId));
        return rc;
    }
    for (const KXDBParameter& value : values) {
        int64_t id = -1;
        rc = valueId(t, id, value);
        if (!musicOk(rc) || id == -1) {
            KX_LOG_ERROR("KXMusicServiceDAL: %s problem retrieving the %s ID\n", "KXMusicServiceDAL::AddLinksToTable",
                         t.what);
            if (!musicOk(rc)) return rc;
            continue;
        }
        if (isLinked(t, songRowId, id)) continue;  // listed twice
        KXDBCommand ins = m_database->CreateCommand(std::string("INSERT INTO [") + t.joinTable + "] ([song_ID],[" +
                                                    t.idColumn + "]) VALUES (@song_ID, @" + t.idColumn + ");");
        ins->AddParameter("@song_ID", songRowId);
        ins->AddParameter(std::string("@") + t.idColumn, id);
        rc = ins->ExecuteNonQuery();
        if (!musicOk(rc)) {
            KX_LOG_ERROR("KXMusicServiceDAL: %s problem adding in the %s\n", "KXMusicServiceDAL::AddLinksToTable",
                         t.joinTable);
            return rc;
        }
    }
    return rc;
}

// ---- the public members

KXReturnCode KXMusicServiceDAL::GetGenreIDFromTable(int64_t& id, const std::string& genre) {
    if (!m_database) return musicNotOpen("KXMusicServiceDAL::GetGenreIDFromTable");
    return valueId(kMusicGenres, id, musicParam(kMusicGenres, genre));
}
KXReturnCode KXMusicServiceDAL::GetVibeIDFromTable(int64_t& id, const std::string& vibe) {
    if (!m_database) return musicNotOpen("KXMusicServiceDAL::GetVibeIDFromTable");
    return valueId(kMusicVibes, id, musicParam(kMusicVibes, vibe));
}
KXReturnCode KXMusicServiceDAL::GetDurationIDFromTable(int64_t& id, uint32_t seconds) {
    if (!m_database) return musicNotOpen("KXMusicServiceDAL::GetDurationIDFromTable");
    return valueId(kMusicDurations, id, musicParam(kMusicDurations, static_cast<int64_t>(seconds)));
}
KXReturnCode KXMusicServiceDAL::AddGenreToTable(const std::string& genre, int64_t& id) {
    if (!m_database) return musicNotOpen("KXMusicServiceDAL::AddGenreToTable");
    return addValue(kMusicGenres, musicParam(kMusicGenres, genre), id);
}
KXReturnCode KXMusicServiceDAL::AddVibeToTable(const std::string& vibe, int64_t& id) {
    if (!m_database) return musicNotOpen("KXMusicServiceDAL::AddVibeToTable");
    return addValue(kMusicVibes, musicParam(kMusicVibes, vibe), id);
}
KXReturnCode KXMusicServiceDAL::AddDurationToTable(uint32_t seconds, int64_t& id) {
    if (!m_database) return musicNotOpen("KXMusicServiceDAL::AddDurationToTable");
    return addValue(kMusicDurations, musicParam(kMusicDurations, static_cast<int64_t>(seconds)), id);
}

KXReturnCode KXMusicServiceDAL::GetGenreNameFromTable(std::string& genre, int64_t id) {
    if (!m_database) return musicNotOpen("KXMusicServiceDAL::GetGenreNameFromTable");
    KXDBRowEntity value;
    KXReturnCode rc = valueOf(kMusicGenres, value, id, "KXMusicServiceDAL::GetGenreNameFromTable");
    if (musicOk(rc)) genre = value->GetStringValue();
    return rc;
}
KXReturnCode KXMusicServiceDAL::GetVibeNameFromTable(std::string& vibe, int64_t id) {
    if (!m_database) return musicNotOpen("KXMusicServiceDAL::GetVibeNameFromTable");
    KXDBRowEntity value;
    KXReturnCode rc = valueOf(kMusicVibes, value, id, "KXMusicServiceDAL::GetVibeNameFromTable");
    if (musicOk(rc)) vibe = value->GetStringValue();
    return rc;
}
KXReturnCode KXMusicServiceDAL::GetDurationValueFromTable(int64_t& seconds, int64_t id) {
    if (!m_database) return musicNotOpen("KXMusicServiceDAL::GetDurationValueFromTable");
    KXDBRowEntity value;
    KXReturnCode rc = valueOf(kMusicDurations, value, id, "KXMusicServiceDAL::GetDurationValueFromTable");
    if (musicOk(rc)) seconds = value->GetInt64Value();
    return rc;
}

KXReturnCode KXMusicServiceDAL::GetGenreList(std::string& json) { return listTable(kMusicGenres, json); }
KXReturnCode KXMusicServiceDAL::GetVibeList(std::string& json) { return listTable(kMusicVibes, json); }
KXReturnCode KXMusicServiceDAL::GetDurationList(std::string& json) { return listTable(kMusicDurations, json); }

KXReturnCode KXMusicServiceDAL::GetVibesListForSong(int64_t songRowId, std::vector<std::string>& vibes) {
    if (!m_database) return musicNotOpen("KXMusicServiceDAL::GetVibesListForSong");
    std::vector<int64_t> ids;
    KXReturnCode rc = linkedValueIds(kMusicVibes, songRowId, ids);
    for (size_t i = 0; musicOk(rc) && i < ids.size(); ++i) {
        std::string text;
        rc = GetVibeNameFromTable(text, ids[i]);
        if (musicOk(rc)) vibes.push_back(text);
    }
    return rc;
}

KXReturnCode KXMusicServiceDAL::GetDurationsListForSong(int64_t songRowId, std::vector<uint32_t>& durations) {
    if (!m_database) return musicNotOpen("KXMusicServiceDAL::GetDurationsListForSong");
    std::vector<int64_t> ids;
    KXReturnCode rc = linkedValueIds(kMusicDurations, songRowId, ids);
    for (size_t i = 0; musicOk(rc) && i < ids.size(); ++i) {
        int64_t seconds = 0;
        rc = GetDurationValueFromTable(seconds, ids[i]);
        if (musicOk(rc)) durations.push_back(static_cast<uint32_t>(seconds));
        else
            KX_LOG_ERROR("KXMusicServiceDAL: %s problem getting duration value for durationID = %d\n",
                         "KXMusicServiceDAL::GetDurationsListForSong", static_cast<int>(ids[i]));
    }
    return rc;
}

KXReturnCode KXMusicServiceDAL::AddVibesToTable(int64_t songRowId, std::vector<std::string> vibes) {
    if (!m_database) return musicNotOpen("KXMusicServiceDAL::AddVibesToTable");
    std::vector<KXDBParameter> values;
    for (const std::string& v : vibes) values.push_back(musicParam(kMusicVibes, v));
    return replaceLinks(kMusicVibes, songRowId, values);
}

// Replaces the links like the vibes do, so a duration a catalogue drops is no longer offered.
KXReturnCode KXMusicServiceDAL::AddDurationsToTable(int64_t songRowId, std::vector<uint32_t> durations) {
    if (!m_database) return musicNotOpen("KXMusicServiceDAL::AddDurationsToTable");
    std::vector<KXDBParameter> values;
    for (uint32_t d : durations) values.push_back(musicParam(kMusicDurations, static_cast<int64_t>(d)));
    return replaceLinks(kMusicDurations, songRowId, values);
}

bool KXMusicServiceDAL::IsSongAndVibeInTable(int64_t songRowId, int64_t vibeId) {
    return isLinked(kMusicVibes, songRowId, vibeId);
}
bool KXMusicServiceDAL::IsSongAndDurationInTable(int64_t songRowId, int64_t durationId) {
    return isLinked(kMusicDurations, songRowId, durationId);
}
