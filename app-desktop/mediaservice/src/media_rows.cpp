/*
 * Writes and reads the rows of the media table together with their companion rows: thumbnails and
 * copies, Lumitags, and upload states per user. The kMediaColumns table drives the insert, the
 * update and the row reader, so the three must agree with it on order and kind. Entry points take
 * the recursive m_mutex first because several of them call one another, and writes of several
 * statements run in a Savepoint that counts only once commit is reached. Reading goes through
 * MediaRowReader, which fills the record from the row and then runs the companion queries with the
 * id and zemi just read.
 */
#include <algorithm>
#include <cstring>

#include "app-desktop/mediaservice/media_database.h"
#include "media_columns.h"
#include "statement.h"

namespace KavexDatabase {

using KXMessageBus::KXSerializableMedia;
using KXMessageBus::KXSerializableThumbnail;

namespace {

// Bit 8 must be set and bit 1 clear: 8 and 10 count as uploaded, 9 and 0 do not.
bool uploaded(int32_t status) { return (status & 8) && !(status & 1); }

// Entry 0 of the column table is left out, since SQLite assigns the id. With a count of 4 the text
// ends in "VALUES(?1,?2,?3)", so MediaColumns has to name the columns in the order of
// kMediaColumns from entry 1 on.
std::string insertMediaSql() {
    std::string sql = std::string("INSERT INTO media (") + MediaColumns + ") VALUES(";
    for (int i = 1; i < kMediaColumnCount; ++i) sql += (i > 1 ? ",?" : "?") + std::to_string(i);
    return sql + ")";
}

}  // namespace

// A write that fails returns SQLite's code, not -1 (nor AddLumitag's and DeleteLumitag's 0): the
// service tells a full library disk (an import that must pause) and a busy file from a refused
// duplicate by it and answers the page with it (FailedQueriesPassTheDatabaseCodeOn). An existence
// check that cannot step is answered the same way.
int KXMediaServiceDatabase::AddMedia(KXSerializableMedia& media) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    {
        // A zemi already stored answers -1 before anything is written. The block also ends this
        // query before the savepoint opens.
        Statement check(*this, "SELECT media_id FROM media WHERE zemi = @zemi");
        if (!check.ok()) return failure(check);
        int rc = check.bind("@zemi", media.zemi.get()).step();
        if (rc == SQLITE_ROW) return -1;
        if (rc != SQLITE_DONE) return rc;
    }
    // After the main row nothing is undone (companion rows are best effort).
    Savepoint tx(*this, true);
    if (tx.status() != 0) return tx.status();
    // import_date holds local time and updated_at holds UTC, so the two columns cannot be compared
    // with each other directly.
    const std::string importDate = GetCurrentLocalTime();
    const std::string updatedAt = GetCurrentUtcTime();
    int64_t mediaId = 0;
    {
        static const std::string sql = insertMediaSql();
        Statement ins(*this, sql);
        if (!ins.ok()) return failure(ins);
        sqlite3_stmt* s = ins.get();
        // Placeholders count from 1 and the table's entry 0 is skipped, so the same i is both the
        // parameter number and the column's index.
        for (int i = 1; i < kMediaColumnCount; ++i) {
            const MediaColumn& c = kMediaColumns[i];
            switch (c.kind) {
            case ColumnKind::Text: {
                const std::string& v = (media.*c.textKey).get();
                sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
                break;
            }
            case ColumnKind::Int: sqlite3_bind_int64(s, i, (media.*c.intKey).get()); break;
            case ColumnKind::U64:
                // Stored as the signed number with the same bits; the reader casts it back, so a
                // value of 2^63 or more sits in the file as a negative number and still returns
                // unchanged. Text without leading digits stores 0.
                sqlite3_bind_int64(s, i, static_cast<int64_t>(KXMessageBus::parseU64Text((media.*c.textKey).get())));
                break;
            case ColumnKind::CreationDate: {
                std::string v = NormalizeDateText(media.creationDate.get());
                // SQLITE_TRANSIENT makes SQLite copy the text. It is needed here because v is gone
                // at the end of this case, long before the insert runs.
                sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
                break;
            }
            case ColumnKind::ImportDate: sqlite3_bind_text(s, i, importDate.c_str(), -1, SQLITE_TRANSIENT); break;
            case ColumnKind::UpdatedAt: sqlite3_bind_text(s, i, updatedAt.c_str(), -1, SQLITE_TRANSIENT); break;
            case ColumnKind::Zero: sqlite3_bind_int64(s, i, 0); break;
            case ColumnKind::Id: break;
            }
        }
        if (int rc = ins.run(); rc != 0) return rc;
        // Has to be read before the companion inserts below, as each successful one changes the
        // connection's last row id.
        mediaId = sqlite3_last_insert_rowid(m_handle);
    }
    // Companion rows are best effort: a refused one (a repeated Lumitag) leaves the item as added.
    insertThumbnails(mediaId, media);
    for (int32_t tag : media.lumitags.get()) {
        Statement t(*this, "INSERT INTO media_lumitags (zemi, lumitag) VALUES (@zemi, @tag)");
        t.bind("@zemi", media.zemi.get()).bind("@tag", int64_t(tag)).run();
    }
    if (!m_userId.empty()) {  // a new media id has no upload row yet
        // The status is stored as decimal text, the form writeUploadStatus writes and decimalInt32
        // reads back.
        Statement up(*this, "INSERT INTO media_uploaded(media_id,kavex_user_id,upload_status) VALUES(@id,@user,@status)");
        up.bind("@id", mediaId).bind("@user", m_userId).bind("@status", IntToString(media.syncStatus.get())).run();
    }
    if (int rc = tx.commit(); rc != 0) return rc;
    // Set only after the commit, so a failed add leaves the caller's import date alone. It is the
    // only key written back; the new media_id is not put into the record.
    media.importDate.set(importDate);
    return 0;
}

