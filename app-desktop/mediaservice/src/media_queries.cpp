#include "app-desktop/mediaservice/media_database.h"
#include "statement.h"

#include <algorithm>

namespace KavexDatabase {

using KXMessageBus::KXMsgMediaFilter;
using KXMessageBus::KXSerializableMedia;

namespace {

std::string qualifiedMediaColumns() {
    std::string cols = MediaColumnsWithId, out;
    size_t start = 0;
    while (start <= cols.size()) {
        size_t comma = cols.find(',', start);
        if (comma == std::string::npos) comma = cols.size();
        out += (out.empty() ? "media." : ",media.") + cols.substr(start, comma - start);
        start = comma + 1;
    }
    return out;
}

const std::string& selectMedia() {
    static const std::string sql = "SELECT " + qualifiedMediaColumns() + " FROM media";
    return sql;
}

class ClauseBuilder {
public:
    std::string text(const std::string& v) {
        std::string name = next();
        c.values.push_back({name, true, v, 0});
        return name;
    }
    std::string integer(int64_t v) {
        std::string name = next();
        c.values.push_back({name, false, std::string(), v});
        return name;
    }
    void add(const std::string& condition) { c.where += " AND " + condition; }
    MediaFilterClause c;

private:
    std::string next() { return "@f" + std::to_string(c.values.size() + 1); }
};

}  // namespace

MediaFilterClause BuildMediaFilterClause(const KXMsgMediaFilter& f) {
    ClauseBuilder b;
    b.c.where = " (state=0 OR state=1)";
    if (f.lumitags.get()) b.add(" lumitag_tags>0 ");
    if (!f.cameraModel.get().empty())
        b.add(" camera_model LIKE " + b.text("%" + f.cameraModel.get() + "%"));  // "%" and "_" of the value match as in LIKE
    if (!f.startCreationDate.get().empty() && !f.endCreationDate.get().empty()) {
        std::string lo = b.text(f.startCreationDate.get());
        b.add(" creation_date BETWEEN " + lo + " AND " + b.text(f.endCreationDate.get()));
    }
    if (!f.startImportDate.get().empty() && !f.endImportDate.get().empty()) {
        std::string lo = b.text(f.startImportDate.get());
        b.add(" import_date BETWEEN " + lo + " AND " + b.text(f.endImportDate.get()));
    }
    const uint64_t low = KXMessageBus::parseU64Text(f.sizeLow.get());
    const uint64_t high = KXMessageBus::parseU64Text(f.sizeHigh.get());
    if (low != 0 && high != 0) {
        std::string lo = b.integer(static_cast<int64_t>(low));
        b.add(" size BETWEEN " + lo + " AND " + b.integer(static_cast<int64_t>(high)));
    }
    if (!f.type.get().empty()) b.add(" type=" + b.text(f.type.get()));
    if (!f.subtype.get().empty()) {
        // Pieces are not trimmed; an empty piece selects rows with an empty subtype.
        const std::string& all = f.subtype.get();
        std::string list;
        size_t start = 0;
        for (;;) {
            size_t comma = all.find(',', start);
            std::string piece = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            // " OR ": a bound name directly followed by "OR" would read as one longer name.
            list += (list.empty() ? "" : " OR ") + std::string("subtype=") + b.text(piece);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        b.add("(" + list + ") ");
    }
    if (!f.drivePath.get().empty()) {
        // A literal, case-sensitive prefix, not LIKE: "_" and "%" in folder names match only
        // themselves and "/Media/" is not "/media/", so removing or moving one folder's items never
        // takes those of another folder along.
        std::string p = b.text(FolderPrefix(f.drivePath.get()));
        b.add(" substr(filename, 1, length(" + p + "))=" + p);
    }
    if (f.collectionId.get() != 0) {
        b.add(" media_collection.collection_id=" + b.integer(f.collectionId.get()));
        b.c.join = " INNER JOIN media_collection ON media.media_id = media_collection.media_id ";
    }
    if (!f.ignoreParent.get()) b.add(" parent_zemi=" + b.text(f.parentZemi.get()));
    if (!f.batchId.get().empty()) b.add(" batch_id = " + b.text(f.batchId.get()));
    return b.c;
}

int KXMediaServiceDatabase::listQuery(const std::string& sql, const MediaFilterClause* clause, bool skipGroupTotals,
                                      std::vector<KXSerializableMedia>& out) {
    if (clause && !clause->where.empty()) {
        // Records are large and copied when the vector grows: room for every row first.
        Statement count(*this, "SELECT count(*) FROM media" + clause->text());
        if (count.ok() && count.bind(*clause).step() == SQLITE_ROW)
            out.reserve(out.size() + static_cast<size_t>(std::max<int64_t>(count.int64(0), 0)));
    }
    Statement s(*this, sql);
    if (!s.ok()) return -1;
    if (clause) s.bind(*clause);
    return readMediaRows(s, skipGroupTotals, out);
}

int64_t KXMediaServiceDatabase::countRows(const MediaFilterClause& clause) {
    Statement count(*this, "SELECT count(*) FROM media" + clause.text());
    if (!count.ok()) return -1;
    const int rc = count.bind(clause).step();
    return rc == SQLITE_ROW ? count.int64(0) : -int64_t(rc);
}

namespace {

// The rows the clause selects in the given order, or the page of them the filter asks for (without a
// limit, an offset counts only where offsetAlone says so). A page is picked by the rows' ids alone and
// only its rows are then read, with their further queries: sorting whole rows took twice as long.
std::string ordered(const MediaFilterClause& clause, const std::string& order, const KXMsgMediaFilter& filter,
                    bool offsetAlone, MediaFilterClause* bound) {
    const int64_t offset = std::max(filter.offset.get(), 0);
    if (filter.limit.get() <= 0 && (offset == 0 || !offsetAlone)) return selectMedia() + clause.text() + order;
    bound->values.push_back({"@pageLimit", false, std::string(), filter.limit.get() > 0 ? filter.limit.get() : -1});
    bound->values.push_back({"@pageOffset", false, std::string(), offset});
    return selectMedia() + " WHERE media.media_id IN (SELECT media.media_id FROM media" + clause.text() + order +
           " LIMIT @pageLimit OFFSET @pageOffset)" + order;
}

}  // namespace

int KXMediaServiceDatabase::GetMediaList(const KXMsgMediaFilter& filter, std::vector<KXSerializableMedia>& out,
                                         int64_t* total) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    MediaFilterClause clause = BuildMediaFilterClause(filter);
    if (total && (*total = countRows(clause)) < 0) return int(-*total);
    const std::string sql = ordered(clause, " ORDER BY creation_date DESC, filename DESC", filter, false, &clause);
    // A page needs no count of the whole list to make room for.
    if (filter.limit.get() > 0) clause.where.clear();
    return listQuery(sql, &clause, filter.ignoreParent.get(), out);
}

int KXMediaServiceDatabase::GetRecentMedia(const KXMsgMediaFilter& filter, std::vector<KXSerializableMedia>& out,
                                           int64_t* total) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    MediaFilterClause clause = BuildMediaFilterClause(filter);
    // Cloud-only items (the signed-in user's last upload status of the item is 8) are no imports.
    if (!m_userId.empty()) {
        clause.where += " AND (SELECT CAST(upload_status AS INTEGER) FROM media_uploaded WHERE "
                        "media_uploaded.media_id = media.media_id AND kavex_user_id = @recentUser "
                        "ORDER BY media_uploaded.rowid DESC LIMIT 1) IS NOT 8";
        clause.values.push_back({"@recentUser", true, m_userId, 0});
    }
    // The most recent import day: the whole date, not only its day of the month (an older import
    // of the same day number is not the most recent one).
    Statement latest(*this, "SELECT substr(max(import_date), 1, 10) FROM media" + clause.text());
    if (!latest.ok()) return -1;
    const int found = latest.bind(clause).step();
    if (found != SQLITE_ROW) return found;
    if (sqlite3_column_type(latest.get(), 0) == SQLITE_NULL) {
        if (total) *total = 0;
        return 0;
    }
    clause.where += " AND substr(import_date, 1, 10) = @recentDay";
    clause.values.push_back({"@recentDay", true, latest.text(0), 0});
    if (total && (*total = countRows(clause)) < 0) return int(-*total);
    // Named columns rather than "SELECT *": an upgraded file's physical column order differs, and its
    // records would lose every key whose column stands elsewhere.
    MediaFilterClause bound = clause;
    const std::string sql = ordered(clause, " ORDER BY import_date DESC", filter, true, &bound);
    Statement s(*this, sql);
    if (!s.ok()) return -1;
    s.bind(bound);
    return readMediaRows(s, false, out);
}

