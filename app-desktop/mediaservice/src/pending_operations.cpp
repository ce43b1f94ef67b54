/*
 * Records media files to be deleted as rows of media_operations, reads and clears those rows, and
 * deletes the library rows of a media group or of a single file. Rows are queued from the media
 * and media_derivatives tables, later read in id order, and removed by id, range or path once
 * dealt with. The unlocked helpers createPendingRows, deleteGroupRows and deleteRows rely on their
 * callers for the mutex and for a transaction. Queueing has to come before deleting, because both
 * find the group through the same library rows.
 */
#include <exception>
#include <iterator>

#include "app-desktop/mediaservice/media_database.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/sqlite/sqlite3_database.h"

namespace KavexDatabase {

namespace {

// The media group of @zemi: the item, its parent when it has one, and every
// child of the parent (or of the item itself). An empty or unknown zemi
// selects nothing.
const std::string kGroup =
    "WITH p(pz) AS (SELECT IFNULL((SELECT parent_zemi FROM media WHERE zemi=@zemi LIMIT 1),'')), "
    "g(media_id, zemi, filename) AS (SELECT m.media_id, m.zemi, m.filename FROM media m, p "
    "WHERE @zemi <> '' AND EXISTS (SELECT 1 FROM media WHERE zemi=@zemi) AND "
    "(m.zemi=@zemi OR (p.pz <> '' AND m.zemi=p.pz) OR "
    "m.parent_zemi = CASE WHEN p.pz <> '' THEN p.pz ELSE @zemi END)) ";

// The media rows whose file is @path (a file the trash took): none for an empty path.
const std::string kFileRows =
    "WITH g(media_id, zemi, filename) AS (SELECT media_id, zemi, filename FROM media "
    "WHERE @path <> '' AND filename=@path) ";

// Puts a WITH clause defining g in front of sql, so one statement text serves both a whole group
// and a single file. The key must be the parameter name used inside rows: "@zemi" for kGroup,
// "@path" for kFileRows. The full return code goes back through error so that the caller can log
// it in its own words.
int runRowsCommand(KXSQLite3DatabaseObj& db, const std::string& rows, const char* key, const std::string& value,
                   const std::string& sql, KXReturnCode* error) {
    KXDBCommand cmd = db.CreateCommand(rows + sql);
    cmd->AddParameterObj(std::make_shared<KXDBParameterObj>(key, value));
    *error = cmd->ExecuteNonQuery();
    return (*error)->GetCode() == 0 ? 0 : -1;
}

int runGroupCommand(KXSQLite3DatabaseObj& db, const std::string& sql, const std::string& zemi, bool withWebDelete,
                    bool webDelete, KXReturnCode* error) {
    // The group is worked out anew from media for each statement. If A has children B and C, then
    // asking for B finds parent A and selects A, B and C, and asking for A gives the same three.
    // The EXISTS test keeps an unknown zemi from selecting leftover children that still name it as
    // parent, and the test for an empty zemi keeps the parent comparison from matching items whose
    // parent_zemi is empty.
    KXDBCommand cmd = db.CreateCommand(kGroup + sql);
    cmd->AddParameterObj(std::make_shared<KXDBParameterObj>("@zemi", zemi));
    // Bound only when the statement names @webDelete; the flag is stored as 1 or 0.
    if (withWebDelete) cmd->AddParameterObj(std::make_shared<KXDBParameterObj>("@webDelete", int64_t(webDelete ? 1 : 0)));
    *error = cmd->ExecuteNonQuery();
    return (*error)->GetCode() == 0 ? 0 : -1;
}

}  // namespace

// Adds one row for each media file of the group and one for each derivative file: two items with
// three derivatives give five rows. An unknown zemi adds none and still returns 0. A failure in
// the second insert leaves the first one's rows in place, so the caller's transaction has to undo
// them.
int KXMediaServiceDatabase::createPendingRows(const std::string& zemi, bool webDelete) {
    const char* self = "KavexDatabase::KXMediaServiceDatabase::CreatePendingDeletionListForZemi";
    KXSQLite3DatabaseObj db(m_handle);
    KXReturnCode error;
    if (runGroupCommand(db,
                        "INSERT INTO media_operations (operation, data, web_delete) "
                        "SELECT 1, filename, @webDelete FROM g ORDER BY filename",
                        zemi, true, webDelete, &error) != 0) {
        KX_LOG_ERROR("%s: Failed to create table entry for deletion operation. Error: %s\n", self,
                     error->toString().c_str());
        return -1;
    }
    if (runGroupCommand(db,
                        "INSERT INTO media_operations (operation, data, web_delete) "
                        "SELECT 1, d.path, @webDelete FROM media_derivatives d "
                        "WHERE d.media_id IN (SELECT media_id FROM g) ORDER BY d.path",
                        zemi, true, webDelete, &error) != 0) {
        KX_LOG_ERROR("%s: Failed to create derivatives table entry for deletion operation. Error: %s\n", self,
                     error->toString().c_str());
        return -1;
    }
    return 0;
}

int KXMediaServiceDatabase::deleteGroupRows(const std::string& zemi) { return deleteRows(kGroup, "@zemi", zemi); }

// Runs the three deletes in order and stops at the first failure, leaving earlier steps done;
// undoing them is up to the caller's transaction. A selection that matches nothing is a success.
int KXMediaServiceDatabase::deleteRows(const std::string& rows, const char* key, const std::string& value) {
    KXSQLite3DatabaseObj db(m_handle);
    // Media rows go last: every statement sees the same group. Collection
    // memberships and upload rows of the deleted ids stay: a collection lists
    // a member whose media row is gone by skipping it, and media ids are never
    // reused (AUTOINCREMENT), so a stale row cannot attach to a new item.
    static const char* const kSteps[] = {
        "DELETE FROM media_derivatives WHERE media_id IN (SELECT media_id FROM g)",
        "DELETE FROM media_lumitags WHERE zemi IN (SELECT zemi FROM g)",
        "DELETE FROM media WHERE media_id IN (SELECT media_id FROM g)",
    };
    for (size_t step = 0; step < std::size(kSteps); ++step) {
        KXReturnCode error;
        if (runRowsCommand(db, rows, key, value, kSteps[step], &error) == 0) continue;
        const std::string message = error->GetMessage();
        const char* z = value.c_str();
        const char* m = message.c_str();
        // The step index picks the message, so a change to the order or number of kSteps needs the
        // matching change here.
        switch (step) {
        case 0:
            KX_LOG_ERROR("Failed to delete all derivative media items for collection where zemi %s is a member.\n%s\n",
                         z, m);
            break;
        case 1: KX_LOG_ERROR("Failed to delete all lumitagz for collection where zemi %s is a member.\n%s\n", z, m); break;
        default: KX_LOG_ERROR("Failed to delete all media items for zemi %s.\n%s\n", z, m); break;
        }
        return -1;
    }
    return 0;
}

namespace {
// Runs body inside BEGIN/COMMIT; a failed body or commit rolls back and gives -1.
template <class Body>
int inTransaction(KXSQLite3DatabaseObj& db, const char* what, Body body) {
    // SQLite transactions don't nest, so a body must call the plain helpers and not another method
    // that comes through here. The transaction belongs to the connection, which is why helpers
    // that build their own database object on m_handle still take part in it.
    KXReturnCode r = db.BeginTransaction();
    if (r->GetCode() != 0) {
        KX_LOG_ERROR("Could not begin transaction for %s.\n%s\n.", what, r->GetMessage().c_str());
        return -1;
    }
    if (body() != 0) {
        db.RollbackTransaction();
        return -1;
    }
    r = db.CommitTransaction();
    if (r->GetCode() != 0) {
        KX_LOG_ERROR("Could not commit transaction for %s.\n%s\n", what, r->GetMessage().c_str());
        // A failed COMMIT can leave the transaction open in SQLite, for instance when the database
        // is busy; without the rollback the next BEGIN would fail.
        db.RollbackTransaction();
        return -1;
    }
    return 0;
}
}  // namespace

// Both inserts or neither: the background pass trashes whatever rows are recorded, and the
// library rows of a file go once the trash has it, so a failed derivative insert that left
// the file rows would still delete the user's files (leaving their pictures behind) after
// the deletion was given up.
int KXMediaServiceDatabase::CreatePendingDeletionListForZemi(const std::string& zemi, bool webDelete) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    KXSQLite3DatabaseObj db(m_handle);
    return inTransaction(db, "pending deletions", [&] { return createPendingRows(zemi, webDelete); });
}