// Adds one 'thumb' row for each thumbnail that has a url and answers the code of the last insert
// tried, or 0 when there was none to try. It takes no lock and opens no savepoint, so the caller
// must hold both.
int KXMediaServiceDatabase::insertThumbnails(int64_t mediaId, const KXSerializableMedia& media) {
    int result = 0;
    for (const KXSerializableThumbnail& t : media.thumbnails.get()) {
        if (t.url.get().empty()) continue;
        Statement ins(*this,
                      "INSERT INTO media_derivatives (media_id, location_id, type, path, resolution, position) "
                      "VALUES (@id, 0, 'thumb', @path, '', @position)");
        result = ins.bind("@id", mediaId).bind("@path", t.url.get()).bindDouble("@position", t.position.get()).run();
    }
    return result;
}

// Looks for the user's row first, then updates or inserts. Without a row and without
// insertWhenMissing it writes nothing and still answers 0. The caller holds the lock.
int KXMediaServiceDatabase::writeUploadStatus(int64_t mediaId, const std::string& userId, int32_t status,
                                              bool insertWhenMissing) {
    const std::string text = std::to_string(status);
    bool exists = false;
    {
        Statement look(*this, "SELECT media_id FROM media_uploaded WHERE media_id=@id AND kavex_user_id=@user");
        int rc = look.bind("@id", mediaId).bind("@user", userId).step();
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
        exists = rc == SQLITE_ROW;
    }
    if (exists) {
        Statement up(*this, "UPDATE media_uploaded SET upload_status=@status WHERE media_id=@id AND kavex_user_id=@user");
        return up.bind("@status", text).bind("@id", mediaId).bind("@user", userId).run();
    }
    if (!insertWhenMissing) return 0;
    Statement ins(*this, "INSERT INTO media_uploaded(media_id,kavex_user_id,upload_status) VALUES(@id,@user,@status)");
    return ins.bind("@id", mediaId).bind("@user", userId).bind("@status", text).run();
}

