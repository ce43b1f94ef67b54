#include "sdk-core/platform/file_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <utility>

#include "sdk-core/gcore/logger.h"
#include "file_ops.h"
#include "xdg_folders.h"

namespace {

const std::string kMaker = "Kavex";

// "" stays "" so that an unknown base never turns into a path under "/".
KavexFileURI under(const std::string& base, const std::string& rel) {
    return makeFileURI(base.empty() ? std::string() : base + "/" + rel);
}

bool isEmpty(const KavexFileURI& uri) { return !uri || uri->getPath().empty(); }

}  // namespace

KavexFileManager* newFileManager() { return new (std::nothrow) KavexFileManager_Win(); }

// No registry here: the package puts the programs in the install folder, so the
// running program's folder is that folder; KAVEX_INSTALL_DIR (absolute only) lets
// a run from the build tree name the folder that holds the shipped data.
KavexFileURI installDirectory() {
    const char* env = std::getenv("KAVEX_INSTALL_DIR");
    if (env && env[0] == '/')
        return makeFileURI(env);
    return makeFileURI(programFolder());
}

bool fileExists(const char* path) {
    struct stat st;
    return path && path[0] && lstat(path, &st) == 0;  // a link counts as itself, dangling or not
}

int32_t processorCoreCount(uint32_t* count) {
    if (!count)
        return 5;
    // One core per distinct (package, core id) pair; hyper-threads share one.
    std::set<std::pair<std::string, std::string>> cores;
    std::ifstream in("/proc/cpuinfo");
    std::string line, package = "0";
    while (std::getline(in, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, line.find_last_not_of(" \t", colon - 1) + 1);
        std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : "";
        if (key == "physical id")
            package = value;
        else if (key == "core id")
            cores.insert({package, value});
    }
    long online = sysconf(_SC_NPROCESSORS_ONLN);
    *count = !cores.empty() ? uint32_t(cores.size()) : uint32_t(online > 0 ? online : 1);
    return 0;
}

std::vector<std::string> KavexFileManager::listArchiveEntries(const KavexFileURI& archive) const {
    if (isEmpty(archive))
        return {};
    return kzplatform::listZipEntries(archive->getAbsolutePath());
}

std::vector<KavexFileURI> KavexFileManager::listFolder(const KavexFileURI& folder) const {
    if (isEmpty(folder))
        return {};
    return kzplatform::listTree(folder->getPath(), nullptr, false);
}

std::string KavexFileManager::volumeKind(const KavexFileURI&) const { return "boot"; }

std::vector<KavexFileURI> KavexFileManager_Win::listFolderRecursive(const KavexFileURI& folder,
                                                                      const std::atomic<bool>* cancel) const {
    if (isEmpty(folder))
        return {};
    return kzplatform::listTree(folder->getPath(), cancel, true);
}

bool KavexFileManager_Win::createFolder(const KavexFileURI& uri) const {
    if (isEmpty(uri))
        return false;
    return kzplatform::makeFolders(uri->getPath(), 0777) == kzplatform::MakeFolders::Created;
}

