/*
 * Keeps the named collections, their members and the file names of media items in the library's
 * SQLite tables. Each method but setCollectionModified takes the recursive mutex itself, so one
 * may call another while holding it. Changes that need several statements run inside a Savepoint:
 * returning before commit undoes them all. Reads append to the caller's list and do not clear it
 * first.
 */
#include <cctype>

#include "app-desktop/mediaservice/media_database.h"
#include "sdk-core/sqlite/guid.h"
#include "statement.h"

namespace KavexDatabase {

using KXMessageBus::KXSerializableCollection;
using KXMessageBus::KXSerializableMedia;

// Takes no lock and opens no savepoint: its callers hold both, so the new date is kept or undone
// together with the change it stands for.
int KXMediaServiceDatabase::setCollectionModified(int64_t collectionId) {
    Statement s(*this, "UPDATE collections SET modified_date = @now WHERE collection_id = @id");
    return s.bind("@now", GetCurrentLocalTime()).bind("@id", collectionId).run();
}

int KXMediaServiceDatabase::CreateCollection(const std::string& name, int64_t& collectionId) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Set first, so that a caller who meets an early failure is not left with an older id.
    collectionId = -1;
    {
        Statement check(*this, "SELECT collection_id FROM collections WHERE name = @name");
        if (!check.ok()) return failure(check);
        // A check that does not finish counts as a name already taken.
        if (check.bind("@name", name).step() != SQLITE_DONE) return -1;
    }
    KXGUIDObj guid;
    guid.Generate();
    // One time is taken and bound once; a named parameter has the same value wherever it appears,
    // so the last two columns start out equal.
    const std::string now = GetCurrentLocalTime();
    Statement ins(*this, std::string("INSERT INTO collections (") + CollectionColumns +
                             ") VALUES(@guid, @name, @now, @now)");
    const int rc = ins.bind("@guid", guid.ToString()).bind("@name", name).bind("@now", now).run();
    // The id is read back by name. The check above found no other row of that name, and the mutex
    // has been held since.
    collectionId = GetCollectionIdByName(name);
    return rc == 0 ? 0 : -1;
}

// Where several rows share a name the lowest id is answered. A missing name and a failed step both
// give -1.
int64_t KXMediaServiceDatabase::GetCollectionIdByName(const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Statement s(*this, "SELECT collection_id FROM collections WHERE name = @name ORDER BY collection_id");
    if (s.bind("@name", name).step() != SQLITE_ROW) return -1;
    return s.int64(0);
}

int KXMediaServiceDatabase::AddMediaToCollection(int64_t collectionId, int64_t mediaId) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // Opened before the check, so that the check, the insert and the new date belong to one unit.
    // The member row does not stay if the date cannot be written.
    Savepoint tx(*this);
    if (tx.status() != 0) return tx.status();
    {
        Statement check(*this, "SELECT collection_id FROM media_collection WHERE collection_id = @c AND media_id = @m");
        if (!check.ok()) return failure(check);
        // A member already, or a check that does not finish.
        if (check.bind("@c", collectionId).bind("@m", mediaId).step() != SQLITE_DONE) return -1;
    }
    Statement ins(*this, std::string("INSERT INTO media_collection (") + MediaCollectionColumns + ") VALUES(@c, @m)");
    if (ins.bind("@c", collectionId).bind("@m", mediaId).run() != 0) return -1;
    if (int rc = setCollectionModified(collectionId); rc != 0) return rc;
    return tx.commit();
}

int KXMediaServiceDatabase::DeleteMediaFromCollection(int64_t collectionId, int64_t mediaId) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Savepoint tx(*this);
    if (tx.status() != 0) return tx.status();
    Statement del(*this, "DELETE FROM media_collection WHERE collection_id = @c AND media_id = @m");
    if (int rc = del.bind("@c", collectionId).bind("@m", mediaId).run(); rc != 0) return rc;
    // The date is set without asking whether a row was really removed.
    if (int rc = setCollectionModified(collectionId); rc != 0) return rc;
    return tx.commit();
}