// Finds the row by localId, not by zemi, which makes a changed zemi visible as a re-key. It then
// either splits off a new item, when the old row has a kept copy, or updates the row in place and
// replaces its thumbnails. Keys not set in the record keep their stored value, apart from zemi and
// updated_at, which are written in both cases.
int KXMediaServiceDatabase::UpdateMedia(KXSerializableMedia& media) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const int64_t id = media.localId.get();
    std::string storedZemi;
    {
        // storedZemi stays empty when there is no such row, when the row has no zemi, or when the
        // read fails; all three go on to the update in place.
        Statement s(*this, "SELECT zemi FROM media WHERE media_id=@id");
        if (s.ok() && s.bind("@id", id).step() == SQLITE_ROW) storedZemi = s.text(0);
    }
    Savepoint tx(*this);
    if (tx.status() != 0) return tx.status();
    // Example: row 7 is stored under "A" with the copy "/k/a.jpg", and the record arrives with
    // zemi "B". Row 7 keeps "A" and gets "/k/a.jpg" as its filename, and "B" is inserted under a
    // new id. Had row 7 no copy, the update below would simply change its zemi to "B".
    if (!storedZemi.empty() && storedZemi != media.zemi.get()) {
        // Re-key with a kept copy: the old row stays under the old zemi and names
        // the copy; the record becomes a new item.
        std::string copyPath;
        bool haveCopy = false;
        {
            Statement s(*this, "SELECT path FROM media_derivatives WHERE media_id=@id AND type='copy'");
            if (s.ok() && s.bind("@id", id).step() == SQLITE_ROW) {
                copyPath = s.text(0);
                haveCopy = true;
            }
        }
        if (haveCopy) {
            Statement up(*this, "UPDATE media SET filename=@path WHERE media_id=@id");
            if (int rc = up.bind("@path", copyPath).bind("@id", id).run(); rc != 0) return rc;
            // The path is now the row's main file, so it must not be listed as its copy as well.
            // Copies under other paths stay.
            Statement del(*this, "DELETE FROM media_derivatives WHERE media_id=@id AND path=@path AND type='copy'");
            if (int rc = del.bind("@id", id).bind("@path", copyPath).run(); rc != 0) return rc;
            // Undone whole when the new row is refused, or when the re-point itself fails: the old
            // item keeps its file and its copy, never a re-pointed row whose new item was not made
            // (RolledBackOperationNeverTakesAnotherThreadsRows).
            int rc = AddMedia(media);
            if (rc != 0) return rc;
            return tx.commit();
        }
    }

    // Collects the columns this update may write: those with a non-zero updateOrder whose key is
    // set in the record.
    std::vector<const MediaColumn*> written;
    for (int i = 0; i < kMediaColumnCount; ++i) {
        const MediaColumn& c = kMediaColumns[i];
        if (c.updateOrder == 0) continue;
        // textKey is used when intKey is null, so a table entry that has neither must keep
        // updateOrder 0, or a null member pointer would be followed here.
        bool set = c.intKey ? (media.*c.intKey).isSet() : (media.*c.textKey).isSet();
        if (set) written.push_back(&c);
    }
    std::sort(written.begin(), written.end(),
              [](const MediaColumn* a, const MediaColumn* b) { return a->updateOrder < b->updateOrder; });
    // zemi is written whether or not the record has it set, so callers must fill it. If only
    // columns a and b are set, the text becomes "UPDATE media SET
    // zemi=@zemi,a=@a,b=@b,updated_at=@updated_at WHERE media_id=@media_id". Only names from the
    // column table enter the text; values are bound.
    std::string sql = "UPDATE media SET zemi=@zemi";
    for (const MediaColumn* c : written) sql += std::string(",") + c->name + "=@" + c->name;
    sql += ",updated_at=@updated_at WHERE media_id=@media_id";
    // A time given by the caller is kept. Otherwise the current UTC time goes into the record as
    // well as into the row, and stays in the record even if the update then fails.
    if (!media.updatedAt.isSet() || media.updatedAt.get().empty()) media.updatedAt.set(GetCurrentUtcTime());
    int result;
    {
        Statement up(*this, sql);
        if (!up.ok()) return failure(up);
        up.bind("@zemi", media.zemi.get()).bind("@updated_at", media.updatedAt.get()).bind("@media_id", id);
        for (const MediaColumn* c : written) {
            const std::string param = std::string("@") + c->name;
            if (c->kind == ColumnKind::Int)
                up.bind(param.c_str(), int64_t((media.*c->intKey).get()));
            // The unsigned columns (bit rate included) are bound as the number, as AddMedia binds
            // them: a row updated holds what a row added holds, never a text in an integer column.
            else if (c->kind == ColumnKind::U64)
                up.bind(param.c_str(), static_cast<int64_t>(KXMessageBus::parseU64Text((media.*c->textKey).get())));
            else
                up.bind(param.c_str(), (media.*c->textKey).get());
        }
        result = up.run();
    }
    if (result != 0) return result;
    {
        // The stored thumbnails are replaced as a whole: a record that carries none removes those
        // in the file. Rows of type 'copy' are untouched.
        Statement del(*this, "DELETE FROM media_derivatives WHERE media_id =@id AND type='thumb'");
        del.bind("@id", id).run();
    }
    result = insertThumbnails(id, media);
    // An unset syncStatus leaves the stored upload state alone, and the outcome of this write does
    // not affect the answer.
    if (!m_userId.empty() && media.syncStatus.isSet()) writeUploadStatus(id, m_userId, media.syncStatus.get(), true);
    if (int rc = tx.commit(); rc != 0) return rc;
    // The commit has already happened, so -1 here means that the media row was updated but the
    // last thumbnail insert failed.
    return result == 0 ? 0 : -1;
}