int KXMediaServiceDatabase::GetMediaByZemis(const std::vector<std::string>& zemis,
                                            std::vector<KXSerializableMedia>& out) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (zemis.empty()) return -1;
    MediaFilterClause clause;
    std::string list;
    for (const std::string& z : zemis) {
        std::string name = "@z" + std::to_string(clause.values.size() + 1);
        clause.values.push_back({name, true, z, 0});
        list += (list.empty() ? "" : ",") + name;
    }
    return listQuery(selectMedia() + " WHERE zemi IN (" + list + ") ORDER BY creation_date DESC", &clause, false, out);
}

int KXMediaServiceDatabase::ReplaceFolderPath(const std::string& newFolder, const KXMsgMediaFilter& filter) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Without an old folder every path would match; without a new one every file would move to
    // the root "/"; a collection join cannot stand in an update.
    // Only the leading folder is replaced, not every occurrence of its text: a file name that holds
    // the folder's text again further on keeps it.
    if (filter.drivePath.get().empty() || newFolder.empty() || filter.collectionId.get() != 0) return -1;
    MediaFilterClause clause = BuildMediaFilterClause(filter);
    Statement s(*this, "UPDATE media SET filename = @newFolder || substr(filename, length(@oldFolder) + 1)" +
                           clause.text());
    if (!s.ok()) return failure(s);
    s.bind(clause).bind("@newFolder", FolderPrefix(newFolder)).bind("@oldFolder", FolderPrefix(filter.drivePath.get()));
    return s.run();
}

}  // namespace KavexDatabase