int KXMediaServiceDatabase::ClearCollection(int64_t collectionId) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Savepoint tx(*this);
    if (tx.status() != 0) return tx.status();
    Statement del(*this, "DELETE FROM media_collection WHERE collection_id = @c");
    if (int rc = del.bind("@c", collectionId).run(); rc != 0) return rc;
    if (int rc = setCollectionModified(collectionId); rc != 0) return rc;
    return tx.commit();
}

// Removes the collection and its member rows; the media themselves stay in the library.
int KXMediaServiceDatabase::DeleteCollection(int64_t collectionId) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Savepoint tx(*this);
    if (tx.status() != 0) return tx.status();
    // ClearCollection opens a savepoint inside this one, and its commit is final only when the
    // outer one commits. If the delete below fails, the members come back too. The members go
    // first, so no member row is left pointing at a deleted collection.
    if (int rc = ClearCollection(collectionId); rc != 0) return rc;
    Statement del(*this, "DELETE FROM collections WHERE collection_id = @c");
    if (int rc = del.bind("@c", collectionId).run(); rc != 0) return rc;
    return tx.commit();
}

int KXMediaServiceDatabase::RenameCollection(int64_t collectionId, const std::string& name) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    {
        // An UPDATE that matches no row is no error in SQLite, so a missing collection has to be
        // looked for first. It is answered with -3, a failed update of the name with -1.
        Statement look(*this, "SELECT collection_id FROM collections WHERE collection_id = @c");
        if (!look.ok()) return failure(look);
        int rc = look.bind("@c", collectionId).step();
        if (rc == SQLITE_DONE) return -3;
        if (rc != SQLITE_ROW) return rc;
    }
    Savepoint tx(*this);
    if (tx.status() != 0) return tx.status();
    Statement up(*this, "UPDATE collections SET name = @name WHERE collection_id = @c");
    if (up.bind("@name", name).bind("@c", collectionId).run() != 0) return -1;
    if (int rc = setCollectionModified(collectionId); rc != 0) return rc;
    return tx.commit();
}

int KXMediaServiceDatabase::GetCollections(std::vector<KXSerializableCollection>& out) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Statement s(*this, "SELECT collection_id, name FROM collections ORDER BY collection_id");
    if (!s.ok()) return failure(s);
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        KXSerializableCollection c;
        c.localId.set(static_cast<int32_t>(s.int64(0)));
        c.name.set(s.text(1));
        out.push_back(std::move(c));
    }
    // The loop ends on any code but a row: SQLITE_DONE is the normal end, anything else is an
    // error and is passed on with the records read so far left in the list.
    return rc == SQLITE_DONE ? 0 : rc;
}

// This list and the next answer a failed member read or step with its code, the
// records read so far kept, as the media lists do (readMediaRows says why).
int KXMediaServiceDatabase::GetCollectionMedia(int64_t collectionId, std::vector<KXSerializableMedia>& out) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    Statement s(*this, "SELECT media_id FROM media_collection WHERE collection_id = @c ORDER BY media_id");
    if (!s.ok()) return -1;
    s.bind("@c", collectionId);
    int rc;
    // GetMediaById runs while this statement is still being stepped, and takes the mutex a second
    // time on the same thread.
    while ((rc = s.step()) == SQLITE_ROW) {
        KXSerializableMedia m;
        int r = GetMediaById(s.int64(0), m);
        if (r == -3) continue;  // a member whose media row is gone
        if (r != 0) return r;
        out.push_back(std::move(m));
    }
    return rc == SQLITE_DONE ? 0 : rc;
}

int KXMediaServiceDatabase::GetUploadedMediaForUser(const std::string& userId, std::vector<KXSerializableMedia>& out) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    // The status is a set of bits: 8 must be set and 1 must not. So 8 and 10 (8 + 2) are listed,
    // while 9 (8 + 1) and 2 are not.
    Statement s(*this,
                "select media_id from media_uploaded WHERE kavex_user_id = @user AND (upload_status & 8) AND NOT "
                "(upload_status & 1) ORDER BY media_id");
    if (!s.ok()) return -1;
    s.bind("@user", userId);
    int rc;
    while ((rc = s.step()) == SQLITE_ROW) {
        KXSerializableMedia m;
        int r = GetMediaById(s.int64(0), m);
        // As in GetCollectionMedia, an upload row whose media row is gone is passed over and does
        // not end the list.
        if (r == -3) continue;
        if (r != 0) return r;
        out.push_back(std::move(m));
    }
    return rc == SQLITE_DONE ? 0 : rc;
}