// Answers -1 when the item already lists this path as a copy or the check cannot be prepared; a
// failed step answers SQLite's code.
int KXMediaServiceDatabase::AddCopyDerivative(const KXSerializableMedia& media, const std::string& path,
                                              const std::string& kind) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    {
        Statement count(*this, "SELECT count(media_id) FROM media_derivatives WHERE media_id=@id AND type='copy' AND path=@path");
        if (!count.ok()) return -1;
        int rc = count.bind("@id", int64_t(media.localId.get())).bind("@path", path).step();
        // SQLITE_DONE is turned into -1 because it is a non-zero success code that would mean
        // nothing to a caller looking for an error.
        if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? -1 : rc;
        if (count.int64(0) != 0) return -1;
    }
    Statement ins(*this, "INSERT INTO media_derivatives (media_id,location_id,type,path) VALUES (@id,0,@kind,@path)");
    return ins.bind("@id", int64_t(media.localId.get())).bind("@kind", kind).bind("@path", path).run();
}

// Tries zemi and filename first and then the derivative paths, so the path of a thumbnail or a
// copy leads to the item that owns it. Answers -3 when nothing matches. The queries give no order:
// if several rows match, the first one SQLite returns is taken.
int KXMediaServiceDatabase::GetMediaByZemiOrFilename(const std::string& text, KXSerializableMedia& media) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (text.empty()) return -3;  // an empty key must not pick some item without a zemi
    {
        Statement s(*this, std::string("SELECT ") + MediaColumnsWithId + " FROM media WHERE zemi=@t OR filename=@t");
        if (!s.ok()) return -1;
        int rc = s.bind("@t", text).step();
        if (rc == SQLITE_ROW) return ReadMediaRow(s.get(), media, false);
        if (rc != SQLITE_DONE) return rc;
    }
    int64_t owner;
    {
        Statement d(*this, "SELECT media_id FROM media_derivatives WHERE path=@t");
        if (!d.ok()) return -1;
        int rc = d.bind("@t", text).step();
        if (rc == SQLITE_DONE) return -3;
        if (rc != SQLITE_ROW) return rc;
        owner = d.int64(0);
    }
    // Locks m_mutex a second time on this thread, which works because it is recursive. A
    // derivative whose media row is gone ends as -3 there.
    return GetMediaById(owner, media);
}

// Answers -3 for an unknown id and -1 when the query cannot be prepared; other non-zero codes come
// from the step or from the companion queries.
int KXMediaServiceDatabase::GetMediaById(int64_t mediaId, KXSerializableMedia& media) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Statement s(*this, std::string("SELECT ") + MediaColumnsWithId + " FROM media WHERE media_id=@id");
    if (!s.ok()) return -1;
    int rc = s.bind("@id", mediaId).step();
    if (rc == SQLITE_DONE) return -3;
    if (rc != SQLITE_ROW) return rc;
    return ReadMediaRow(s.get(), media, false);
}

// The record takes the new type only after the row was written, so the two stay alike on failure.
// Any database error is reduced to -1, and updated_at is not changed.
int KXMediaServiceDatabase::UpdateMediaType(KXSerializableMedia& media, const std::string& type,
                                            const std::string& subtype) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Statement s(*this, "UPDATE media SET type=@type, subtype=@subtype WHERE media_id=@id");
    if (s.bind("@type", type).bind("@subtype", subtype).bind("@id", int64_t(media.localId.get())).run() != 0) return -1;
    media.mediaType.set(type);
    media.subtype.set(subtype);
    return 0;
}

