/*
 * Keeps the watched folders in an SQLite database, each row tied to the UUID of the volume its
 * path lay on when it was added. Initialize has to succeed first; until then the queries answer
 * with notInitialized. Reading a row also checks its path: if the path is missing and its volume
 * is found mounted elsewhere, the old and new roots are noted in m_remapped.
 * GetRemappedDriveLetter answers from that map alone, so it knows only of folders read earlier in
 * the life of the object. The stored text changes only through UpdateMediaFolderPath.
 */
#include "app-desktop/mediafolderservice/media_folders_dal.h"

#include <sys/stat.h>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/volume_identity.h"
#include "sdk-core/sqlite/sqlite3_database.h"

using namespace MediaFoldersCode;

namespace {

// AUTOINCREMENT keeps SQLite from giving a deleted folder's ID to a later one, so an old watch
// reference cannot come to mean another folder. UNIQUE makes a second insert of the same path
// fail.
const char* const kCreateFolders =
    "CREATE TABLE [tblMediaFolders] (ID INTEGER PRIMARY KEY       AUTOINCREMENT,DriveKey INTEGER NOT "
    "NULL,MediaFolderPath TEXT                      NOT NULL UNIQUE)";
// AddMediaFolder's INSERT OR IGNORE relies on this UNIQUE: without it each added folder would
// bring a further row for the same drive.
const char* const kCreateDrives =
    "CREATE TABLE [tblDrives] (ID INTEGER PRIMARY KEY       AUTOINCREMENT,Drive TEXT                      NOT NULL "
    "UNIQUE)";
// The path has to stay ahead of the drive in this column list, because HydrateMediaFolder checks
// the drive against the path it has already read. The trailing space lets callers append ORDER BY
// or WHERE.
const char* const kSelectFolders =
    "SELECT f.ID, f.MediaFolderPath, d.Drive FROM tblMediaFolders as f INNER JOIN tblDrives as d ON (f.DriveKey = "
    "d.ID) ";
const char* const kDbName = "MediaFolders.db";

bool pathExists(const std::string& path) {
    struct stat st;
    // stat follows links, so a dangling link counts as missing, and so does a path that may not be
    // searched.
    return stat(path.c_str(), &st) == 0;
}

// The folder logic writes no line for a database failure: it ignores the results of
// Initialize and of the listing, and reports a refused add or removal to analytics only,
// leaving the logging to the database. Without these lines such a failure left no trace.
void logFailure(const char* operation, const KXReturnCode& r) {
    KX_LOG_ERROR("%s\n%s\n", operation, r->toString().c_str());
}

}  // namespace

KavexMediaFoldersDAL::KavexMediaFoldersDAL(MountEventOptions mounts)
    : m_volumes(std::make_unique<VolumeIdentity>(std::move(mounts))) {}

KavexMediaFoldersDAL::~KavexMediaFoldersDAL() {
    if (m_database) m_database->Close();
}

// Empty when there is no databases directory, which Initialize turns into a failed open. The
// folder is created here because SQLite creates a missing file but not a missing folder.
std::string KavexMediaFoldersDAL::DatabasePath() {
    KavexFileManager_Win files;
    KavexFileURI folder = files.databasesDirectory();
    if (!folder || folder->getAbsolutePath().empty()) return std::string();
    files.createFolder(folder);
    return folder->withChild(kFileName)->getAbsolutePath();
}

// The Cleanup steps are listed ahead of the others: the CREATE statements have no IF NOT EXISTS
// and would fail on tables that are still there.
std::vector<KXDBSchemaUpdate> KavexMediaFoldersDAL::SchemaUpdates(KXSQLite3DatabaseObj& db) {
    auto step = [&](const char* schema, int version, const char* sql) {
        return std::make_shared<KXDBSchemaUpdateObj>(schema, version, db.CreateCommand(sql));
    };
    return {
        step("Cleanup", 1, "DROP TABLE IF EXISTS [tblDrives]"),
        step("Cleanup", 2, "DROP TABLE IF EXISTS [tblMediaFolders]"),
        step("Cleanup", 3,
             "DELETE FROM [tblDBVERSION] WHERE [SCHEMA_NAME] = 'MediaFolders' OR [SCHEMA_NAME] = 'Drives'"),
        step("MediaFolders", 1, kCreateFolders),
        step("MediaFolders", 2, kCreateDrives),
    };
}

