// Genre, vibe and duration tables and the song link tables. The three value
// tables differ in names and in a few rules, each written in the table's own
// definition, so one set of helpers serves all of them.
#include <cjson/cJSON.h>

#include "app-desktop/musicservice/music_service_dal.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/sqlite/sqlite3_database.h"

// Describes one value table to the shared helpers, which paste its names straight into their SQL,
// so the names must be fixed ones from this code. The definitions below fill the fields by
// position: a new field has to be added at the same place in each of them, or later values land in
// the wrong fields.
struct KXMusicServiceDAL::ValueTable {
    const char* table;          // "vibe_table"
    // The join table uses this same column name for its side of the link, so the one field serves
    // both tables.
    const char* idColumn;       // "vibe_ID"
    // With "@" in front this is also the parameter name, both in the statements and in musicParam.
    const char* valueColumn;    // "vibe_text"
    // The link helpers append this to a std::string, which must not be done with a null pointer. A
    // table without a join table must therefore never reach readLinks, isLinked or addLinks.
    const char* joinTable;      // "song_vibe_join", or null for genres
    const char* what;           // "vibe" in log lines
    // The operations' own names, for their log lines.
    const char* addOp;          // "KXMusicServiceDAL::AddVibeToTable"
    const char* listOp;         // "KXMusicServiceDAL::GetVibeList"
    const char* linkTestOp;     // "KXMusicServiceDAL::IsSongAndVibeInTable"
    const char* linksOp;        // "KXMusicServiceDAL::AddVibesToTable"
    const char* readLinksOp;    // "KXMusicServiceDAL::GetVibesListForSong"
    // The insert's failure line, after the add's name.
    const char* addFailText;    // "problem inserting vibe into table"
    // Whether a look-up that finds no record names the id it looked for.
    bool missNamesId;
    // Whether a song's new links replace its old ones (else they only add).
    bool replacesLinks;
    // Whether each link made is logged, and an insert that fails with it.
    bool logsNewLinks;
    // Whether a value already linked to the song is logged.
    bool logsKnownLinks;
};

namespace {
// A song has one genre and keeps its id in its own row, so there is no join table, and the names
// of the link operations are null as well.
const KXMusicServiceDAL::ValueTable kMusicGenres{"genre_table",
                                                 "genre_ID",
                                                 "genre_text",
                                                 nullptr,
                                                 "genre",
                                                 "KXMusicServiceDAL::AddGenreToTable",
                                                 "KXMusicServiceDAL::GetGenreList",
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 "problem inserting data",
                                                 true,  // missNamesId
                                                 false,  // replacesLinks
                                                 false,  // logsNewLinks
                                                 false};  // logsKnownLinks
// Vibes replace their links: when a song is written again, a vibe that is no longer in its list
// loses its link.
const KXMusicServiceDAL::ValueTable kMusicVibes{"vibe_table",
                                                "vibe_ID",
                                                "vibe_text",
                                                "song_vibe_join",
                                                "vibe",
                                                "KXMusicServiceDAL::AddVibeToTable",
                                                "KXMusicServiceDAL::GetVibeList",
                                                "KXMusicServiceDAL::IsSongAndVibeInTable",
                                                "KXMusicServiceDAL::AddVibesToTable",
                                                "KXMusicServiceDAL::GetVibesListForSong",
                                                "problem inserting vibe into table",
                                                true,  // missNamesId
                                                true,  // replacesLinks
                                                true,  // logsNewLinks
                                                false};  // logsKnownLinks
// The one table here whose value is a number, so its parameters are made with the int64_t form of
// musicParam. Its links only accumulate: durations from an earlier write stay.
const KXMusicServiceDAL::ValueTable kMusicDurations{"duration_table",
                                                    "duration_ID",
                                                    "duration_secs",
                                                    "song_duration_join",
                                                    "duration",
                                                    "KXMusicServiceDAL::AddDurationToTable",
                                                    "KXMusicServiceDAL::GetDurationList",
                                                    "KXMusicServiceDAL::IsSongAndDurationInTable",
                                                    "KXMusicServiceDAL::AddDurationsToTable",
                                                    "KXMusicServiceDAL::GetDurationsListForSong",
                                                    "inserting duration into table",
                                                    false,  // missNamesId
                                                    false,  // replacesLinks
                                                    false,  // logsNewLinks
                                                    true};  // logsKnownLinks

// A missing code counts as failure. The code for the end of the rows is not zero either, so in the
// read loops it fails this test and stops them.
bool musicOk(const KXReturnCode& rc) { return rc && rc->GetCode() == 0; }

// Logs under the caller's name and returns code 0, which musicOk accepts. The caller's output
// argument is not touched, so set it beforehand to a value that shows nothing was found, as
// writeSong does with a genre id of -1.
KXReturnCode musicNotOpen(const char* op) {
    KX_LOG_ERROR("KXMusicServiceDAL: %s problem with the database\n", op);
    return makeReturnCode(0);
}

// The parameter carries its own type, so addValue, valueId and addLinks need no separate versions
// for text and numbers. Its name must equal the one those statements build from valueColumn.
KXDBParameter musicParam(const KXMusicServiceDAL::ValueTable& t, const std::string& text) {
    return std::make_shared<KXDBParameterObj>(std::string("@") + t.valueColumn, text);
}
KXDBParameter musicParam(const KXMusicServiceDAL::ValueTable& t, int64_t number) {
    return std::make_shared<KXDBParameterObj>(std::string("@") + t.valueColumn, number);
}
}  // namespace