// Only a failure on the media row itself, or on the commit, stops the delete. The answer is the
// code of the last companion delete, given after the commit, so a non-zero one can also mean that
// the item is gone but some companion rows stayed.
int KXMediaServiceDatabase::DeleteMediaById(int64_t mediaId) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Savepoint tx(*this);
    if (tx.status() != 0) return tx.status();
    {
        Statement d(*this, "DELETE FROM media WHERE media_id=@id");
        if (int rc = d.bind("@id", mediaId).run(); rc != 0) return rc;
    }
    {
        Statement d(*this, "DELETE FROM media_collection WHERE media_id=@id");
        d.bind("@id", mediaId).run();
    }
    int result;
    {
        Statement d(*this, "DELETE FROM media_derivatives WHERE media_id=@id");
        result = d.bind("@id", mediaId).run();
    }
    // Only the signed-in user's own upload row goes: other users' rows keep the
    // item theirs in the cloud. Lumitag rows are keyed by zemi; the callers
    // drop them with DeleteLumitagsForZemi.
    if (!m_userId.empty()) {
        Statement d(*this, "DELETE FROM media_uploaded WHERE media_id=@id AND kavex_user_id=@user");
        result = d.bind("@id", mediaId).bind("@user", m_userId).run();
    }
    if (int rc = tx.commit(); rc != 0) return rc;
    return result;
}

// Counts the tag rows anew instead of adding or subtracting one, so the column cannot drift: with
// tags 3 and 5 stored, adding 5 again still gives 2. Called inside the caller's savepoint, so tag
// and count change together.
int KXMediaServiceDatabase::updateLumitagCount(const std::string& zemi) {
    Statement s(*this,
                "UPDATE media SET lumitag_tags=(SELECT count(zemi) FROM media_lumitags WHERE zemi=@zemi), "
                "updated_at=@now WHERE zemi=@zemi");
    return s.bind("@zemi", zemi).bind("@now", GetCurrentUtcTime()).run();
}

int KXMediaServiceDatabase::AddLumitag(const std::string& zemi, int32_t tag) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Savepoint tx(*this);
    if (tx.status() != 0) return tx.status();
    Statement ins(*this, "INSERT INTO media_lumitags (zemi, lumitag) VALUES (@zemi, @tag)");
    int rc = ins.bind("@zemi", zemi).bind("@tag", int64_t(tag)).run();
    // The low byte holds the primary code when extended codes are on: 2067 (a unique constraint) &
    // 0xff is 19, SQLITE_CONSTRAINT. The count is still refreshed after a repeated tag.
    if (rc != 0 && (rc & 0xff) != SQLITE_CONSTRAINT) return rc;  // a repeated tag is not an error
    if ((rc = updateLumitagCount(zemi)) != 0) return rc;
    return tx.commit();
}

// The recount runs even if the item did not have the tag, so updated_at moves in that case too.
int KXMediaServiceDatabase::DeleteLumitag(const std::string& zemi, int32_t tag) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Savepoint tx(*this);
    if (tx.status() != 0) return tx.status();
    Statement del(*this, "DELETE FROM media_lumitags WHERE zemi=@zemi AND lumitag=@tag");
    if (int rc = del.bind("@zemi", zemi).bind("@tag", int64_t(tag)).run(); rc != 0) return rc;
    if (int rc = updateLumitagCount(zemi); rc != 0) return rc;
    return tx.commit();
}

// Leaves lumitag_tags on the media row as it is, unlike DeleteLumitag; it suits an item whose row
// is going away.
int KXMediaServiceDatabase::DeleteLumitagsForZemi(const std::string& zemi) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Statement del(*this, "DELETE FROM media_lumitags WHERE zemi=@zemi");
    return del.bind("@zemi", zemi).run();
}

namespace {

// The two queries treat the parent differently: the count covers children only and groupCountOf
// adds the parent, while the size query includes the parent's row in any state. A parent of size
// 10 with children of size 5 (state 0) and 7 (state 1) gives a count of 2 and a size of 15.
const char kGroupCountSql[] = "SELECT COUNT(media_id) FROM media WHERE parent_zemi = @zemi AND state=0";
const char kGroupSizeSql[] = "SELECT SUM(size) FROM media WHERE zemi = @zemi OR (parent_zemi = @zemi AND state=0)";

// One-row answers of the group queries: the count plus one (the parent), or
// the size sum; a negated SQLite code when the query fails.
int64_t groupCountOf(Statement& s, const std::string& zemi) {
    if (!s.ok()) return -failure(s);
    // The statement is reused for every row of a list, and SQLite refuses to bind to one that has
    // been stepped and not reset.
    s.reset();
    int rc = s.bind("@zemi", zemi).step();
    if (rc != SQLITE_ROW) return -rc;
    return s.int64(0) + 1;
}

// A negative answer always means an error to the callers, which works because sizes are expected
// to be zero or more.
int64_t groupSizeOf(Statement& s, const std::string& zemi) {
    if (!s.ok()) return -failure(s);
    s.reset();
    int rc = s.bind("@zemi", zemi).step();
    if (rc != SQLITE_ROW) return -rc;
    return s.int64(0);  // NULL (no rows) reads 0
}

// Reads the status text written by AddMedia and writeUploadStatus. NULL and text without a leading
// number read as 0.
int32_t decimalInt32(const unsigned char* text) {
    return text ? static_cast<int32_t>(std::strtol(reinterpret_cast<const char*>(text), nullptr, 10)) : 0;
}

}  // namespace