// Deletes the library rows only and queues no files. DeleteMediaGroupWithPendingFiles does both.
int KXMediaServiceDatabase::DeleteMediaGroupForZemi(const std::string& zemi) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    KXSQLite3DatabaseObj db(m_handle);
    return inTransaction(db, "delete media flow", [&] { return deleteGroupRows(zemi); });
}

int KXMediaServiceDatabase::DeleteMediaGroupWithPendingFiles(const std::string& zemi, bool webDelete) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    KXSQLite3DatabaseObj db(m_handle);
    return inTransaction(db, "delete media flow", [&] {
        // Must run first: once the media rows are gone the group selects nothing, and no file
        // would be queued. Sharing one transaction means the library rows can't vanish without
        // their files being recorded.
        if (createPendingRows(zemi, webDelete) != 0) return -1;
        fault("pending-rows-written");
        return deleteGroupRows(zemi);
    });
}

// Removes the library rows that still point at the file together with its operation row. If either
// delete fails both are rolled back, so the operation stays listed by
// GetAllPendingMediaOperations. When the media rows went earlier, or path names a derivative or is
// empty, the first delete finds nothing and the operation row is still removed.
int KXMediaServiceDatabase::FinishPendingFile(int64_t id, const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    KXSQLite3DatabaseObj db(m_handle);
    return inTransaction(db, "a file the trash took", [&] {
        if (deleteRows(kFileRows, "@path", path) != 0) return -1;
        // Both calls lock m_mutex again on this thread, which works because it is a recursive
        // mutex.
        return DeletePendingMediaOperation(CreateDeletePendingMediaOperationCommand(), id);
    });
}

