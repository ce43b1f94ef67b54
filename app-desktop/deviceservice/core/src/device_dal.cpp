/*
 * Stores camera rules, camera types and the list of imported files in a SQLite database, and reads
 * them back. Initialize must succeed first: it opens the file and updates the schema, and while
 * m_database is null the queries answer kNotInitialized. One recursive mutex guards the
 * connection, so a method can hold it across several steps and still call others that lock it
 * again. Storing rules settles the camera type before the camera row, because a new row refers to
 * the type's id. Failures come back as return codes that carry the underlying code as their cause.
 */
#include "app-desktop/deviceservice/core/device_dal.h"

#include <exception>
#include <thread>

#include "app-desktop/deviceservice/core/device_schema.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/sqlite/sqlite3_database.h"

namespace KavexDeviceService {

using KavexDevice::KXCameraRules;
using namespace DeviceDBCode;

namespace {

constexpr const char* kNotInitializedText =
    "Database not initialized. Make sure you call 'DeviceDAL::Initialize' before attempting to use the database!";

// HydrateKXCameraRules picks the view's columns by name, so renaming one in the view would
// silently leave its field at the default.
constexpr const char* kReadRules = "SELECT * from [vwCAMERAS_WITH_ID] WHERE [USBID] = @deviceId;";
// COUNT yields a row even when nothing matches, so absence shows as 0 and not as a missing row.
// existsQuery relies on that and on the alias EXISTS.
constexpr const char* kCameraExists = "SELECT COUNT([USBID]) AS [EXISTS] FROM [tblCameras] WHERE [USBID] = @usbId";
// Matches only if the stored name and both flags equal the new ones, which lets
// PutRulesForDeviceId skip a write that would change nothing.
constexpr const char* kCameraDataExists =
    "SELECT COUNT([USBID]) AS [EXISTS] FROM [tblCameras] WHERE [USBID] = @usbId AND [CameraFriendlyName] = "
    "@friendlyName AND [AutoOffload] = @offload AND [AutoDelete] = @delete";
// Compares the model code too. A known type with a different code therefore counts as missing and
// is sent to PutCameraType, which updates it.
constexpr const char* kCameraTypeExists =
    "SELECT COUNT([ID]) AS [EXISTS] FROM [tblCAMERA_TYPES] WHERE [CameraType] = @cameraType AND [ModelCode] = "
    "@modelCode";
// Looks up by type name alone, so the row is still found after its model code has changed.
constexpr const char* kCameraTypeId = "SELECT [ID] FROM [tblCAMERA_TYPES] WHERE [CameraType] = @cameraType;";
constexpr const char* kInsertCameraType =
    "INSERT INTO [tblCAMERA_TYPES] ([CameraType], [ModelCode]) VALUES (@cameraType, @modelCode);";
constexpr const char* kUpdateCameraType =
    "UPDATE [tblCAMERA_TYPES] SET [CameraType] = @cameraType, [ModelCode] = @modelCode WHERE [ID] = @id;";
constexpr const char* kInsertCamera =
    "INSERT INTO [tblCAMERAS] ([USBID], [CameraTypeId], [OffloadLocationId], [CameraFriendlyName],[AutoOffload], "
    "[AutoDelete]) VALUES (@usbId, @cameraTypeId, @offloadLocationId, @cameraFriendlyName, @autoOffload, "
    "@autoDelete);";
// Leaves the camera type and offload location of the row as they were.
constexpr const char* kUpdateCamera =
    "UPDATE [tblCAMERAS] SET [CameraFriendlyName] = @cameraFriendlyName, [AutoOffload] = @autoOffload, "
    "[AutoDelete] = @autoDelete WHERE [USBID] = @usbId;";

// With OR IGNORE, SQLite skips a row that would break a uniqueness constraint and reports no
// error.
constexpr const char* kRememberImported =
    "INSERT OR IGNORE INTO [tblIMPORTED_FILES] ([USBID], [FileName], [FileSize], [CreationDate]) "
    "VALUES (@usbId, @name, @size, @created);";
constexpr const char* kReadImported =
    "SELECT [FileName], [FileSize], [CreationDate] FROM [tblIMPORTED_FILES] WHERE [USBID] = @usbId;";

const std::string kSelf = "KavexDeviceService::DeviceDALObj::";

// A null return code counts as a failure, so callers must test r again before reading text from
// it.
bool ok(const KXReturnCode& r) { return r && r->GetCode() == 0; }

}  // namespace

// Only keeps the options. No database is opened until Initialize is called.
DeviceDALObj::DeviceDALObj(DeviceDALOptions options) : m_options(std::move(options)) {}

DeviceDALObj::~DeviceDALObj() { closeDatabase(); }

// Can be called repeatedly and with the lock already held, as Initialize does. The reset matters
// as much as Close: a null m_database is what the other methods take as "not initialized".
void DeviceDALObj::closeDatabase() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_database) m_database->Close();
    m_database.reset();
}

