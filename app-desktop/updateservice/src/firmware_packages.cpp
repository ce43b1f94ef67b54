#include "app-desktop/updateservice/firmware_packages.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "app-desktop/deviceservice/firmware/camera_version.h"
#include "app-desktop/deviceservice/firmware/firmware_info.h"
#include "app-desktop/updateservice/update_folders.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/text_utils.h"

using KavexDevice::KXCameraVersion;
namespace code = FirmwarePackageCode;

namespace {

constexpr const char* kPartialFolder = "partial";

// A real folder, not a link to one.
bool isRealFolder(const KavexFileURI& uri) {
    struct stat st;
    return lstat(uri->getAbsolutePath().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFirmwareFileName(const KavexFileURI& entry) {
    const std::string ext = entry->getExtension();
    return ext == "bin" || ext == "img" || ext == "cyfw";
}

std::string packageFileName(const std::string& url) {
    const size_t slash = url.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : url.substr(slash + 1);
}

// Files of the folder, then the folder; a "partial" folder in it (a package
// left by a failed download or unpacking) goes the same way. Removing one level
// only would leave an old version holding that package on disk for good.
void removeFolderAndFiles(const KavexFileManager& fm, const KavexFileURI& folder) {
    for (const KavexFileURI& entry : fm.listFolderEntries(folder)) {
        if (entry->getFileName() == kPartialFolder && isRealFolder(entry)) {
            removeFolderAndFiles(fm, entry);
            continue;
        }
        if (fm.deletePath(entry) != 0) KX_LOG_ERROR("Could not remove %s\n", entry->getAbsolutePath().c_str());
    }
    if (fm.deletePath(folder) != 0) KX_LOG_ERROR("Could not remove folder %s\n", folder->getAbsolutePath().c_str());
}

}  // namespace

int64_t versionFolderNumber(const std::string& name) {
    if (name == kPartialFolder) return -1;
    bool digitSeen = false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c >= '0' && c <= '9')
            digitSeen = true;
        else if (c != '.' || i == 0 || name[i - 1] == '.')
            return -2;
    }
    if (!digitSeen || name.back() == '.') return -2;
    int64_t number = 0;
    for (size_t i = name[0] == '0' ? 1 : 0; i < name.size(); ++i) {
        if (name[i] == '.') continue;
        const int digit = name[i] - '0';
        if (number > (INT64_MAX - digit) / 10) return INT64_MAX;
        number = number * 10 + digit;
    }
    return number;
}

bool isPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-'))
            return false;
    return true;
}

std::string sha1HexOfFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::string();
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) == 1;
    std::vector<unsigned char> buffer(1u << 20);
    while (ok) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(n)) == 1;
    }
    close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok || EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return std::string();
    return lowerHexText(digest, length);
}

FirmwarePackageStore::FirmwarePackageStore(FreeSpace freeSpace)
    : folderStrategy(std::make_shared<FirmwareCatalogStrategyObj>()),
      m_fileManager(newFileManager()),
      m_freeSpace(std::move(freeSpace)) {
    if (!m_freeSpace) m_freeSpace = [this](const KavexFileURI& folder) { return m_fileManager->freeSpace(folder); };
}

FirmwarePackageStore::~FirmwarePackageStore() = default;

KavexFileURI FirmwarePackageStore::root() const { return folderStrategy->GetRootFolder(); }

KavexFileURI FirmwarePackageStore::versionFolder(const KXCameraVersion& version) const {
    const std::string model = version.GetModelCode();
    const std::string numbers = version.GetVersionNumberString();
    const KavexFileURI base = root();
    if (model.empty() || numbers.empty() || !base || base->getPath().empty()) return makeFileURI("");
    return base->withChild(model)->withChild(numbers);
}

bool FirmwarePackageStore::IsFirmwareDownloaded(const KXCameraVersion& version) const {
    const KavexFileURI folder = versionFolder(version);
    bool isFolder = false;
    if (m_fileManager->pathExists(folder, &isFolder) && isFolder) {
        const std::vector<KavexFileURI> entries = m_fileManager->listFolderEntries(folder);
        if (entries.empty()) return false;
        for (const KavexFileURI& entry : entries) {
            bool entryIsFolder = false;
            if (isFirmwareFileName(entry) && m_fileManager->pathExists(entry, &entryIsFolder) && !entryIsFolder) {
                KX_LOG_INFO("%s FW FOUND LOCALLY. Will not be downloaded again.\n", folder->getAbsolutePath().c_str());
                return true;
            }
        }
    }
    KX_LOG_INFO("%s FW NOT FOUND LOCALLY. Will begin downloading it.\n", folder->getAbsolutePath().c_str());
    return false;
}