// Inserts without looking whether the value is already there; valueId is the way in that looks
// first. Callers must have checked m_database.
KXReturnCode KXMusicServiceDAL::addValue(const ValueTable& t, const KXDBParameter& value, int64_t& id) {
    KXDBCommand cmd = m_database->CreateCommand(std::string("INSERT INTO [") + t.table + "] ([" + t.valueColumn +
                                                "]) VALUES (@" + t.valueColumn + ");");
    cmd->AddParameterObj(value);
    KXReturnCode rc = cmd->ExecuteNonQuery();
    if (!musicOk(rc)) {
        KX_LOG_ERROR("KXMusicServiceDAL: %s %s\n", t.addOp, t.addFailText);
        return rc;
    }
    // Must directly follow the insert, as another insert would change the answer. The row id is
    // used just like the id that valueId reads from idColumn, so in the table the two must be the
    // same number.
    return m_database->GetLastInsertRowId(id);
}

// Finds the id of a value, or adds the value and returns the new id, so callers need not know
// whether it existed. A failed look-up is treated like an empty one and also leads to the insert.
KXReturnCode KXMusicServiceDAL::valueId(const ValueTable& t, int64_t& id, const KXDBParameter& value) {
    KXDBCommand cmd = m_database->CreateCommand(std::string("SELECT ") + t.idColumn + " FROM [" + t.table +
                                                "] WHERE [" + t.valueColumn + "] = @" + t.valueColumn + ";");
    // The same parameter object can be handed on to addValue below, because both statements use
    // the name "@" plus valueColumn.
    cmd->AddParameterObj(value);
    KXDBRow row;
    KXReturnCode rc = cmd->ExecuteScalar(row);
    if (!musicOk(rc) || !row || row->GetEntities().empty()) return addValue(t, value, id);
    id = row->GetEntities().front()->GetInt64Value();
    return rc;
}