// Hands out shared ownership, so the object outlives a later closeDatabase in the caller's hands,
// although its connection has been closed by then.
std::shared_ptr<KXSQLite3DatabaseObj> DeviceDALObj::database() const {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_database;
}

// A path given in the options is used as it is, without creating its folder. Otherwise the file is
// Devices.db in the databases folder, which is created if missing.
KavexFileURI DeviceDALObj::GetDatabasePath() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_options.databasePath) return m_options.databasePath;
    KavexFileManager_Win files;
    KavexFileURI folder = files.databasesDirectory();
    if (!files.pathExists(folder)) files.createFolder(folder);
    return folder->withChild("Devices.db");
}

// May be called again to reopen: the earlier connection is closed first. After a failure
// m_database is null, so later calls answer kNotInitialized and do not work on a half-prepared
// database.
KXReturnCode DeviceDALObj::Initialize() {
    const std::string self = kSelf + "Initialize";
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    closeDatabase();
    m_databasePath = GetDatabasePath();
    KX_LOG_INFO("%s: Device DB - Path is %s\n", self.c_str(), m_databasePath->getAbsolutePath().c_str());
    KXReturnCode r = KXSQLite3DatabaseObj::CreateKXDatabase(m_databasePath, &m_database);
    if (!ok(r)) {
        KX_LOG_ERROR("%s: Device DB - Initialize error!\n%s\n", self.c_str(), r ? r->toString().c_str() : "");
        closeDatabase();
        return makeReturnCode(kCannotOpen, "Could not instantiate the device database.", r);
    }
    // Runs before the object is used for any query, since the statements above need their tables
    // and view to exist.
    r = m_database->UpdateSchema(DeviceSchemaUpdates(*m_database));
    if (!ok(r)) {
        KX_LOG_ERROR("%s: Device DB - Schema Update failed!\n%s\n", self.c_str(), r ? r->toString().c_str() : "");
        closeDatabase();
        return makeReturnCode(kCannotOpen, "Could not update device database schema.", r);
    }
    KX_LOG_INFO("%s: Device DB - Initialized OK\n", self.c_str());
    return makeReturnCode(0);
}

// An unknown device is not an error. The caller gets default rules carrying the device id and
// marked as new, with code 0.
KXReturnCode DeviceDALObj::FetchDeviceRules(const std::string& deviceId, KXCameraRules& rules) {
    KX_LOG_INFO("%s: Device DB - Get Rules For Device Id %s\n", (kSelf + "FetchDeviceRules").c_str(), deviceId.c_str());
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_database) return makeReturnCode(kNotInitialized, kNotInitializedText);
    KXDBCommand cmd = m_database->CreateCommand(kReadRules);
    cmd->AddParameter("@deviceId", deviceId);
    KXDBRow row;
    KXReturnCode r = cmd->ExecuteScalar(row);
    // Must be tested before the general failure check, which would otherwise turn "no row" into
    // kReadFailed.
    if (r && r->GetCode() == KXDBCode::kNoScalarRow) {
        rules = KXCameraRules();
        rules.m_usbId = deviceId;
        rules.m_isNew = true;
        return makeReturnCode(0);
    }
    if (!ok(r)) return makeReturnCode(kReadFailed, "Could not read camera rules from database.", r);
    r = HydrateKXCameraRules(row, rules);
    if (!ok(r)) return makeReturnCode(kReadFailed, "Could not populate camera rules object from database data.", r);
    return r;
}