bool KavexFileManager_Win::createEmptyFile(const KavexFileURI& uri) const {
    if (isEmpty(uri))
        return false;
    int fd = open(uri->getAbsolutePath().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool KavexFileManager_Win::unzipArchive(const KavexFileURI& archive, const KavexFileURI& destination,
                                          const UnzipLimits& limits) const {
    if (isEmpty(archive) || isEmpty(destination))
        return false;
    return kzplatform::extractZip(archive->getAbsolutePath(), destination->getAbsolutePath(), limits);
}

bool KavexFileManager_Win::pathExists(const KavexFileURI& uri, bool* isFolder) const {
    if (isEmpty(uri))
        return false;
    if (isFolder)
        *isFolder = false;
    std::string p = uri->getPath();
    // "/" stays itself: a root is a folder that exists, and dropping its one
    // separator would ask for an empty path and answer that it is missing.
    if (p.size() > 1 && p.back() == '/')
        p.pop_back();
    // The entry itself, not what a final link points to: a dangling link is there. A link to a
    // folder reports a folder, as the folder attribute of a link to a folder does.
    struct stat st;
    if (lstat(p.c_str(), &st) != 0)
        return false;
    if (isFolder)
        *isFolder = S_ISDIR(st.st_mode) || (S_ISLNK(st.st_mode) && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    return true;
}

KavexFileURI KavexFileManager_Win::userProfileDirectory() const { return makeFileURI(kzplatform::homeFolder()); }

KavexFileURI KavexFileManager_Win::tempDirectory() const {
    const char* env = std::getenv("TMPDIR");
    std::string t = env && env[0] == '/' ? env : "/tmp";
    if (t.back() != '/')
        t += '/';
    return makeFileURI(t);
}

KavexFileURI KavexFileManager_Win::picturesDirectory() const { return makeFileURI(kzplatform::picturesFolder()); }

KavexFileURI KavexFileManager::videosDirectory() const { return makeFileURI(kzplatform::videosFolder()); }

KavexFileURI KavexFileManager_Win::appDataDirectory() const { return under(kzplatform::dataHome(), kMaker); }

KavexFileURI KavexFileManager_Win::certificatesDirectory() const {
    return under(installDirectory()->getAbsolutePath(), "Certificates");
}

KavexFileURI KavexFileManager_Win::firmwareDirectory() const {
    return under(kzplatform::dataHome(), kMaker + "/Firmware");
}

// The default song (0) and videos (2) live in the install folder, where the
// package ships them: a system install cannot write into each user's data
// folder, and the music service copies from here into the user's own folders.
KavexFileURI KavexFileManager_Win::InstallDirectoryFor(int32_t specifier) const {
    switch (specifier) {
    case 0:
        return under(installDirectory()->getAbsolutePath(), "music");
    case 1:
        return under(installDirectory()->getAbsolutePath(), "telemetrydata");
    case 2:
        return under(installDirectory()->getAbsolutePath(), "videos");
    default:
        KX_LOG_WARNING("Unknown install directory specifier: %d, assuming install directory\n", specifier);
        return installDirectory();
    }
}

std::string KavexFileManager_Win::newGuidString() const {
    uuid_t id;
    uuid_generate(id);
    char text[37];
    uuid_unparse_lower(id, text);
    return text;
}

bool KavexFileManager_Win::hasReadWriteAccess(const KavexFileURI& uri) const {
    return !isEmpty(uri) && access(uri->getAbsolutePath().c_str(), R_OK | W_OK) == 0;
}

bool KavexFileManager_Win::hasReadWriteAccessToo(const KavexFileURI& uri) const { return hasReadWriteAccess(uri); }

bool KavexFileManager_Win::isWritable(const KavexFileURI& uri) const {
    return !isEmpty(uri) && access(uri->getAbsolutePath().c_str(), W_OK) == 0;
}

std::vector<KavexFileURI> KavexFileManager_Win::logicalDrives() const {
    std::vector<KavexFileURI> out;
    for (const std::string& root : kzplatform::volumeRoots())
        out.push_back(makeFileURI(root));
    return out;
}

bool KavexFileManager_Win::onSameVolume(const KavexFileURI& a, const KavexFileURI& b) const {
    if (isEmpty(a) || isEmpty(b))
        return false;
    std::string ra = kzplatform::volumeRootOf(a->getAbsolutePath());
    std::string rb = kzplatform::volumeRootOf(b->getAbsolutePath());
    return !ra.empty() && ra == rb;
}

uint64_t KavexFileManager_Win::freeSpace(const KavexFileURI& uri) const {
    if (isEmpty(uri))
        return 0;
    return kzplatform::volumeSpace(uri->getAbsolutePath()).available;
}

uint64_t KavexFileManager_Win::totalSpace(const KavexFileURI& uri) const {
    if (isEmpty(uri))
        return 0;
    return kzplatform::volumeSpace(uri->getAbsolutePath()).total;
}

bool KavexFileManager_Win::VolumeExists(const KavexFileURI& uri) const {
    if (!uri) {
        KX_LOG_ERROR("%s: %s - file reference is null - false\n", "KavexFileManager_Win::VolumeExists", "");
        return false;
    }
    errno = 0;
    if (kzplatform::volumeRootOf(uri->getPath()).empty()) {
        // errno is the system's error code here; a path that names nothing at
        // all (an empty one) leaves it unset and counts as not found.
        KX_LOG_ERROR("GetVolumePathName failed with error code: %d\n", errno ? errno : ENOENT);
        return false;
    }
    return true;
}

std::string KavexFileManager_Win::volumeKind(const KavexFileURI& uri) const {
    if (!VolumeExists(uri))
        return "";
    return kzplatform::volumeKindOf(uri->getPath());
}

int32_t KavexFileManager_Win::copyFile(const KavexFileURI& source, const KavexFileURI& destination) const {
    if (isEmpty(source) || isEmpty(destination))
        return -1;
    return kzplatform::copyRegularFile(source->getAbsolutePath(), destination->getAbsolutePath(), true) ? 0 : -1;
}

int32_t KavexFileManager_Win::moveFile(const KavexFileURI& source, const KavexFileURI& destination) const {
    if (isEmpty(source) || isEmpty(destination))
        return -1;
    return kzplatform::movePath(source->getAbsolutePath(), destination->getAbsolutePath()) ? 0 : -1;
}

int32_t KavexFileManager_Win::deletePath(const KavexFileURI& uri) const {
    if (isEmpty(uri))
        return -1;
    const std::string p = uri->getPath();
    if (unlink(p.c_str()) == 0 || rmdir(p.c_str()) == 0)
        return 0;
    return -1;
}

int32_t KavexFileManager_Win::moveToRecycleBin(const KavexFileURI& uri) const {
    if (isEmpty(uri))
        return -1;
    return kzplatform::trashPath(uri->getPath()) ? 0 : -2;
}

uint64_t KavexFileManager_Win::fileSize(const KavexFileURI& uri) const {
    if (isEmpty(uri))
        return 0;
    struct stat st;
    if (stat(uri->getPath().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return uint64_t(st.st_size);
}

KavexFileURI KavexFileManager_Win::logsDirectory() const {
    return under(kzplatform::stateHome(), kMaker + "/Logs");
}

KavexFileURI KavexFileManager_Win::debugDirectory() const {
    std::string base = kzplatform::dataHome();
    return makeFileURI(base.empty() ? std::string() : base + "/" + kMaker + "/Debug/");
}

KavexFileURI KavexFileManager_Win::databasesDirectory() const {
    return under(kzplatform::dataHome(), kMaker + "/Databases");
}

KavexFileURI KavexFileManager_Win::dumpsDirectory() const { return under(kzplatform::dataHome(), kMaker + "/Dumps"); }

KavexFileURI KavexFileManager_Win::serviceDumpsDirectory() const {
    return under(kzplatform::dataHome(), kMaker + "/Kavex/Dumps");
}

KavexFileURI KavexFileManager_Win::configDirectory() const { return under(kzplatform::configHome(), kMaker); }

KavexFileURI KavexFileManager_Win::runtimeDirectory() const {
    std::string base = kzplatform::runtimeHome();
    std::string path = base.empty() ? tempDirectory()->getPath() + "kavex-" + std::to_string(geteuid())
                                    : base + "/kavex";
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        KX_LOG_ERROR("KavexFileManager::runtimeDirectory: cannot create %s: %s\n", path.c_str(), std::strerror(errno));
        return makeFileURI("");
    }
    // Another user's folder, a link or a folder others can enter would let them
    // reach our sockets: refuse rather than repair.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0) {
        KX_LOG_ERROR("KavexFileManager::runtimeDirectory: %s is not a private folder of this user\n", path.c_str());
        return makeFileURI("");
    }
    return makeFileURI(path);
}