// The reverse of valueId: from an id to its value, and nothing is added when the id is unknown.
// The operation's name comes in as an argument because several public members share this code and
// each logs under its own name. The value is set only on success.
KXReturnCode KXMusicServiceDAL::valueOf(const ValueTable& t, KXDBRowEntity& value, int64_t id, const char* op) {
    KXDBCommand cmd = m_database->CreateCommand(std::string("SELECT ") + t.valueColumn + " FROM [" + t.table +
                                                "] WHERE [" + t.idColumn + "] = @" + t.idColumn + ";");
    cmd->AddParameter(std::string("@") + t.idColumn, id);
    KXDBRow row;
    KXReturnCode rc = cmd->ExecuteScalar(row);
    if (!musicOk(rc) || !row || row->GetEntities().empty()) {
        if (!t.missNamesId)
            KX_LOG_ERROR("KXMusicServiceDAL: %s did not find a record for that ID - bad database?\n", op);
        else
            KX_LOG_ERROR("KXMusicServiceDAL: %s did not find a record for %sID = %d - bad database?\n", op, t.what,
                         static_cast<int>(id));
        // A query that worked but found no row would otherwise return a good code with no value.
        // Changing it to kNoScalarRow lets callers test the code alone before they use the value.
        return musicOk(rc) ? makeReturnCode(KXDBCode::kNoScalarRow) : rc;
    }
    value = row->GetEntities().front();
    return rc;
}

// Writes the whole table as one JSON object named after the table, such as
// {"vibe_table":[{"vibe_ID":1,"vibe_text":"calm"}]}. An empty table gives an empty array. If
// reading fails part way, json still receives the rows read so far and the return code tells of
// the failure. Unlike the other helpers here, this one takes the lock itself.
KXReturnCode KXMusicServiceDAL::listTable(const ValueTable& t, std::string& json) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_database) {
        musicNotOpen(t.listOp);
        return makeReturnCode(0);
    }
    cJSON* array = cJSON_CreateArray();
    KXDBReader reader;
    KXReturnCode rc =
        m_database->CreateCommand(std::string("SELECT * FROM [") + t.table + "] ")->ExecuteReader(reader);
    while (musicOk(rc) && reader) {
        KXDBRow row;
        rc = reader->Read(row);
        // Reading can end in two ways, with a code other than zero or with a good code and no row;
        // both leave the loop.
        if (!musicOk(rc) || !row) break;
        cJSON* item = cJSON_CreateObject();
        // The query selects every column, so the names are compared here and only the id and the
        // value reach the JSON.
        for (const KXDBRowEntity& e : row->GetEntities()) {
            try {
                // The stored type decides the form: a duration kept as an integer becomes a JSON
                // number, while a genre or vibe text becomes a string. Numbers pass through a
                // double, which is exact up to 9007199254740992.
                if (e->GetName() == t.idColumn || (e->GetName() == t.valueColumn && e->GetType() == kKXDBInteger))
                    cJSON_AddNumberToObject(item, e->GetName().c_str(), static_cast<double>(e->GetInt64Value()));
                else if (e->GetName() == t.valueColumn)
                    cJSON_AddStringToObject(item, e->GetName().c_str(), e->GetStringValue().c_str());
            } catch (...) {
                // a column that cannot be read is left out
            }
        }
        // The array now owns the item, and further down the root owns the array, so deleting the
        // root frees everything and nothing else may be deleted separately.
        cJSON_AddItemToArray(array, item);
    }
    // The end of the rows arrives as a code of its own and is the normal outcome here, so it is
    // turned into success. Other failures pass through.
    if (rc && rc->GetCode() == KXDBCode::kNoMoreRows) rc = makeReturnCode(0);
    cJSON* root = cJSON_CreateObject();
    cJSON_AddItemToObject(root, t.table, array);
    // The printed text is a separate allocation that the root does not own. It can be null when
    // printing fails, and json is then set to an empty string.
    char* text = cJSON_PrintUnformatted(root);
    json = text ? text : "";
    cJSON_free(text);
    cJSON_Delete(root);
    return rc;
}