// Fills a fresh object and assigns it at the end, so an exception halfway leaves the caller's
// rules untouched. A null row gives default rules marked as new.
KXReturnCode DeviceDALObj::HydrateKXCameraRules(const KXDBRow& row, KXCameraRules& rules) {
    KX_LOG_INFO("%s: Device DB - Hydrating Camera Rules\n", (kSelf + "HydrateKXCameraRules").c_str());
    try {
        KXCameraRules fresh;
        if (!row) {
            fresh.m_isNew = true;
            rules = fresh;
            return makeReturnCode(0);
        }
        fresh.m_isNew = false;
        // Columns with other names are ignored, and those not present keep their defaults. The two
        // flags are true only for a stored 1; a 2 would read as false.
        for (const KXDBRowEntity& e : row->GetEntities()) {
            if (!e) continue;
            const std::string& name = e->GetName();
            if (name == "rowid")
                fresh.m_id = static_cast<int32_t>(e->GetInt64Value());
            else if (name == "USBID")
                fresh.m_usbId = e->GetStringValue();
            else if (name == "CameraType")
                fresh.m_cameraType = e->GetStringValue();
            else if (name == "ModelCode")
                fresh.m_modelCode = e->GetStringValue();
            else if (name == "CameraFriendlyName")
                fresh.m_friendlyName = e->GetStringValue();
            else if (name == "AutoOffload")
                fresh.m_autoOffload = e->GetInt64Value() == 1;
            else if (name == "AutoDelete")
                fresh.m_autoDelete = e->GetInt64Value() == 1;
        }
        rules = fresh;
        return makeReturnCode(0);
    } catch (const std::exception& ex) {
        return makeReturnCode(kHydrateFailed, std::string("Failed to hydrate KXCameraRules object: ") + ex.what() + ".");
    } catch (const char* text) {
        // Thrown plain text is not a std::exception, so it needs its own handler to keep its
        // message in the return code.
        return makeReturnCode(kHydrateFailed, std::string("Failed to hydrate KXCameraRules object: ") + text + ".");
    } catch (...) {
        return makeReturnCode(kHydrateFailed, "Unknown failure hydrating KXCameraRules.");
    }
}

// Reads the rules until they carry a nonzero m_id, the camera's number. Only a zero number is
// retried; a failed read is returned at once. The lock is taken inside each read and not held
// while sleeping, so another thread can store the camera between attempts.
KXReturnCode DeviceDALObj::GetRulesForDeviceId(const std::string& deviceId, KXCameraRules& rules) {
    const std::string self = kSelf + "GetRulesForDeviceId";
    // Zero or a negative setting still gives one read.
    const int attempts = m_options.enumeratorAttempts > 0 ? m_options.enumeratorAttempts : 1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        KXReturnCode r = FetchDeviceRules(deviceId, rules);
        if (!ok(r)) return r;
        if (rules.m_id != 0) return r;
        KX_LOG_WARNING("%s: enumerator for device %s returned 0. Attempt %d\n", self.c_str(), deviceId.c_str(),
                       attempt);
        // No wait follows the last attempt: three attempts mean three reads and two waits.
        if (attempt + 1 < attempts) std::this_thread::sleep_for(m_options.enumeratorRetryDelay);
    }
    // A made-up number would name this camera's offload folders after the time of day,
    // and two cameras could come to share a number and so their folders.
    KX_LOG_ERROR("%s: Failed to retrieve correct enumerator for device %s\n", self.c_str(), deviceId.c_str());
    // The caller's rules still hold what the last read delivered, so the code has to be checked
    // before m_id is used.
    return makeReturnCode(kReadFailed, "Could not read a valid camera enumerator from database.");
}