int KXMediaServiceDatabase::GetGroupCount(const std::string& zemi) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Statement s(*this, kGroupCountSql);
    const int64_t count = groupCountOf(s, zemi);
    return count < 0 ? 1 : static_cast<int>(count);  // a failed count still counts the item itself
}

// QueryInt64's statuses (-1 no handle, -3 not prepared, -4 no row), with the zemi bound.
int64_t KXMediaServiceDatabase::GetGroupTotalSize(const std::string& zemi) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_handle) return -1;
    Statement s(*this, kGroupSizeSql);
    if (!s.ok()) return -3;
    const int64_t total = groupSizeOf(s, zemi);
    // The SQLite code inside the negative value is dropped here; callers see only -4.
    return total < 0 ? -4 : total;
}

// NULL and '' in parent_zemi both mean that a video has no group. A failing step answers its code
// and leaves the names read so far in out.
int KXMediaServiceDatabase::GetUngroupedVideoFiles(std::vector<std::string>& out) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    out.clear();
    Statement s(*this, "SELECT filename FROM media WHERE type='video' AND IFNULL(parent_zemi,'')='' ORDER BY filename");
    if (!s.ok()) return failure(s);
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) out.push_back(s.text(0));
    return rc == SQLITE_DONE ? 0 : rc;
}

// Moves the item and its own children under the new parent, so that the children do not stay below
// an item that is itself a child. If B has the child C and B joins A, both B and C get A as
// parent. Only the thumbnails of the joining item are removed.
int KXMediaServiceDatabase::JoinGroup(const KXSerializableMedia& media, const std::string& parentZemi) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const int64_t id = media.localId.get();
    // The empty zemi must be refused: the update also matches parent_zemi=@zemi, and an empty
    // value there would pull every row with an empty parent into the group. An item cannot be its
    // own parent either.
    if (parentZemi.empty() || media.zemi.get().empty() || parentZemi == media.zemi.get()) return -1;
    Savepoint tx(*this);
    if (tx.status() != 0) return tx.status();
    {
        Statement up(*this, "UPDATE media SET parent_zemi=@parent WHERE media_id=@id OR parent_zemi=@zemi");
        if (int rc = up.bind("@parent", parentZemi).bind("@id", id).bind("@zemi", media.zemi.get()).run(); rc != 0)
            return rc;
    }
    {
        Statement del(*this, "DELETE FROM media_derivatives WHERE media_id=@id AND type='thumb'");
        if (int rc = del.bind("@id", id).run(); rc != 0) return rc;
    }
    return tx.commit();
}

// What reading media rows needs besides the row: which columns of the row's
// statement carry which key (found once per statement, not per row) and the
// companion queries, kept prepared for every row of a list.
class MediaRowReader {
public:
    // Built once for each statement of rows, before or after its first step, since column names
    // are known from preparation on. The companion queries must be reset before each use.
    MediaRowReader(KXDatabase& db, sqlite3_stmt* rows, bool skipGroupTotals)
        : m_groupCount(db, kGroupCountSql), m_groupSize(db, kGroupSizeSql),
          // Thumbnails and copies in one pass over the item's derivative rows
          // (each kind keeps its own order).
          m_derivatives(db, "SELECT type, path, position FROM media_derivatives WHERE media_id=@id "
                            "AND type IN ('thumb','copy')"),
          m_lumitags(db, "SELECT lumitag FROM media_lumitags WHERE zemi=@zemi"),
          m_uploads(db, "SELECT kavex_user_id, upload_status FROM media_uploaded WHERE media_id=@id"),
          m_skipGroupTotals(skipGroupTotals) {
        const int columns = sqlite3_column_count(rows);
        m_present.resize(static_cast<size_t>(kMediaColumnCount));
        for (int i = 0; i < kMediaColumnCount; ++i) {
            const char* name = i < columns ? sqlite3_column_name(rows, i) : nullptr;
            // A column counts only at the very index it has in kMediaColumns; the same name at
            // another place is treated as absent and its key is not filled.
            m_present[static_cast<size_t>(i)] = name && std::strcmp(name, kMediaColumns[i].name) == 0;
        }
    }