// Matches the stored path exactly and removes all of its rows, so a file queued twice is cleared
// in one call. No matching row still gives 0.
int KXMediaServiceDatabase::DeletePendingMediaOperationsForPath(const std::string& path) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    KXSQLite3DatabaseObj db(m_handle);
    KXDBCommand cmd = db.CreateCommand("DELETE FROM [media_operations] WHERE [data] = @path");
    cmd->AddParameterObj(std::make_shared<KXDBParameterObj>("@path", path));
    KXReturnCode r = cmd->ExecuteNonQuery();
    if (r->GetCode() != 0) {
        KX_LOG_ERROR("%s: Failed to delete the media operations of %s\n%s\n",
                     "KavexDatabase::KXMediaServiceDatabase::DeletePendingMediaOperationsForPath", path.c_str(),
                     r->toString().c_str());
        return -1;
    }
    return 0;
}

// Fills fields by column name, so the column order of SELECT * doesn't matter and unknown columns
// are skipped. Data that isn't text, NULL included, becomes an empty string. Exceptions end here
// and turn into codes -5, -6 or -7.
KXReturnCode KXMediaServiceDatabase::HydrateMediaOperation(const KXDBRowObj& row, KXMediaOperation& operation) {
    try {
        for (const KXDBRowEntity& e : row.GetEntities()) {
            const std::string& name = e->GetName();
            if (name == "id")
                operation.id = e->GetInt64Value();
            else if (name == "operation")
                operation.operation = static_cast<int32_t>(e->GetInt64Value());
            else if (name == "web_delete")
                operation.webDelete = e->GetInt64Value() != 0;
            else if (name == "data")
                operation.data = e->GetType() == kKXDBText ? e->GetStringValue() : std::string();
        }
    } catch (const std::exception& ex) {
        return makeReturnCode(-5, std::string("Failed to hydrate media operation: ") + ex.what() + ".");
    } catch (const char* text) {
        // The null check is needed because building a std::string from a null pointer is
        // undefined.
        return makeReturnCode(-6, std::string("Failed to hydrate media operation: ") + (text ? text : "") + ".");
    } catch (...) {
        return makeReturnCode(-7, "Unknown failure hydrating media operation.");
    }
    return makeReturnCode(0);
}