KXReturnCode KavexMediaFoldersDAL::Initialize(const std::string& path) {
    const std::string file = path.empty() ? DatabasePath() : path;
    // Set before the open is tried, so the file's name is known after a failed Initialize too.
    m_databaseFile = file.empty() ? nullptr : makeFileURI(file);
    std::shared_ptr<KXSQLite3DatabaseObj> db;
    KXReturnCode r = file.empty() ? makeReturnCode(KXDBCode::kOpenFailed, "no Databases folder")
                                  : KXSQLite3DatabaseObj::CreateKXDatabase(file, &db);
    if (r->GetCode() != 0) {
        r = makeReturnCode(kCannotOpen, std::string("Could not instantiate database: ") + kDbName, r);
        logFailure("KavexMediaFoldersDAL::Initialize", r);
        if (db) db->Close();
        return r;
    }
    r = db->UpdateSchema(SchemaUpdates(*db));
    if (r->GetCode() != 0) {
        r = makeReturnCode(kCannotOpen, std::string("Could not update database schema: ") + kDbName, r);
        logFailure("KavexMediaFoldersDAL::Initialize", r);
        db->Close();
        return r;
    }
    // Assigned only after both the open and the schema update succeeded; the other methods take a
    // non-null m_database as the sign that the tables can be used.
    m_database = db;
    return makeReturnCode(0);
}

KXReturnCode KavexMediaFoldersDAL::notInitialized() const {
    return makeReturnCode(kNotInitialized,
                          std::string("Database ") + kDbName +
                              " not initialized. You must call 'KavexMediaFoldersDAL::Initialize()' before using the database!");
}

// Rows are listed by drive key and each is put in front of those before it,
// so the highest drive key comes first and one drive's rows in reverse order.
KXReturnCode KavexMediaFoldersDAL::GetMediaFolders(std::vector<WatchInfo>& list) {
    if (!m_database) return notInitialized();
    KXDBCommand cmd = m_database->CreateCommand(std::string(kSelectFolders) + "ORDER BY d.ID;");
    KXDBReader reader;
    KXReturnCode r = cmd->ExecuteReader(reader);
    std::vector<WatchInfo> read;
    for (;;) {
        if (r->GetCode() != 0) break;
        KXDBRow row;
        r = reader->Read(row);
        // Running out of rows is the normal end of the listing, so its code is turned into
        // success.
        if (r->GetCode() == KXDBCode::kNoMoreRows) {
            r = makeReturnCode(0);
            break;
        }
        if (r->GetCode() != 0) break;
        WatchInfo record;
        KXReturnCode h = HydrateMediaFolder(*row, record);
        if (h->GetCode() != 0) {
            r = h;
            break;
        }
        read.push_back(record);
    }
    // Rows read before a failure are still handed over, in front of what the list already held.
    // Rows read as A, B (drive 1) and C (drive 2) arrive as C, B, A.
    list.insert(list.begin(), read.rbegin(), read.rend());
    // A bad row was already logged by HydrateMediaFolder and keeps its own code; other failures
    // are wrapped and logged here.
    if (r->GetCode() != 0 && r->GetCode() != kBadRow) {
        r = makeReturnCode(kCannotRead, std::string("Could not read from database: ") + kDbName, r);
        logFailure("KavexMediaFoldersDAL::GetMediaFolders", r);
    }
    return r;
}

// Matches the stored text exactly, letter case included. The record is left as it was if the query
// fails, and is reset once a row is read.
KXReturnCode KavexMediaFoldersDAL::GetMediaFolder(const std::string& path, WatchInfo& record) {
    if (!m_database) return notInitialized();
    KXDBCommand cmd = m_database->CreateCommand(std::string(kSelectFolders) + "WHERE [MediaFolderPath] = @mediaFolderPath;");
    cmd->AddParameter("@mediaFolderPath", path);
    KXDBRow row;
    KXReturnCode r = cmd->ExecuteScalar(row);
    if (r->GetCode() != 0) return makeReturnCode(kCannotRead, std::string("Could not read from database: ") + kDbName, r);
    return HydrateMediaFolder(*row, record);
}

