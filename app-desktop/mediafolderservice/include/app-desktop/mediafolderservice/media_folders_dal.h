#pragma once
// MediaFolders.db: the watched folders and the volumes they live on. A volume
// is known by its file-system UUID, so that a folder whose volume comes back
// at another mount root can be found there: reading a row whose folder is
// missing records where its volume is mounted now (GetRemappedDriveLetter),
// and the folder logic applies the move.
//
// Not thread-safe: the folder logic serialises every call.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sdk-core/platform/file_uri.h"
#include "sdk-core/platform/mount_events.h"
#include "sdk-core/platform/return_code.h"

class KXDBRowObj;
class KXDBSchemaUpdateObj;
class KXSQLite3DatabaseObj;
class VolumeIdentity;

// A watched folder in memory.
struct WatchInfo {
    int32_t reference = 0;  // its row's key, "WatchReference" on the bus
    std::string path;
    bool connected = false;  // its folder exists; the database leaves it false
};

namespace MediaFoldersCode {
constexpr int32_t kNotInitialized = 13010;
constexpr int32_t kCannotOpen = 13011;
constexpr int32_t kCannotRead = 13013;
constexpr int32_t kCannotChange = 13015;  // update or delete
constexpr int32_t kCannotWrite = 13016;
constexpr int32_t kBadRow = 13017;
constexpr int32_t kNoVolume = 13018;
constexpr int32_t kEmptyPath = 13019;
}  // namespace MediaFoldersCode

class KavexMediaFoldersDAL {
public:
    static constexpr const char* kFileName = "MediaFolders.db";

    // mounts: where volumes and their UUIDs are read ({} the real system's).
    explicit KavexMediaFoldersDAL(MountEventOptions mounts = {});
    virtual ~KavexMediaFoldersDAL();
    KavexMediaFoldersDAL(const KavexMediaFoldersDAL&) = delete;
    KavexMediaFoldersDAL& operator=(const KavexMediaFoldersDAL&) = delete;

    // Opens or creates the file (empty path: DatabasePath()) and brings its
    // schema up to date; 13011 otherwise, after which every operation answers 13010.
    KXReturnCode Initialize(const std::string& path = std::string());
    // "<Databases>/MediaFolders.db", the folder created when missing.
    static std::string DatabasePath();

    // Appends every stored folder, the highest drive key first (see the .cpp).
    KXReturnCode GetMediaFolders(std::vector<WatchInfo>& list);
    // The row stored at exactly this path; 13013 when there is none.
    KXReturnCode GetMediaFolder(const std::string& path, WatchInfo& record);
    // Stores the folder and its volume and fills in the stored row (also when
    // the path was stored already, which fails with 13016).
    KXReturnCode AddMediaFolder(WatchInfo& record);
    // An update that matches no row succeeds.
    KXReturnCode UpdateMediaFolderPath(const std::string& oldPath, const std::string& newPath);
    // Deleting an id that does not exist succeeds; the volume's row stays.
    KXReturnCode DeleteMediaFolder(int32_t id);

    // A drive letter here is a mount root. When a row read earlier lay on a
    // volume now mounted elsewhere: oldRoot, the root the path lies under, and
    // newRoot, where that volume is now; else both empty. Always succeeds.
    KXReturnCode GetRemappedDriveLetter(const std::string& path, std::string* oldRoot, std::string* newRoot);
    // For a missing folder, finds where the volume of this UUID is mounted now
    // and records the move; nothing when the path exists. 13018 when the mount
    // table cannot be read.
    KXReturnCode VerifyRemovableDrivePath(const std::string& path, const std::string& storedSerial);
    // The UUID of the volume holding the path ("" for none, as on network and
    // memory file systems); 13018 when the mount table cannot be read.
    KXReturnCode GetVolumeSerialNumber(const std::string& path, std::string& serial);

private:
    // The layout's steps, made on db: "Cleanup" drops an older layout once,
    // then "MediaFolders" builds the current tables.
    static std::vector<std::shared_ptr<KXDBSchemaUpdateObj>> SchemaUpdates(KXSQLite3DatabaseObj& db);
    KXReturnCode notInitialized() const;
    KXReturnCode HydrateMediaFolder(const KXDBRowObj& row, WatchInfo& record);

    std::shared_ptr<KXSQLite3DatabaseObj> m_database;
    KavexFileURI m_databaseFile;  // set by Initialize
    std::unique_ptr<VolumeIdentity> m_volumes;
    // Old mount root -> new mount root; only grows.
    std::map<std::string, std::string> m_remapped;
};