// Runs through the ids linked to a song and gives each to take, which looks up the value and
// stores it. The reader stays open meanwhile, so take's own queries run between two reads on the
// same database. The first failure from take ends the run.
KXReturnCode KXMusicServiceDAL::readLinks(const ValueTable& t, int64_t songRowId,
                                          const std::function<KXReturnCode(int64_t)>& take) {
    KXDBReader reader;
    KXDBCommand cmd = m_database->CreateCommand(std::string("SELECT ") + t.idColumn + " FROM [" + t.joinTable +
                                                "] WHERE [song_ID] = @song_ID;");
    cmd->AddParameter("@song_ID", songRowId);
    // Two codes are kept apart: status follows the reading and only steers the loop, while rc
    // holds the result of take and is what the caller gets.
    KXReturnCode status = cmd->ExecuteReader(reader);
    KXReturnCode rc = makeReturnCode(0);
    while (musicOk(status) && musicOk(rc) && reader) {
        KXDBRow row;
        status = reader->Read(row);
        if (!musicOk(status) || !row) break;
        for (const KXDBRowEntity& e : row->GetEntities()) {
            // Reading the id or the work in take may throw. Each kind of exception is logged and
            // becomes code -1, so none of them leaves this method. The catch-all has to stay last,
            // since handlers are tried in order.
            try {
                if (e->GetName() == t.idColumn) rc = take(e->GetInt64Value());
            } catch (const std::exception& ex) {
                KX_LOG_ERROR("KXMusicServiceDAL: %s exception code = %s\n", t.readLinksOp, ex.what());
                rc = makeReturnCode(-1);
            } catch (const char* text) {
                KX_LOG_ERROR("KXMusicServiceDAL: %s exception string = %s\n", t.readLinksOp, text);
                rc = makeReturnCode(-1);
            } catch (const std::string& text) {
                KX_LOG_ERROR("KXMusicServiceDAL: %s exception string = %s\n", t.readLinksOp, text.c_str());
                rc = makeReturnCode(-1);
            } catch (...) {
                KX_LOG_ERROR("KXMusicServiceDAL: %s unknown exception type\n", t.readLinksOp);
                rc = makeReturnCode(-1);
            }
            // This leaves only the loop over the columns; the condition of the outer loop then
            // sees the same rc and ends the rows too.
            if (!musicOk(rc)) break;
        }
    }
    // The end of the rows only ends the loop.
    if (musicOk(rc) && reader) rc = reader->Close();
    return rc;
}

// The song is given by its row id, song_ID, not by its catalogue number, although the log lines
// call it songID. A failed query gives false, just like a missing link.
bool KXMusicServiceDAL::isLinked(const ValueTable& t, int64_t songRowId, int64_t valueId) {
    if (!m_database) return false;
    KXDBCommand cmd = m_database->CreateCommand(std::string("SELECT COUNT(*) FROM [") + t.joinTable +
                                                "] WHERE [song_ID] = @song_ID AND [" + t.idColumn + "] = @" +
                                                t.idColumn + ";");
    cmd->AddParameter("@song_ID", songRowId);
    cmd->AddParameter(std::string("@") + t.idColumn, valueId);
    // Narrowed only for the %d in the log lines; the query above binds the full 64-bit ids.
    const int song = static_cast<int>(songRowId), value = static_cast<int>(valueId);
    KXDBRow row;
    if (musicOk(cmd->ExecuteScalar(row)) && row && !row->GetEntities().empty()) {
        const int64_t count = row->GetEntities().front()->GetInt64Value();
        KX_LOG_INFO("KXMusicServiceDAL: %s entities->size() = %d for songID = %d and %sID = %d\n", t.linkTestOp,
                    int(row->GetEntities().size()), song, t.what, value);
        KX_LOG_INFO("KXMusicServiceDAL: %s count = %d for songID = %d and %sID = %d\n", t.linkTestOp, int(count), song,
                    t.what, value);
        if (count > 0) {
            KX_LOG_INFO("KXMusicServiceDAL: %s songID = %d and %sID = %d is in the DB\n", t.linkTestOp, song, t.what,
                        value);
            return true;
        }
    }
    KX_LOG_INFO("KXMusicServiceDAL: %s songID = %d and %sID = %d is NOT in the DB\n", t.linkTestOp, song, t.what,
                value);
    return false;
}

