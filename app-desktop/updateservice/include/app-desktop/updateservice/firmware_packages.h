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
// unpacked only through the file manager's checked unzip. The download and the
// downloaded test are the controller's (FirmwareUpdateController).
#include <cstdint>
#include <memory>
#include <string>

#include "app-desktop/updateservice/download_helper.h"
#include "sdk-core/gcore/thread.h"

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

// Removes the old firmware versions once, when the controller starts: the
// download thread waits for it before its first package, so a removal never
// meets a download. In every model folder it keeps the newest version folder
// and removes the other version folders and "partial" folders (their files,
// then the folder when it is empty). Other names stay; symbolic links are
// never followed.
class FirmwareCleanupThread : public gcore::Thread {
public:
    FirmwareCleanupThread();
    ~FirmwareCleanupThread() override;
    int run(void*) override;

private:
    gcore::Mutex m_lock;
    std::shared_ptr<FirmwareCatalogStrategyObj> folderStrategy;
    std::unique_ptr<KavexFileManager> fileManager;
};

// The folder a package downloads into, inside its version folder.
constexpr const char* kFirmwarePartialFolder = "partial";

// The number a version folder's name sorts by: a leading "0" and every "." are
// dropped, then the decimal number at the start is read ("05.00.00" -> 50000,
// "10.01.00" -> 100100); "partial" gives -1, any other name -2.
int64_t versionFolderNumber(const std::string& name);
// The last path component of a package address; empty without "/".
std::string packageFileName(const std::string& url);
// Letters, digits, ".", "_" and "-", and neither "." nor "..".
bool isPlainFileName(const std::string& name);
// Lower-case hex SHA-1 of the file's bytes; empty when it cannot be read.
std::string sha1HexOfFile(const std::string& path);