    int read(sqlite3_stmt* row, KXSerializableMedia& media, const std::string& userId);

private:
    Statement m_groupCount, m_groupSize, m_derivatives, m_lumitags, m_uploads;
    bool m_skipGroupTotals;
    std::vector<char> m_present;  // per kMediaColumns row: the statement has that column there
};

// Fills the record in stages: the row's own columns, group totals, derivatives, Lumitags, then
// upload states. Lists are appended to and not cleared, so the caller should pass a fresh record.
// A failing companion query returns SQLite's positive code and leaves the record partly filled.
int MediaRowReader::read(sqlite3_stmt* row, KXSerializableMedia& media, const std::string& userId) {
    for (int i = 0; i < kMediaColumnCount; ++i) {
        const MediaColumn& c = kMediaColumns[i];
        if (!m_present[static_cast<size_t>(i)]) {
            // The id gets a definite value even when the statement does not carry it, because the
            // derivative and upload queries below use it.
            if (c.kind == ColumnKind::Id) media.localId.set(0);
            continue;
        }
        switch (c.kind) {
        case ColumnKind::Id:
        case ColumnKind::Int: (media.*c.intKey).set(static_cast<int32_t>(sqlite3_column_int64(row, i))); break;
        case ColumnKind::U64:
            (media.*c.textKey).set(KXMessageBus::u64Text(static_cast<uint64_t>(sqlite3_column_int64(row, i))));
            break;
        case ColumnKind::Text:
        case ColumnKind::CreationDate:
        case ColumnKind::ImportDate:
        case ColumnKind::UpdatedAt: {
            // The text is fetched before its byte count is asked for, so that the count is that of
            // the UTF-8 form.
            const unsigned char* t = sqlite3_column_text(row, i);  // NULL reads as empty text
            std::string& v = (media.*c.textKey).edit();
            if (t)
                v.assign(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(row, i)));
            else
                v.clear();
            break;
        }
        case ColumnKind::Zero: break;
        }
    }
    // Taken only now, since both come from the columns read above and key all the queries that
    // follow.
    const int64_t id = media.localId.get();
    const std::string& zemi = media.zemi.get();
    if (!m_skipGroupTotals) {
        int64_t count = groupCountOf(m_groupCount, zemi);
        // The helpers negate SQLite's codes to keep them apart from a count or size; here they
        // turn positive again, as callers of read expect.
        if (count < 0) return static_cast<int>(-count);
        int64_t total = groupSizeOf(m_groupSize, zemi);
        if (total < 0) return static_cast<int>(-total);
        media.childCount.set(static_cast<int32_t>(count));
        media.totalSize.set(UInt64ToString(uint64_t(total)));
    }
    int rc;
    m_derivatives.reset();
    m_derivatives.bind("@id", id);
    while ((rc = m_derivatives.step()) == SQLITE_ROW) {
        const unsigned char* type = sqlite3_column_text(m_derivatives.get(), 0);
        if (type && std::strcmp(reinterpret_cast<const char*>(type), "copy") == 0) {
            media.alternateUrls.edit().push_back(m_derivatives.text(1));
            continue;
        }
        // As float, the stored 0 and 0.5 compare exactly with the constants below.
        const float p = static_cast<float>(m_derivatives.real(2));
        KXSerializableThumbnail t;
        t.url.set(m_derivatives.text(1));
        t.position.set(p);
        // Picks the cover. The first thumbnail at position 0 is taken while there is none yet, and
        // for a video the one at 0.5 replaces it. With rows at 0, 0.25 and 0.5 a video ends with
        // the 0.5 one and a photo with the 0 one; if 0.5 comes first, the later 0 does not
        // displace it. This relies on mediaType having been read already.
        if ((p == 0.0f && media.thumbnail.get().url.get().empty()) || (p == 0.5f && media.mediaType.get() == "video"))
            media.thumbnail.set(t);
        media.thumbnails.edit().push_back(std::move(t));
    }
    if (rc != SQLITE_DONE) return rc;
    m_lumitags.reset();
    m_lumitags.bind("@zemi", zemi);
    while ((rc = m_lumitags.step()) == SQLITE_ROW) media.lumitags.edit().push_back(static_cast<int32_t>(m_lumitags.int64(0)));
    if (rc != SQLITE_DONE) return rc;
    // The last status each user has (a later row of the same user replaces an earlier one).
    std::vector<std::pair<std::string, int32_t>> statuses;
    m_uploads.reset();
    m_uploads.bind("@id", id);
    while ((rc = m_uploads.step()) == SQLITE_ROW) {
        const std::string user = m_uploads.text(0);
        const int32_t status = decimalInt32(sqlite3_column_text(m_uploads.get(), 1));
        auto same = std::find_if(statuses.begin(), statuses.end(), [&](const auto& kv) { return kv.first == user; });
        if (same != statuses.end())
            same->second = status;
        else
            statuses.emplace_back(user, status);
    }
    if (rc != SQLITE_DONE) return rc;
    // Decides visibility. A signed-in user with an own row gets its status, and hideMedia is left
    // as it was. Without an own row the item is hidden if anyone else has uploaded it: another
    // user's 8 hides it, a 9 does not. With nobody signed in, any uploaded status hides it.
    const bool anyUploaded =
        std::any_of(statuses.begin(), statuses.end(), [](const auto& kv) { return uploaded(kv.second); });
    if (!userId.empty()) {
        auto own = std::find_if(statuses.begin(), statuses.end(), [&](const auto& kv) { return kv.first == userId; });
        if (own != statuses.end())
            media.syncStatus.set(own->second);
        else if (anyUploaded)
            media.hideMedia.set(true);
    } else {
        media.hideMedia.set(anyUploaded);
    }
    return 0;
}

