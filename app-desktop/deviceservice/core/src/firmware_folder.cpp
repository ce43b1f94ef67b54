#include "app-desktop/deviceservice/core/firmware_folder.h"

#include "app-desktop/deviceservice/core/camera_state_machine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/no_replace_writer.h"

namespace KavexDeviceService {

namespace {

struct FirmwareDirEntry {
    std::string name;
    bool folder;
};

std::vector<FirmwareDirEntry> readFirmwareDir(const std::string& path, bool withAppleDouble) {
    std::vector<FirmwareDirEntry> out;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path.c_str()), closedir);
    if (!dir) return out;
    const int dfd = dirfd(dir.get());
    while (struct dirent* e = readdir(dir.get())) {
        const std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (name[0] == '.' && !(withAppleDouble && name.compare(0, 2, "._") == 0)) continue;
        struct stat st {};
        const bool folder = fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        out.push_back({name, folder});
    }
    std::sort(out.begin(), out.end(), [](const FirmwareDirEntry& a, const FirmwareDirEntry& b) { return a.name < b.name; });
    return out;
}

void walkFirmwareFiles(const std::string& path, bool withAppleDouble, int depth, std::vector<KavexFileURI>& out) {
    if (depth > 32) return;  // a tree this deep is no firmware package
    for (const FirmwareDirEntry& e : readFirmwareDir(path, withAppleDouble)) {
        const std::string child = path + "/" + e.name;
        if (e.folder)
            walkFirmwareFiles(child, withAppleDouble, depth + 1, out);
        else
            out.push_back(makeFileURI(child));
    }
}

std::string realPathOf(const std::string& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

}  // namespace

KavexDevice::KXCameraVersion DeviceStateMachineObj::FindLatestFirmwareVersion(
    const KavexDevice::KXCameraVersion& current, const KavexFileURI& modelFolder) {
    KavexDevice::KXCameraVersion best = current;
    if (!modelFolder || modelFolder->getPath().empty()) return best;
    const std::string modelCode = current.GetModelCode();
    for (const KavexFileURI& entry : files().listFolderRecursive(modelFolder)) {
        bool isFolder = false;
        if (!files().pathExists(entry, &isFolder) || !isFolder) continue;
        KavexDevice::KXCameraVersion found;
        found.Parse(modelCode + "." + entry->getFileName());
        if (best.kind() == 0) {
            if (found.kind() != 0) best = found;
            continue;
        }
        if (found.kind() == best.kind() && best.Compare(found) > 0) best = found;
    }
    return best;
}

bool FirmwareUpdateOffered(const KavexDevice::KXCameraVersion& device, const KavexDevice::KXCameraVersion& newest,
                           bool force) {
    return force || device.Compare(newest) > 0;
}

KavexFileURI FirmwareVersionFolder(const KavexFileURI& modelFolder, const KavexDevice::KXCameraVersion& newest) {
    return modelFolder ? modelFolder->withChild(newest.GetVersionNumberString()) : nullptr;
}

std::vector<KavexFileURI> ListFirmwareFiles(const KavexFileURI& folder, bool withAppleDouble) {
    std::vector<KavexFileURI> out;
    if (!folder || folder->getPath().empty()) return out;
    std::string root = folder->getPath();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    walkFirmwareFiles(root, withAppleDouble, 0, out);
    return out;
}

FirmwareFile::~FirmwareFile() {
    if (m_fd >= 0) ::close(m_fd);
}

FirmwareFile::FirmwareFile(FirmwareFile&& other) noexcept
    : m_fd(other.m_fd), m_size(other.m_size), m_error(std::move(other.m_error)) {
    other.m_fd = -1;
}

FirmwareFile& FirmwareFile::operator=(FirmwareFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = other.m_fd;
        m_size = other.m_size;
        m_error = std::move(other.m_error);
        other.m_fd = -1;
    }
    return *this;
}

bool FirmwareFile::Open(const KavexFileURI& file, const KavexFileURI& insideFolder) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_size = 0;
    if (!file || !insideFolder) {
        m_error = "no file";
        return false;
    }
    const std::string path = file->getAbsolutePath();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        m_error = errno == ELOOP ? "a link" : std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        m_error = "not a regular file";
        return false;
    }
    // A folder on the way may itself be a link: the real path must stay inside.
    const std::string real = realPathOf(path);
    const std::string base = realPathOf(insideFolder->getAbsolutePath());
    if (real.empty() || base.empty() || real.compare(0, base.size() + 1, base + "/") != 0) {
        ::close(fd);
        m_error = "outside its version folder";
        return false;
    }
    // Reads must block once the file is ours.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    m_size = static_cast<uint64_t>(st.st_size);
    m_error.clear();
    return true;
}

FirmwareCopy CopyFirmwareFileInto(const KavexFileURI& file, const KavexFileURI& versionFolder,
                                  const KavexFileURI& destinationFolder, std::string* error) {
    FirmwareFile source;
    if (!source.Open(file, versionFolder)) {
        if (error) *error = source.error();
        return FirmwareCopy::Refused;
    }
    if (!destinationFolder) {
        if (error) *error = "no destination";
        return FirmwareCopy::Failed;
    }
    const std::string destination = destinationFolder->withChild(file->getFileName())->getAbsolutePath();
    struct stat st {};
    if (lstat(destination.c_str(), &st) == 0) return FirmwareCopy::AlreadyThere;
    NoReplaceWriteOptions options;
    options.expectedSize = source.size();
    const WriteFileResult written = writeFileNoReplace(destination, descriptorReader(source.fd()), options);
    if (written.error == WriteFileError::Exists) return FirmwareCopy::AlreadyThere;
    if (!written.ok()) {
        if (error) *error = written.message;
        return FirmwareCopy::Failed;
    }
    return FirmwareCopy::Copied;
}

}  // namespace KavexDeviceService
