#pragma once
// The device database "Devices.db": per camera its type, model code and rules
// (friendly name, automatic offload and delete), keyed by the device id; the
// camera's row id is its stable number in offload folder names. The only code
// that touches the file. Every operation returns a KXReturnCodeObj chain:
//   0      success
//   11010  the database is not open (Initialize was not called or failed)
//   11011  the file could not be opened or its schema brought up to date
//   11012  a read failed, or a camera's row id stayed 0
//   11015  a write failed (the steps of PutRulesForDeviceId before it stay done)
//   11016  a row could not be turned into rules
//   11057  rules without device id or camera type
// Thread-safe: one mutex serialises every statement and every whole store of
// rules, whose existence checks and writes must not interleave with another's.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/camera_rules.h"
#include "sdk-core/platform/file_uri.h"
#include "sdk-core/platform/return_code.h"
#include "sdk-core/sqlite/db.h"

class KXSQLite3DatabaseObj;

namespace KavexDeviceService {

namespace DeviceDBCode {
constexpr int32_t kNotInitialized = 11010;
constexpr int32_t kCannotOpen = 11011;
constexpr int32_t kReadFailed = 11012;
constexpr int32_t kWriteFailed = 11015;
constexpr int32_t kHydrateFailed = 11016;
constexpr int32_t kIncompleteRules = 11057;
}  // namespace DeviceDBCode

// A file an import took from a camera, as the camera names it.
struct ImportedFile {
    std::string name;
    uint64_t size = 0;
    std::string created;  // the camera item's creation date text
    bool operator<(const ImportedFile& o) const {
        return std::tie(name, size, created) < std::tie(o.name, o.size, o.created);
    }
};

struct DeviceDALOptions {
    KavexFileURI databasePath;  // null: "Devices.db" in the databases folder
    std::chrono::milliseconds enumeratorRetryDelay{200};
    int enumeratorAttempts = 10;
};

class DeviceDALObj {
public:
    explicit DeviceDALObj(DeviceDALOptions options = {});
    virtual ~DeviceDALObj();
    DeviceDALObj(const DeviceDALObj&) = delete;
    DeviceDALObj& operator=(const DeviceDALObj&) = delete;

    // Opens or creates the file and applies the missing schema steps.
    KXReturnCode Initialize();
    // The file's path; the folder is created when missing.
    KavexFileURI GetDatabasePath();

    // The camera's stored rules, or new rules (m_isNew, m_id -1) when there is no
    // row. A row id of 0 is read again a few times, then reported as 11012.
    KXReturnCode GetRulesForDeviceId(const std::string& deviceId, KavexDevice::KXCameraRules& rules);
    KXReturnCode FetchDeviceRules(const std::string& deviceId, KavexDevice::KXCameraRules& rules);
    // Rules from one row of vwCAMERAS_WITH_ID; a null row gives new rules.
    KXReturnCode HydrateKXCameraRules(const KXDBRow& row, KavexDevice::KXCameraRules& rules);
    // Stores the camera's type and rules (no transaction: a failed step ends
    // it, the steps before stay done); writes nothing when the same rules are
    // already stored. The row id of a known camera is kept.
    KXReturnCode PutRulesForDeviceId(const KavexDevice::KXCameraRules& rules);

    KXReturnCode CameraExists(const std::string& usbId, bool& exists);
    KXReturnCode CameraDataExists(const std::string& usbId, const std::string& friendlyName, bool autoOffload,
                                  bool autoDelete, bool& exists);
    KXReturnCode CameraTypeExists(const std::string& cameraType, const std::string& modelCode, bool& exists);
    // -1 when no row has that camera type.
    KXReturnCode GetCameraTypeId(const std::string& cameraType, int64_t& id);
    // Inserts the type, or replaces the model code of the row with that type.
    KXReturnCode PutCameraType(const KavexDevice::KXCameraRules& rules, int64_t& id);

    // What imports took from the camera, kept so that an automatic import does not
    // take a file again once the user deleted it from the library. Remembering a
    // file twice keeps one row.
    KXReturnCode RememberImportedFile(const std::string& usbId, const ImportedFile& file);
    KXReturnCode GetImportedFiles(const std::string& usbId, std::set<ImportedFile>* files);

    // The open connection (null before Initialize); for tests and benchmarks.
    std::shared_ptr<KXSQLite3DatabaseObj> database() const;

private:
    KXReturnCode existsQuery(KXDBCommand command, const char* missingText, const char* failureText, bool& exists);
    void closeDatabase();

    DeviceDALOptions m_options;
    mutable std::recursive_mutex m_mutex;  // guards m_database and every statement on it
    std::shared_ptr<KXSQLite3DatabaseObj> m_database;
    KavexFileURI m_databasePath;
};

using DeviceDAL = std::shared_ptr<DeviceDALObj>;

}  // namespace KavexDeviceService