// A table that replaces links first removes the song's old ones; the others
// only add to them.
KXReturnCode KXMusicServiceDAL::addLinks(const ValueTable& t, int64_t songRowId,
                                         const std::vector<KXDBParameter>& values) {
    const int song = static_cast<int>(songRowId);
    KXReturnCode rc = makeReturnCode(0);
    // This happens before the values are looked at, so an empty list removes all the song's links
    // and adds none.
    if (t.replacesLinks) {
        KXDBCommand del =
            m_database->CreateCommand(std::string("DELETE FROM [") + t.joinTable + "] WHERE [song_ID] = @song_ID;");
        del->AddParameter("@song_ID", songRowId);
        rc = del->ExecuteNonQuery();
        if (!musicOk(rc)) {
            KX_LOG_ERROR("KXMusicServiceDAL: %s problem removing songID = %d from the song join table\n", t.linksOp,
                         song);
            return rc;
        }
    }
    for (const KXDBParameter& value : values) {
        // Reset for each value, so an id left from the previous one cannot be linked by mistake.
        int64_t id = -1;
        rc = valueId(t, id, value);
        // The two cases end differently: a failed code stops the whole call, while a good code
        // without an id skips just this value and goes on with the next.
        if (!musicOk(rc) || id == -1) {
            KX_LOG_ERROR("KXMusicServiceDAL: %s problem retrieving the %s ID\n", t.linksOp, t.what);
            if (!musicOk(rc)) return rc;
            continue;
        }
        // For a table that only adds, this also catches links from earlier writes: a song already
        // linked to 30 seconds and sent again with 30 and 60 gains only the link to 60.
        if (isLinked(t, songRowId, id)) {
            // A value listed twice keeps its one link.
            if (t.logsKnownLinks)
                KX_LOG_INFO("KXMusicServiceDAL: %s songID = %d and %sID = %d is in the DB\n", t.linksOp, song, t.what,
                            static_cast<int>(id));
            continue;
        }
        KXDBCommand ins = m_database->CreateCommand(std::string("INSERT INTO [") + t.joinTable + "] ([song_ID],[" +
                                                    t.idColumn + "]) VALUES (@song_ID, @" + t.idColumn + ");");
        ins->AddParameter("@song_ID", songRowId);
        ins->AddParameter(std::string("@") + t.idColumn, id);
        rc = ins->ExecuteNonQuery();
        // Tables that do not log new links leave here, with a failure returned but not logged; the
        // lines below serve only the tables that do.
        if (!t.logsNewLinks) {
            if (!musicOk(rc)) return rc;
            continue;
        }
        if (!musicOk(rc)) {
            KX_LOG_ERROR("KXMusicServiceDAL: %s problem adding in the %s\n", t.linksOp, t.joinTable);
            return rc;
        }
        KX_LOG_INFO("KXMusicServiceDAL: %s songID = %d and %sID = %d is in the DB\n", t.linksOp, song, t.what,
                    static_cast<int>(id));
    }
    // With an empty list this is the starting code 0, or the result of the delete for a table that
    // replaces its links.
    return rc;
}

// ---- the public members

KXReturnCode KXMusicServiceDAL::GetGenreIDFromTable(int64_t& id, const std::string& genre) {
    // As with the vibe and duration versions below, asking for an id may write to the table:
    // valueId adds a value it does not find.
    if (!m_database) return musicNotOpen("KXMusicServiceDAL::GetGenreIDFromTable");
    return valueId(kMusicGenres, id, musicParam(kMusicGenres, genre));
}
KXReturnCode KXMusicServiceDAL::GetVibeIDFromTable(int64_t& id, const std::string& vibe) {
    if (!m_database) return musicNotOpen("KXMusicServiceDAL::GetVibeIDFromTable");
    return valueId(kMusicVibes, id, musicParam(kMusicVibes, vibe));
}
KXReturnCode KXMusicServiceDAL::GetDurationIDFromTable(int64_t& id, uint32_t seconds) {
    if (!m_database) return musicNotOpen("KXMusicServiceDAL::GetDurationIDFromTable");
    // Widened to 64 bits, so every unsigned 32-bit number of seconds keeps its value: 4294967295
    // is not stored as a negative number.
    return valueId(kMusicDurations, id, musicParam(kMusicDurations, static_cast<int64_t>(seconds)));
}
// Goes straight to the insert, as the two members after it do. Use GetGenreIDFromTable when the
// genre may already be in the table.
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
    // The value may be used only after this test, because valueOf leaves it unset on failure. The
    // caller's text then keeps what it held before.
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
// Hands back the stored 64-bit number; GetDurationsListForSong narrows it to the 32 bits used
// elsewhere.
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