// Appends to out without clearing it. On a failure part way the rows read so far remain there, so
// the result must be checked before out is used.
int KXMediaServiceDatabase::GetAllPendingMediaOperations(std::vector<KXMediaOperation>& out) {
    const char* self = "KavexDatabase::KXMediaServiceDatabase::GetAllPendingMediaOperations";
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    KXSQLite3DatabaseObj db(m_handle);
    KXDBCommand cmd = db.CreateCommand("SELECT * FROM [media_operations] ORDER BY [id]");
    KXDBReader reader;
    KXReturnCode r = cmd->ExecuteReader(reader);
    if (r->GetCode() != 0) {
        KX_LOG_ERROR("%s: Failed to query for pending media operations.\n%s\n", self, r->toString().c_str());
        return -1;
    }
    for (;;) {
        KXDBRow row;
        r = reader->Read(row);
        // The normal end of the rows arrives through the same return code as errors, so it is
        // tested first.
        if (r->GetCode() == KXDBCode::kNoMoreRows) return 0;
        if (r->GetCode() != 0) {
            KX_LOG_ERROR("%s: Failed to read row data for media operations query.\n%s\n", self, r->toString().c_str());
            return -1;
        }
        KXMediaOperation op;
        r = HydrateMediaOperation(*row, op);
        if (r->GetCode() != 0) {
            KX_LOG_ERROR("%s: Failed to hydrate media operation data.\n%s\n", self, r->toString().c_str());
            return -1;
        }
        out.push_back(std::move(op));
    }
}

// The command carries no id yet; DeletePendingMediaOperation binds one per call, so a single
// command can serve a whole run of deletions.
KXDBCommand KXMediaServiceDatabase::CreateDeletePendingMediaOperationCommand() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    KXSQLite3DatabaseObj db(m_handle);
    return db.CreateCommand("DELETE FROM [media_operations] WHERE [id] = @id");
}

int KXMediaServiceDatabase::DeletePendingMediaOperation(const KXDBCommand& command, int64_t id) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!command) return -1;
    // A reused command still holds the previous call's @id, which has to go before the new one is
    // added.
    command->ClearParameters();
    command->AddParameterObj(std::make_shared<KXDBParameterObj>("@id", id));
    KXReturnCode r = command->ExecuteNonQuery();
    if (r->GetCode() != 0) {
        KX_LOG_ERROR("%s: Failed to delete media operation with id %lld.\n%s\n",
                     "KavexDatabase::KXMediaServiceDatabase::DeletePendingMediaOperation", static_cast<long long>(id),
                     r->toString().c_str());
        return -1;
    }
    return 0;
}

// Both ends are included: 3 and 5 delete ids 3, 4 and 5. With first above last nothing matches and
// the result is 0.
int KXMediaServiceDatabase::DeletePendingMediaOperationsRange(int64_t first, int64_t last) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    KXSQLite3DatabaseObj db(m_handle);
    KXDBCommand cmd = db.CreateCommand("DELETE FROM [media_operations] WHERE [id] >= @first AND [id] <= @last");
    cmd->AddParameterObj(std::make_shared<KXDBParameterObj>("@first", first));
    cmd->AddParameterObj(std::make_shared<KXDBParameterObj>("@last", last));
    KXReturnCode r = cmd->ExecuteNonQuery();
    if (r->GetCode() != 0) {
        KX_LOG_ERROR("%s: Failed to delete media operations with id in range [%lld, %lld]\n",
                     "KavexDatabase::KXMediaServiceDatabase::DeletePendingMediaOperationsRange",
                     static_cast<long long>(first), static_cast<long long>(last));
        return -1;
    }
    return 0;
}

}  // namespace KavexDatabase