KXReturnCode KavexMediaFoldersDAL::AddMediaFolder(WatchInfo& record) {
    if (!m_database) return notInitialized();
    if (record.path.empty()) return makeReturnCode(kEmptyPath);
    std::string serial;
    KXReturnCode r = GetVolumeSerialNumber(record.path, serial);
    // Refused before anything is written: a folder whose volume cannot be told gets no row.
    if (r->GetCode() != 0) return r;
    const std::string writeFailed = std::string("Could not write Media Folder to database: ") + kDbName;
    KXDBCommand drive = m_database->CreateCommand("INSERT OR IGNORE INTO tblDrives ([Drive]) VALUES (@Drive); ");
    drive->AddParameter("@Drive", serial);
    r = drive->ExecuteNonQuery();
    if (r->GetCode() != 0) {
        r = makeReturnCode(kCannotWrite, writeFailed, r);
        logFailure("KavexMediaFoldersDAL::AddMediaFolder", r);
        return r;
    }
    // Asked for separately because an ignored insert creates no row: a drive already known keeps
    // its first ID, and this finds it in both cases.
    KXDBCommand key = m_database->CreateCommand("SELECT ID FROM tblDrives WHERE Drive = @Drive;");
    key->AddParameter("@Drive", serial);
    KXDBRow row;
    r = key->ExecuteScalar(row);
    KXDBRowEntity id = row ? row->GetEntity("ID") : nullptr;
    if (r->GetCode() != 0 || !id) return r->GetCode() != 0 ? r : makeReturnCode(kCannotWrite, writeFailed);
    const int64_t driveKey = id->GetInt64Value();
    KX_LOG_INFO("%s Media folder db table INSERT: drive id = %d, folder = %s\n", "KavexMediaFoldersDAL::AddMediaFolder",
                static_cast<int>(driveKey), record.path.c_str());
    KXDBCommand insert = m_database->CreateCommand(
        "INSERT INTO tblMediaFolders ([DriveKey], [MediaFolderPath]) VALUES (@DriveKey,  @MediaFolderPath ); ");
    insert->AddParameter("@DriveKey", driveKey);
    insert->AddParameter("@MediaFolderPath", record.path);
    r = insert->ExecuteNonQuery();
    if (r->GetCode() != 0) {
        r = makeReturnCode(kCannotWrite, writeFailed, r);
        logFailure("KavexMediaFoldersDAL::AddMediaFolder", r);
    }
    // Also after a refused insert: a path stored already gives its own row.
    const std::string path = record.path;
    // HydrateMediaFolder resets the record it fills, hence the copy of the path to search by. The
    // lookup's result is dropped: for a path stored already the caller gets kCannotWrite together
    // with the existing row's reference.
    GetMediaFolder(path, record);
    return r;
}

// Fails with kCannotChange if another row already holds newPath, since paths are unique. An
// oldPath that matches no row is no error to SQLite.
KXReturnCode KavexMediaFoldersDAL::UpdateMediaFolderPath(const std::string& oldPath, const std::string& newPath) {
    if (!m_database) return notInitialized();
    KXDBCommand cmd =
        m_database->CreateCommand("UPDATE tblMediaFolders SET MediaFolderPath = @newPath WHERE MediaFolderPath = @oldPath;");
    cmd->AddParameter("@oldPath", oldPath);
    cmd->AddParameter("@newPath", newPath);
    KXReturnCode r = cmd->ExecuteNonQuery();
    if (r->GetCode() != 0) {
        logFailure("KavexMediaFoldersDAL::UpdateMediaFolderPath", r);
        return makeReturnCode(kCannotChange);
    }
    return r;
}

// Removes the folder's row only; its drive stays in tblDrives and is used again by the next folder
// added from that volume.
KXReturnCode KavexMediaFoldersDAL::DeleteMediaFolder(int32_t id) {
    KX_LOG_INFO("KavexMediaFoldersDAL: DeleteMediaFolder(), folder ID = %d\n", id);
    if (!m_database) return notInitialized();
    KXDBCommand cmd = m_database->CreateCommand("DELETE FROM tblMediaFolders WHERE [ID] = @mediaFolderID;");
    cmd->AddParameter("@mediaFolderID", static_cast<int64_t>(id));
    KXReturnCode r = cmd->ExecuteNonQuery();
    if (r->GetCode() != 0) {
        r = makeReturnCode(kCannotChange,
                           "Could not delete MediaFolderID: " + std::to_string(id) + " from database: " + kDbName, r);
        logFailure("KavexMediaFoldersDAL::DeleteMediaFolder", r);
    }
    return r;
}

KXReturnCode KavexMediaFoldersDAL::GetRemappedDriveLetter(const std::string& path, std::string* oldRoot,
                                                          std::string* newRoot) {
    oldRoot->clear();
    newRoot->clear();
    // The longest matching old root wins. With /media/u/A and /media/u/A/DCIM both noted,
    // /media/u/A/DCIM/100 takes the second. Both results stay empty when none matches, and the
    // code is 0 either way.
    for (const auto& [from, to] : m_remapped) {
        if (pathLiesUnder(path, from) && from.size() > oldRoot->size()) {
            *oldRoot = from;
            *newRoot = to;
        }
    }
    return makeReturnCode(0);
}