// For a single row that the caller has already stepped to. It prepares the companion queries on
// each call, which is why lists go through readMediaRows instead.
int KXMediaServiceDatabase::ReadMediaRow(sqlite3_stmt* row, KXSerializableMedia& media, bool skipGroupTotals) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    MediaRowReader reader(*this, row, skipGroupTotals);
    return reader.read(row, media, m_userId);
}

// A walk that fails (a step, or a row's companion queries) answers that code with
// the records read so far, and so do the lists built on it: answered 0, a busy or
// damaged file would show a page a short list as if it were whole.
int KXMediaServiceDatabase::readMediaRows(Statement& rows, bool skipGroupTotals, std::vector<KXSerializableMedia>& out,
                                          const std::function<RowStep(const KXSerializableMedia&)>& step) {
    // One reader serves the whole walk, so the companion queries are prepared once and not once
    // for each row.
    MediaRowReader reader(*this, rows.get(), skipGroupTotals);
    int rc;
    while ((rc = rows.step()) == SQLITE_ROW) {
        // Built where it stays; a row that fails leaves no half-read record behind.
        out.emplace_back();
        if (int r = reader.read(rows.get(), out.back(), m_userId); r != 0) {
            out.pop_back();
            return r;
        }
        // The callback sees the complete record, companions included, and decides whether it
        // stays. Without a callback every row is kept.
        const RowStep next = step ? step(out.back()) : RowStep::Keep;
        if (next != RowStep::Keep) out.pop_back();
        // The record that stops the walk has just been dropped as well, so out ends with the last
        // one kept. Stopping early counts as success.
        if (next == RowStep::Stop) return 0;
    }
    return rc == SQLITE_DONE ? 0 : rc;
}

}  // namespace KavexDatabase

// Updates all records or none: the outer savepoint is committed only after the last one, so a
// failure at the third undoes the first two in the file, although their own savepoints were
// committed. The -1 for a failed thumbnail insert also ends the list. Times already put into the
// records' updatedAt are not taken back.
int KavexDatabase::KXMediaServiceDatabase::UpdateMediaList(std::vector<KXSerializableMedia>& list) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Savepoint tx(*this);
    if (tx.status() != 0) return tx.status();
    for (auto& media : list)
        if (int rc = UpdateMedia(media); rc != 0) return rc;
    return tx.commit();
}