// Shared end of the three existence checks, which call it with the lock held. The output is
// written only on success; on failure it keeps the caller's value. Any count other than 0 means
// true, so duplicate rows do no harm.
KXReturnCode DeviceDALObj::existsQuery(KXDBCommand command, const char* missingText, const char* failureText,
                                       bool& exists) {
    KXDBRow row;
    KXReturnCode r = command->ExecuteScalar(row);
    if (!ok(r)) return makeReturnCode(kReadFailed, failureText, r);
    // The query may succeed and still lack the expected column, which gets its own text to tell it
    // from a failed read.
    KXDBRowEntity value = row ? row->GetEntity("EXISTS") : nullptr;
    if (!value) return makeReturnCode(kReadFailed, missingText);
    exists = value->GetInt64Value() != 0;
    return makeReturnCode(0);
}

KXReturnCode DeviceDALObj::CameraExists(const std::string& usbId, bool& exists) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_database) return makeReturnCode(kNotInitialized, kNotInitializedText);
    KXDBCommand cmd = m_database->CreateCommand(kCameraExists);
    cmd->AddParameter("@usbId", usbId);
    return existsQuery(cmd, "Could not find value in return.", "Could not determine if camera already exists.", exists);
}

KXReturnCode DeviceDALObj::CameraDataExists(const std::string& usbId, const std::string& friendlyName, bool autoOffload,
                                            bool autoDelete, bool& exists) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_database) return makeReturnCode(kNotInitialized, kNotInitializedText);
    KXDBCommand cmd = m_database->CreateCommand(kCameraDataExists);
    cmd->AddParameter("@usbId", usbId);
    cmd->AddParameter("@friendlyName", friendlyName);
    // Flags are bound as 1 or 0, the same form in which PutRulesForDeviceId stores them, so that
    // the comparison in SQL can match.
    cmd->AddParameter("@offload", int64_t{autoOffload ? 1 : 0});
    cmd->AddParameter("@delete", int64_t{autoDelete ? 1 : 0});
    return existsQuery(cmd, "Could not find data value in return.", "Could not determine if camera data already exists.",
                       exists);
}

KXReturnCode DeviceDALObj::CameraTypeExists(const std::string& cameraType, const std::string& modelCode,
                                            bool& exists) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_database) return makeReturnCode(kNotInitialized, kNotInitializedText);
    KXDBCommand cmd = m_database->CreateCommand(kCameraTypeExists);
    cmd->AddParameter("@cameraType", cameraType);
    cmd->AddParameter("@modelCode", modelCode);
    return existsQuery(cmd, "Could not find value in return.", "Error reading data from camera types table", exists);
}

// A missing type is a success with id -1. PutCameraType uses that value to choose between insert
// and update.
KXReturnCode DeviceDALObj::GetCameraTypeId(const std::string& cameraType, int64_t& id) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_database) return makeReturnCode(kNotInitialized, kNotInitializedText);
    KXDBCommand cmd = m_database->CreateCommand(kCameraTypeId);
    cmd->AddParameter("@cameraType", cameraType);
    KXDBRow row;
    KXReturnCode r = cmd->ExecuteScalar(row);
    if (r && r->GetCode() == KXDBCode::kNoScalarRow) {
        id = -1;
        return makeReturnCode(0);
    }
    // A failed query, a null row and a missing ID column all end in the same error, with r
    // attached as the cause.
    KXDBRowEntity value = ok(r) && row ? row->GetEntity("ID") : nullptr;
    if (!value) return makeReturnCode(kReadFailed, "Error reading data from camera types table", r);
    id = value->GetInt64Value();
    return makeReturnCode(0);
}