// Adds to the end of vibes without clearing it, so pass an empty vector to get just this song's
// vibes. If the text of one id cannot be read, that code is returned and the texts already added
// stay in the vector.
KXReturnCode KXMusicServiceDAL::GetVibesListForSong(int64_t songRowId, std::vector<std::string>& vibes) {
    if (!m_database) return musicNotOpen("KXMusicServiceDAL::GetVibesListForSong");
    return readLinks(kMusicVibes, songRowId, [&](int64_t id) {
        std::string text;
        KXReturnCode rc = GetVibeNameFromTable(text, id);
        if (musicOk(rc))
            vibes.push_back(text);
        else
            KX_LOG_ERROR("KXMusicServiceDAL: %s problem getting vibe text for vibeID = %d\n",
                         "KXMusicServiceDAL::GetVibesListForSong", static_cast<int>(id));
        return rc;
    });
}

// Follows the same pattern as the vibes: it appends to the caller's vector and stops at the first
// duration that cannot be read.
KXReturnCode KXMusicServiceDAL::GetDurationsListForSong(int64_t songRowId, std::vector<uint32_t>& durations) {
    if (!m_database) return musicNotOpen("KXMusicServiceDAL::GetDurationsListForSong");
    return readLinks(kMusicDurations, songRowId, [&](int64_t id) {
        int64_t seconds = 0;
        KXReturnCode rc = GetDurationValueFromTable(seconds, id);
        if (musicOk(rc))
            durations.push_back(static_cast<uint32_t>(seconds));
        else
            KX_LOG_ERROR("KXMusicServiceDAL: %s problem getting duration value for durationID = %d\n",
                         "KXMusicServiceDAL::GetDurationsListForSong", static_cast<int>(id));
        return rc;
    });
}

// The list must be the song's complete set of vibes, since it replaces the links stored before; an
// empty list leaves the song without any.
KXReturnCode KXMusicServiceDAL::AddVibesToTable(int64_t songRowId, std::vector<std::string> vibes) {
    if (!m_database) return musicNotOpen("KXMusicServiceDAL::AddVibesToTable");
    std::vector<KXDBParameter> values;
    for (const std::string& v : vibes) values.push_back(musicParam(kMusicVibes, v));
    return addLinks(kMusicVibes, songRowId, values);
}

// Only adds: a duration missing from this list keeps the link it already has, and an empty list
// changes nothing.
KXReturnCode KXMusicServiceDAL::AddDurationsToTable(int64_t songRowId, std::vector<uint32_t> durations) {
    if (!m_database) return musicNotOpen("KXMusicServiceDAL::AddDurationsToTable");
    std::vector<KXDBParameter> values;
    for (uint32_t d : durations) values.push_back(musicParam(kMusicDurations, static_cast<int64_t>(d)));
    return addLinks(kMusicDurations, songRowId, values);
}

// No database check is needed here or in the duration version, because isLinked makes it and
// answers false.
bool KXMusicServiceDAL::IsSongAndVibeInTable(int64_t songRowId, int64_t vibeId) {
    return isLinked(kMusicVibes, songRowId, vibeId);
}
bool KXMusicServiceDAL::IsSongAndDurationInTable(int64_t songRowId, int64_t durationId) {
    return isLinked(kMusicDurations, songRowId, durationId);
}
