#include "app-desktop/updateservice/firmware_packages.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

#include "app-desktop/updateservice/update_folders.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/text_utils.h"

namespace {

// A real folder, not a link to one.
bool isRealFolder(const KavexFileURI& uri) {
    struct stat st;
    return lstat(uri->getAbsolutePath().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Files of the folder, then the folder; a "partial" folder in it (a package
// left by a failed download or unpacking) goes the same way. Removing one level
// only would leave an old version holding that package on disk for good. A
// folder that keeps other entries stays, without a word: that is the expected
// outcome, not a fault.
void removeFolderAndFiles(const KavexFileManager& fm, const KavexFileURI& folder) {
    for (const KavexFileURI& entry : fm.listFolder(folder)) {
        if (entry->getFileName() == kFirmwarePartialFolder && isRealFolder(entry)) {
            removeFolderAndFiles(fm, entry);
            continue;
        }
        fm.deletePath(entry);
    }
    fm.deletePath(folder);
}

}  // namespace

std::string packageFileName(const std::string& url) {
    const size_t slash = url.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : url.substr(slash + 1);
}

int64_t versionFolderNumber(const std::string& name) {
    if (name == kFirmwarePartialFolder) return -1;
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

FirmwareCleanupThread::FirmwareCleanupThread()
    : folderStrategy(std::make_shared<FirmwareCatalogStrategyObj>()), fileManager(newFileManager()) {
    // Named for /proc and crash dumps: under the default name a dump of this
    // thread would read "gcore_thread", like every other unnamed thread.
    setThreadName("FirmwareCleanupThread");
}

FirmwareCleanupThread::~FirmwareCleanupThread() { join(); }

int FirmwareCleanupThread::run(void*) {
    gcore::AutoLock hold(m_lock);
    const KavexFileManager& fm = *fileManager;
    const KavexFileURI base = folderStrategy->GetRootFolder();
    if (!base || base->getPath().empty() || !isRealFolder(base)) return 0;
    for (const KavexFileURI& model : fm.listFolder(base)) {
        if (!isRealFolder(model)) continue;
        std::vector<std::pair<KavexFileURI, int64_t>> versions;
        const KavexFileURI* newest = nullptr;
        int64_t newestNumber = 0;
        for (const KavexFileURI& entry : fm.listFolder(model)) {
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
            if (&v.first != newest) removeFolderAndFiles(fm, v.first);
    }
    return 0;
}