// Inserts the type or, if its name is already known, updates the model code in place. Either way
// id receives the row's id, so cameras that refer to an existing type stay linked to it.
KXReturnCode DeviceDALObj::PutCameraType(const KXCameraRules& rules, int64_t& id) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_database) return makeReturnCode(kNotInitialized, kNotInitializedText);
    int64_t existing = -1;
    KXReturnCode r = GetCameraTypeId(rules.m_cameraType, existing);
    if (!ok(r)) return makeReturnCode(kReadFailed, "Could not determine existence of camera type record.", r);
    KXDBCommand cmd = m_database->CreateCommand(existing == -1 ? kInsertCameraType : kUpdateCameraType);
    cmd->AddParameter("@cameraType", rules.m_cameraType);
    cmd->AddParameter("@modelCode", rules.m_modelCode);
    // Only the update statement has an @id parameter.
    if (existing != -1) cmd->AddParameter("@id", existing);
    r = cmd->ExecuteNonQuery();
    if (!ok(r))
        return makeReturnCode(kWriteFailed, existing == -1 ? "Could not put camera type information."
                                                           : "Could not set camera type information.",
                              r);
    if (existing != -1) {
        id = existing;
        return makeReturnCode(0);
    }
    // The new row's id is assigned by the database, so it is read back by name.
    r = GetCameraTypeId(rules.m_cameraType, id);
    if (!ok(r)) return makeReturnCode(kReadFailed, "Could not get camera type id.", r);
    return r;
}

// Writes only what differs. For a stored camera of type "T" whose model code changes from "A" to
// "B", the type check finds nothing, PutCameraType updates the row of "T", and the camera row is
// then updated as well.
KXReturnCode DeviceDALObj::PutRulesForDeviceId(const KXCameraRules& rules) {
    KX_LOG_INFO("%s: Putting Rules:\n  USBID = %s\n  FriendlyName = %s\n  ModelCode = %s\n  AutoOffload = %d\n  "
                "AutoDelete = %d\n",
                (kSelf + "PutRulesForDeviceId").c_str(), rules.m_usbId.c_str(), rules.m_friendlyName.c_str(),
                rules.m_modelCode.c_str(), rules.m_autoOffload ? 1 : 0, rules.m_autoDelete ? 1 : 0);
    // Checked before the database is, so incomplete rules give kIncompleteRules even when nothing
    // is open. The connected-devices report relies on this separate code to stay quiet about them.
    if (rules.m_usbId.empty() || rules.m_cameraType.empty())
        return makeReturnCode(kIncompleteRules, "Not all data is present for storage in database!");
    // Held over the whole store, so that two threads storing at once cannot
    // both find a camera type missing and each insert a row of it. Each step
    // that succeeded stays done when a later one fails.
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_database) return makeReturnCode(kNotInitialized, kNotInitializedText);
    bool cameraExists = false, typeExists = false, dataExists = false;
    KXReturnCode r = CameraExists(rules.m_usbId, cameraExists);
    if (!ok(r)) return makeReturnCode(kReadFailed, "Could not determine if camera alerady exists in db or not.", r);
    r = CameraTypeExists(rules.m_cameraType, rules.m_modelCode, typeExists);
    if (!ok(r)) return makeReturnCode(kReadFailed, "Could not determine if camera type already exists in db or not.", r);
    int64_t typeId = -1;
    // The type is known with this exact model code, so its id is only looked up.
    if (typeExists) {
        r = GetCameraTypeId(rules.m_cameraType, typeId);
        if (!ok(r)) return makeReturnCode(kReadFailed, "Could not get camera type information.", r);
    } else {
        r = PutCameraType(rules, typeId);
        if (!ok(r)) return makeReturnCode(kWriteFailed, "Could not set camera type information.", r);
    }
    r = CameraDataExists(rules.m_usbId, rules.m_friendlyName, rules.m_autoOffload, rules.m_autoDelete, dataExists);
    if (!ok(r)) return makeReturnCode(kReadFailed, "Could not determine if camera data already exists in db or not.", r);
    // Both must hold. If the type was just written, the camera row is written too, even when its
    // own data is unchanged.
    if (dataExists && typeExists) return makeReturnCode(0);
    KXDBCommand cmd = m_database->CreateCommand(cameraExists ? kUpdateCamera : kInsertCamera);
    cmd->AddParameter("@usbId", rules.m_usbId);
    cmd->AddParameter("@cameraFriendlyName", rules.m_friendlyName);
    cmd->AddParameter("@autoOffload", int64_t{rules.m_autoOffload ? 1 : 0});
    cmd->AddParameter("@autoDelete", int64_t{rules.m_autoDelete ? 1 : 0});
    // These two parameters exist only in the insert statement. A new camera starts with offload
    // location 0.
    if (!cameraExists) {
        cmd->AddParameter("@cameraTypeId", typeId);
        cmd->AddParameter("@offloadLocationId", int64_t{0});
    }
    r = cmd->ExecuteNonQuery();
    if (!ok(r)) return makeReturnCode(kWriteFailed, "Could not write camera information.", r);
    return makeReturnCode(0);
}