KXReturnCode KavexMediaFoldersDAL::HydrateMediaFolder(const KXDBRowObj& row, WatchInfo& record) {
    KX_LOG_INFO("KavexMediaFoldersDAL::HydrateMediaFolder\n");
    record = WatchInfo();
    KXReturnCode result = makeReturnCode(0);
    for (const KXDBRowEntity& column : row.GetEntities()) {
        const std::string& name = column->GetName();
        const int32_t expected = name == "ID" ? kKXDBInteger : kKXDBText;
        if (name != "ID" && name != "MediaFolderPath" && name != "Drive") continue;
        // A column of the wrong type is skipped and the rest are still read, so the record may be
        // partly filled when kBadRow is returned.
        if (column->GetType() != expected) {
            result = makeReturnCode(kBadRow, "Failed to hydrate WatchInfo: column " + name + " has the wrong type.");
            // Logged: the listing ends at such a row, and its caller does not look at why.
            KX_LOG_ERROR("KavexMediaFoldersDAL::HydrateMediaFolder: %s\n", result->GetMessage().c_str());
            continue;
        }
        if (name == "ID") {
            record.reference = static_cast<int32_t>(column->GetInt64Value());
        } else if (name == "MediaFolderPath") {
            record.path = column->GetStringValue();
        } else if (!column->GetStringValue().empty()) {
            // The outcome is left in m_remapped and the return code is not used; record.path keeps
            // the stored text even when the volume has moved.
            VerifyRemovableDrivePath(record.path, column->GetStringValue());
        }
    }
    return result;
}

KXReturnCode KavexMediaFoldersDAL::VerifyRemovableDrivePath(const std::string& path, const std::string& storedSerial) {
    KX_LOG_INFO("KavexMediaFoldersDAL::VerifyRemovableDrivePath()\n");
    // A path that still exists needs no remapping, and the mounts are not read for it.
    if (path.empty() || pathExists(path)) return makeReturnCode(0);
    std::vector<MountedVolume> volumes;
    if (!m_volumes->mountedVolumes(&volumes)) return makeReturnCode(kNoVolume);
    KX_LOG_INFO("KavexMediaFoldersDAL::VerifyRemovableDrivePath() -- checking drives\n");
    for (const MountedVolume& v : volumes) {
        if (storedSerial.empty() || v.uuid != storedSerial) continue;
        // Still mounted where the path says: the folder itself is gone.
        if (pathLiesUnder(path, v.root)) continue;
        // The old root is the deepest leading part of the path under which
        // the rest exists on the volume's new mount.
        for (size_t cut = path.find_last_of('/'); cut != std::string::npos && cut > 0; cut = path.find_last_of('/', cut - 1)) {
            // For /media/u/CARD/DCIM/100 with the volume now at /media/u/CARD1, the first cut
            // tries /media/u/CARD1/100. The second tries /media/u/CARD1/DCIM/100, and if that
            // exists /media/u/CARD is noted as moved to /media/u/CARD1.
            const std::string oldRoot = path.substr(0, cut);
            if (pathExists(rebasePath(path, oldRoot, v.root))) {
                m_remapped[oldRoot] = v.root;
                return makeReturnCode(0);
            }
        }
        // Nothing of the path is on the new mount: it was the volume's own root
        // when its parent folder stays (desktop mounts remove only the mount folder).
        const size_t slash = path.find_last_of('/');
        // A path directly under the root, such as /CARD, has its slash at 0 and would give an
        // empty parent, so "/" is put in. Without any slash, substr returns the whole path and the
        // npos test below rejects it.
        const std::string parent = slash == 0 ? "/" : path.substr(0, slash);
        if (slash != std::string::npos && pathExists(parent)) {
            // Here the whole path is the old root: /media/u/CARD is noted as moved to
            // /media/u/CARD1 while /media/u is still there.
            m_remapped[path] = v.root;
            return makeReturnCode(0);
        }
    }
    // Also 0 when no volume matched; only a new entry in m_remapped tells that the folder was
    // found.
    return makeReturnCode(0);
}

// Gives the UUID of the volume that holds the path, the same value VerifyRemovableDrivePath later
// compares with the mounted volumes. It is empty on failure.
KXReturnCode KavexMediaFoldersDAL::GetVolumeSerialNumber(const std::string& path, std::string& serial) {
    serial.clear();
    MountedVolume volume;
    if (!m_volumes->volumeOf(path, &volume)) {
        // Stands where the volume query's own failure lines stand: the add it refuses logs nothing else.
        KX_LOG_ERROR("KavexMediaFoldersDAL: no volume found for %s\n", path.c_str());
        return makeReturnCode(kNoVolume);
    }
    serial = volume.uuid;
    KX_LOG_INFO("KavexMediaFoldersDAL: got serial number: %s.\n", serial.c_str());
    return makeReturnCode(0);
}
