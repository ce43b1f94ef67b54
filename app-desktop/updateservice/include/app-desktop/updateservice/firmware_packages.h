#pragma once
// The camera firmware folder (the file manager's firmwareDirectory(), which the
// device service reads) and the packages in it:
//   <root>/<model code>/<version numbers>/           the unpacked firmware of one version
//   <root>/<model code>/<version numbers>/partial/<package file>   the package while it downloads
// A version counts as downloaded when its folder directly holds a file ending
// in ".bin", ".img" or ".cyfw".
//
// Folder names come from the camera version table only; the package's file
// name (the last component of its "url") must be a plain name. Packages are
// unpacked only through the file manager's checked unzip.
//
// No mutable state: one store may be used from several threads, but a package
// must be fetched by one thread at a time (the download thread).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "app-desktop/updateservice/download_helper.h"
#include "sdk-core/gcore/thread.h"
#include "sdk-core/platform/file_uri.h"

namespace KavexDevice {
class KXCameraVersion;
}
class KXFirmwareInfo;
class FirmwareCatalogStrategyObj;
class KavexFileManager;

namespace FirmwarePackageCode {
// "error" of the firmware-downloaded message.
constexpr int32_t kUnpacked = 0;
constexpr int32_t kNoSpace = 60001;
constexpr int32_t kTransferFailed = 60002;
constexpr int32_t kMismatch = 60003;
constexpr int32_t kUnpackFailed = 60004;
// Result codes of the chains.
constexpr int32_t kSpaceResult = 30015;
constexpr int32_t kMismatchResult = 30051;
constexpr int32_t kBadFileName = DownloadCode::kNoFileName;  // as the writer's own refusal
}  // namespace FirmwarePackageCode

class FirmwarePackageStore {
public:
    // Free bytes of the volume holding a folder.
    using FreeSpace = std::function<uint64_t(const KavexFileURI&)>;

    // freeSpace: null means the file manager's.
    explicit FirmwarePackageStore(FreeSpace freeSpace = {});
    ~FirmwarePackageStore();
    FirmwarePackageStore(const FirmwarePackageStore&) = delete;
    FirmwarePackageStore& operator=(const FirmwarePackageStore&) = delete;

    // The firmware folder (folderStrategy's root).
    KavexFileURI root() const;
    // <root>/<model code>/<version numbers>; an empty path for an unknown version.
    KavexFileURI versionFolder(const KavexDevice::KXCameraVersion& version) const;
    bool IsFirmwareDownloaded(const KavexDevice::KXCameraVersion& version) const;

    // Publishes the firmware-downloaded message with the given "error".
    using Publish = std::function<void(int32_t error)>;
    // Downloads the entry's package for the camera's model into the version
    // folder of latest, checks its size and SHA-1 digest against the catalogue
    // and unpacks it: the partial file and folder are gone afterwards. A package
    // that fails its checks is deleted; one that fails to unpack stays. stop may
    // cut the size query; the downloader's own target cuts the transfer. Each
    // outcome with an "error" is published at its step, before that step's log
    // line and removal.
    KXReturnCode fetch(const KXFirmwareInfo& entry, const KavexDevice::KXCameraVersion& camera,
                       const KavexDevice::KXCameraVersion& latest, DownloadHelper& downloader,
                       const DownloadSettings& transfer, DownloadProgressCallbackBase* stop,
                       const Publish& publish) const;

    // In every model folder keeps the newest version folder and removes the
    // other version folders and "partial" folders (their files, then the folder
    // when it is empty). Other names stay; symbolic links are never followed.
    void removeOldVersions() const;

private:
    std::shared_ptr<FirmwareCatalogStrategyObj> folderStrategy;
    std::unique_ptr<KavexFileManager> m_fileManager;
    FreeSpace m_freeSpace;
};

// Removes the old firmware versions once, when the controller starts: the
// download thread waits for it before its first package, so a removal never
// meets a download.
class FirmwareCleanupThread : public gcore::Thread {
public:
    explicit FirmwareCleanupThread(const FirmwarePackageStore& store) : m_store(store) {
        setThreadName("FirmwareCleanupThread");
    }
    ~FirmwareCleanupThread() override { join(); }
    int run(void*) override;

private:
    gcore::Mutex m_lock;
    const FirmwarePackageStore& m_store;
};

// The number a version folder's name sorts by: a leading "0" and every "." are
// dropped, then the decimal number at the start is read ("05.00.00" -> 50000,
// "10.01.00" -> 100100); "partial" gives -1, any other name -2.
int64_t versionFolderNumber(const std::string& name);
// Letters, digits, ".", "_" and "-", and neither "." nor "..".
bool isPlainFileName(const std::string& name);
// Lower-case hex SHA-1 of the file's bytes; empty when it cannot be read.
std::string sha1HexOfFile(const std::string& path);