KXReturnCode DeviceDALObj::RememberImportedFile(const std::string& usbId, const ImportedFile& file) {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_database) return makeReturnCode(kNotInitialized, kNotInitializedText);
    KXDBCommand cmd = m_database->CreateCommand(kRememberImported);
    cmd->AddParameter("@usbId", usbId);
    cmd->AddParameter("@name", file.name);
    // SQLite integers are signed, so the size is stored as int64_t and GetImportedFiles casts it
    // back.
    cmd->AddParameter("@size", static_cast<int64_t>(file.size));
    cmd->AddParameter("@created", file.created);
    KXReturnCode r = cmd->ExecuteNonQuery();
    if (!ok(r)) return makeReturnCode(kWriteFailed, "Could not remember the imported file.", r);
    return r;
}

// The set is emptied before anything can fail, so old entries never survive a call. If reading
// breaks off midway, it holds the rows read so far and the code tells that the list is incomplete.
// files must not be null.
KXReturnCode DeviceDALObj::GetImportedFiles(const std::string& usbId, std::set<ImportedFile>* files) {
    files->clear();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!m_database) return makeReturnCode(kNotInitialized, kNotInitializedText);
    KXDBCommand cmd = m_database->CreateCommand(kReadImported);
    cmd->AddParameter("@usbId", usbId);
    KXDBReader reader;
    KXReturnCode r = cmd->ExecuteReader(reader);
    if (!ok(r) || !reader) return makeReturnCode(kReadFailed, "Could not read the imported files.", r);
    KXDBRow row;
    // Stops on a null code, any nonzero code or a null row. The last code is kept in r, because
    // the normal end and an error are told apart only after the loop.
    while ((r = reader->Read(row)) && r->GetCode() == 0 && row) {
        // Created anew for each row, so a column missing from one row cannot take over the value
        // of the row before.
        ImportedFile f;
        for (const KXDBRowEntity& e : row->GetEntities()) {
            if (!e) continue;
            if (e->GetName() == "FileName")
                f.name = e->GetStringValue();
            else if (e->GetName() == "FileSize")
                f.size = static_cast<uint64_t>(e->GetInt64Value());
            else if (e->GetName() == "CreationDate")
                f.created = e->GetStringValue();
        }
        files->insert(std::move(f));
    }
    // Closed before r is judged, so the reader is released on the error path as well.
    reader->Close();
    // Only kNoMoreRows proves that the whole list was read.
    if (!r || r->GetCode() != KXDBCode::kNoMoreRows) return makeReturnCode(kReadFailed, "Could not read the imported files.", r);
    return makeReturnCode(0);
}

}  // namespace KavexDeviceService