KXReturnCode FirmwarePackageStore::fetch(const KXFirmwareInfo& entry, const KXCameraVersion& camera,
                                         const KXCameraVersion& latest, DownloadHelper& downloader,
                                         const DownloadSettings& transfer, DownloadProgressCallbackBase* stop,
                                         const Publish& publish) const {
    const char* name = "FirmwareUpdateController::DownloadNewFirmware";
    const KavexFileManager& fm = *m_fileManager;
    const std::string url = entry.UpdateURL;
    const std::string fileName = packageFileName(url);
    // The name comes from the catalogue: a plain name or nothing is written. It is
    // checked before any folder is made or old package removed, since a name that
    // is not plain would aim that removal and the writer outside the partial folder.
    if (!isPlainFileName(fileName)) {
        publish(code::kTransferFailed);
        KX_LOG_ERROR("%s: Package address has no plain file name: '%s'\n", name, url.c_str());
        return makeReturnCode(code::kBadFileName, "Package address has no plain file name: " + url);
    }
    const KavexFileURI base = root();
    if (!base || base->getPath().empty() || camera.GetModelCode().empty() || latest.GetVersionNumberString().empty())
        return makeReturnCode(-1, "No firmware folder for the camera");
    const KavexFileURI modelFolder = base->withChild(camera.GetModelCode());
    const KavexFileURI version = modelFolder->withChild(latest.GetVersionNumberString());
    const KavexFileURI partial = version->withChild(kPartialFolder);
    const KavexFileURI package = partial->withChild(fileName);
    for (const KavexFileURI& folder : {base, modelFolder, version, partial}) {
        bool isFolder = false;
        if (!fm.pathExists(folder, &isFolder)) fm.createFolder(folder);
    }
    if (fm.pathExists(package)) fm.deletePath(package);

    uint64_t remoteSize = 0;
    KXReturnCode rc = DownloadHelper::GetRemoteFileSize(url, remoteSize, transfer, stop);
    if (!rc->ok()) {
        KX_LOG_ERROR("%s: Failed to get firmware remote size\n%s\n", name, rc->toString().c_str());
        return rc;
    }

    // Room for the package and its unpacked files on one volume.
    const float scaled = static_cast<float>(remoteSize) * 2.2f;
    const uint64_t required = scaled >= 1.8e19f ? UINT64_MAX : static_cast<uint64_t>(scaled);
    const uint64_t available = m_freeSpace(partial);
    if (required >= available) {
        KX_LOG_ERROR("%s: Not enough free space for the firmware: %llu bytes required, %llu available\n", name,
                     static_cast<unsigned long long>(required), static_cast<unsigned long long>(available));
        publish(code::kNoSpace);
        return makeReturnCode(code::kSpaceResult, "Not enough free space for the firmware package");
    }

    rc = downloader.Download(url, std::make_shared<FileDataWriterObj>(package, true));
    if (!rc->ok()) {
        publish(code::kTransferFailed);
        KX_LOG_ERROR("%s: Cannot download firmware.\n%s\n", name, rc->toString().c_str());
        return rc;
    }

    const uint64_t size = fm.fileSize(package);
    const bool sizeMatches = size == remoteSize;
    const std::string digest = sizeMatches ? sha1HexOfFile(package->getAbsolutePath()) : std::string();
    const bool digestMatches = sizeMatches && !digest.empty() && digest == toLower(entry.Sha1);
    if (!digestMatches) publish(code::kMismatch);
    if (!sizeMatches)
        KX_LOG_ERROR("%s: Downloaded %lu bytes but source is %lu bytes. Download failed.\nSource = '%s'\n", name,
                     static_cast<unsigned long>(size), static_cast<unsigned long>(remoteSize), url.c_str());
    if (sizeMatches && !digestMatches)
        KX_LOG_ERROR("%s: SHA-1 of the download is '%s' but the catalogue gives '%s'. Download failed.\nSource = "
                     "'%s'\n",
                     name, digest.c_str(), entry.Sha1.c_str(), url.c_str());
    if (!digestMatches) {
        fm.deletePath(package);
        return makeReturnCode(code::kMismatchResult, "Firmware package differs from the catalogue");
    }

    if (!fm.unzipArchive(package, version)) {
        publish(code::kUnpackFailed);
        KX_LOG_ERROR("%s: Could not Unzip file!\nSource '%s'\nTarget '%s'\n", name,
                     package->getAbsolutePath().c_str(), version->getAbsolutePath().c_str());
        return makeReturnCode(-1, "Could not unpack the firmware package");
    }
    if (fm.pathExists(package)) fm.deletePath(package);
    if (fm.pathExists(partial)) fm.deletePath(partial);
    publish(code::kUnpacked);
    return makeReturnCode(0);
}

void FirmwarePackageStore::removeOldVersions() const {
    const KavexFileManager& fm = *m_fileManager;
    const KavexFileURI base = root();
    if (!base || base->getPath().empty() || !isRealFolder(base)) return;
    for (const KavexFileURI& model : fm.listFolderEntries(base)) {
        if (!isRealFolder(model)) continue;
        std::vector<std::pair<KavexFileURI, int64_t>> versions;
        const KavexFileURI* newest = nullptr;
        int64_t newestNumber = 0;
        for (const KavexFileURI& entry : fm.listFolderEntries(model)) {
            if (!isRealFolder(entry)) continue;
            const int64_t number = versionFolderNumber(entry->getFileName());
            if (number == -2) continue;  // not ours: someone else's folder stays
            versions.emplace_back(entry, number);
        }
        for (const auto& v : versions)
            if (v.second > newestNumber) {
                newest = &v.first;
                newestNumber = v.second;
            }
        for (const auto& v : versions)
            if (&v.first != newest) {
                KX_LOG_INFO("Removing old firmware %s\n", v.first->getAbsolutePath().c_str());
                removeFolderAndFiles(fm, v.first);
            }
    }
}

int FirmwareCleanupThread::run(void*) {
    gcore::AutoLock hold(m_lock);
    m_store.removeOldVersions();
    return 0;
}