namespace {
bool isWebAddress(const std::string& url) {
    std::string head = url.substr(0, 4);
    // tolower is undefined for negative values, which the bytes of a UTF-8 name can have where
    // char is signed; hence the cast.
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return head == "http";
}
}  // namespace

// Unlike SetFilename, this changes only statuses that are exactly 8, for all users in one
// statement; a status of 10 stays as it is.
int KXMediaServiceDatabase::SetFilenameForCloudMedia(KXSerializableMedia& media, const std::string& filename) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const int64_t id = media.localId.get();
    Savepoint tx(*this);
    if (tx.status() != 0) return tx.status();
    {
        Statement up(*this, "UPDATE media SET filename=@name WHERE media_id=@id");
        if (up.bind("@name", filename).bind("@id", id).run() != 0) return -1;
    }
    // A cloud-only status (exactly 8) becomes "tied to a local file" (2). A failed status update undoes
    // the new file name too, so the item's file and its statuses always change together.
    Statement st(*this, "UPDATE media_uploaded SET upload_status='2' WHERE media_id=@id AND CAST(upload_status AS INTEGER)=8");
    if (int rc = st.bind("@id", id).run(); rc != 0) return rc;
    if (int rc = tx.commit(); rc != 0) return rc;
    // The caller's record follows only after the commit, so on failure it still agrees with the
    // database.
    media.url.set(filename);
    if (media.syncStatus.get() == 8) media.syncStatus.set(2);
    return 0;
}

int KXMediaServiceDatabase::SetFilename(KXSerializableMedia& media, const std::string& filename) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    const int64_t id = media.localId.get();
    Savepoint tx(*this);
    if (tx.status() != 0) return tx.status();
    {
        Statement up(*this, "UPDATE media SET filename=@name WHERE media_id=@id");
        if (up.bind("@name", filename).bind("@id", id).run() != 0) return -1;
    }
    // As in SetFilenameForCloudMedia: a failed read or update of the upload
    // statuses undoes the new file name too, so the item's file and its statuses
    // always change together, and the failure is answered.
    std::map<std::string, int32_t> changed;
    // A web address ties the item to no local file, so the upload statuses then stay as they are.
    if (!isWebAddress(filename)) {
        // The rows are gathered first and the reading statement ends with its block, so the
        // updates below do not change the table while it is being stepped through.
        std::vector<std::pair<std::string, int32_t>> rows;
        {
            Statement s(*this, "SELECT kavex_user_id, upload_status FROM media_uploaded WHERE media_id=@id");
            s.bind("@id", id);
            int rc;
            // The status is kept as text; text that does not start with a number reads as 0 and is
            // passed over below.
            while ((rc = s.step()) == SQLITE_ROW)
                rows.emplace_back(s.text(0), static_cast<int32_t>(std::strtol(s.text(1).c_str(), nullptr, 10)));
            if (rc != SQLITE_DONE) return rc;
        }
        for (const auto& [user, status] : rows) {
            if (!(status & 8)) continue;
            // Only bit 8 is exchanged for bit 2, the others are kept: 8 becomes 2, and 12 (8 + 4)
            // becomes 6 (4 + 2).
            const int32_t next = (status & ~8) | 2;
            Statement st(*this, "UPDATE media_uploaded SET upload_status=@status WHERE kavex_user_id=@user AND media_id=@id");
            if (int rc = st.bind("@status", IntToString(next)).bind("@user", user).bind("@id", id).run(); rc != 0)
                return rc;
            changed[user] = next;
        }
    }
    if (int rc = tx.commit(); rc != 0) return rc;
    media.url.set(filename);
    // The record holds one status, so it takes that of m_userId; the changes for other users are
    // in the database only. Without a user, or when that user's row did not change, the record
    // keeps the status it had.
    auto own = changed.find(m_userId);
    if (!m_userId.empty() && own != changed.end()) media.syncStatus.set(own->second);
    return 0;
}

}  // namespace KavexDatabase
