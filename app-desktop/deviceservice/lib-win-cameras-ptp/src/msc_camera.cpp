/*
 * Presents a mounted memory card as a camera, using ordinary file calls. ReadVersionFile must come
 * first, because it sets the root folder on which the other operations work. EnumerateMedia walks
 * the folders directly below DCIM and records each reported file's path in m_files under its
 * identifier; download and delete find files only through that table. The table has its own mutex,
 * and results go to the delegates synchronously, on the calling thread.
 */
#include "app-desktop/deviceservice/lib-win-cameras-ptp/msc_camera.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/text_routines.h"
#include "camera_media_names.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/no_replace_writer.h"
#include "sdk-core/platform/text_utils.h"

namespace KavexDevice {

namespace {

struct CardEntry {
    std::string name;
    bool folder = false;
};

// The folder's entries in name order; false when it cannot be listed.
bool listCardFolder(const std::string& path, std::vector<CardEntry>* entries) {
    // The smart pointer closes the directory on every return path.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path.c_str()), closedir);
    if (!dir) return false;
    entries->clear();
    while (const dirent* e = readdir(dir.get())) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        bool folder = e->d_type == DT_DIR;
        // Some file systems do not fill in the entry type, so it is asked for separately. Links
        // are not followed: a link to a folder counts as a non-folder.
        if (e->d_type == DT_UNKNOWN) {
            struct stat st;
            folder = fstatat(dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        entries->push_back({e->d_name, folder});
    }
    std::sort(entries->begin(), entries->end(), [](const CardEntry& a, const CardEntry& b) { return a.name < b.name; });
    return true;
}

// A file's date: the earlier of its birth and modification times (a card's
// file system may keep only one of them, or set the birth time when copied).
bool cardFileStat(const std::string& path, int64_t* date, uint64_t* size, bool* regular) {
    struct statx stx;
    // Links are not followed here either, so a link comes back as not regular and EnumerateMedia
    // skips it.
    if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME,
              &stx) != 0)
        return false;
    int64_t seconds = stx.stx_mtime.tv_sec;
    // The mask tells whether the file system supplied a birth time at all; without this test an
    // unset field could win as the earlier date. With modification at 1000, a birth at 900 gives
    // 900 and a birth at 1200 gives 1000.
    if ((stx.stx_mask & STATX_BTIME) && stx.stx_btime.tv_sec < seconds) seconds = stx.stx_btime.tv_sec;
    *date = seconds;
    *size = stx.stx_size;
    *regular = S_ISREG(stx.stx_mode);
    return true;
}

KXReturnCode cardCode(int32_t code, const std::string& message) { return makeReturnCode(code, message); }

std::unique_ptr<KXCameraFileWin> copyOfItem(const KXCameraItem& item) {
    auto copy = std::make_unique<KXCameraFileWin>();
    copy->SetName(item.GetName());
    copy->SetIdentifier(item.GetIdentifier());
    copy->SetContentType(item.GetContentType());
    copy->SetCreationDate(item.GetCreationDate());
    // The base item has no size to read, so the size is copied only when the item really is a
    // file.
    if (const auto* file = dynamic_cast<const KXCameraFile*>(&item)) copy->SetSize(file->GetSize());
    return copy;
}

}  // namespace

KXMscCamera::KXMscCamera() = default;
KXMscCamera::~KXMscCamera() = default;

KXReturnCode KXMscCamera::ReadVersionFile(const std::string& root) {
    // The root is stored before the version file is read, so a card without a readable version
    // file can still be listed and copied from.
    m_root = root;
    const int32_t code = readCardVersionFile(root, &m_version);
    // The device manager does not act on the result: this line is the only
    // trace of a card read without its identity.
    if (code == kCardNoVersionFile) KX_LOG_ERROR("KXMscCamera: no readable version file on %s\n", root.c_str());
    return makeReturnCode(code);
}

// This is a prefix test: rfind with position 0 can match only at the start. An empty type text
// does not match and therefore gives true.
bool KXMscCamera::IsKavexCamera() const { return m_version.cameraTypeUpper.rfind("SPHERA", 0) != 0; }

bool KXMscCamera::IsWritable() const {
    struct statvfs vfs;
    // An empty root or a failed query counts as not writable.
    return !m_root.empty() && statvfs(m_root.c_str(), &vfs) == 0 && !(vfs.f_flag & ST_RDONLY);
}

void KXMscCamera::GetDateTime() {
    // Nothing is read from the card: the request is answered at once with an empty text, so the
    // caller still gets its callback.
    if (IKXCameraDelegate* delegate = m_cameraDelegate) delegate->cameraDidGetDateTime(this, std::string());
}

void KXMscCamera::LoadBatteryLevel() {
    // The answer is a fixed 0, again only so that the request is answered.
    if (IKXCameraDelegate* delegate = m_cameraDelegate) delegate->cameraDidGetBatteryLevel(this, 0.0f);
}

void KXMscCamera::LoadStorageInfo() {
    KXCameraStorageInfo info;
    KavexFileManager_Win files;
    const KavexFileURI root = makeFileURI(m_root);
    info.MaxCapacity = files.totalSpace(root);
    info.FreeSpaceInBytes = files.freeSpace(root);
    if (IKXCameraDelegate* delegate = m_cameraDelegate) delegate->CameraDidLoadStorageInfo(this, info);
}

void KXMscCamera::LoadDeviceInfo() {
    KXCameraDeviceInfo info;
    info.Model = GetModelName();
    info.SerialNumber = GetSerialNumber();
    info.DeviceVersion = m_version.firmwareModel + "." + m_version.firmwareVersion;
    if (IKXCameraDelegate* delegate = m_cameraDelegate) delegate->CameraDidLoadDeviceInfo(this, info);
}

void KXMscCamera::EnumerateMedia() {
    IKXCameraDelegate* delegate = m_cameraDelegate;
    // The count restarts with each walk; otherwise a second enumeration would add to the first
    // one's total.
    m_fileCount = 0;
    const std::string dcim = findChildIgnoringCase(m_root, "DCIM");
    std::vector<CardEntry> folders;
    if (dcim.empty()) {
        // A card without media (freshly formatted) is an empty catalogue, not a hang.
        KX_LOG_INFO("KXMscCamera: no DCIM folder on %s\n", m_root.c_str());
    } else if (!listCardFolder(dcim, &folders)) {
        // Said: the walk ends without a count, and nothing else tells why.
        KX_LOG_ERROR("KXMscCamera: cannot list %s: %s\n", dcim.c_str(), std::strerror(errno));
        return;
    }
    std::vector<CardEntry> files;
    for (const CardEntry& folder : folders) {
        if (!folder.folder) continue;
        const std::string folderPath = joinCardPath(dcim, folder.name);
        if (!listCardFolder(folderPath, &files)) {
            // Reported files stay reported; without a count the catalogue is not complete.
            KX_LOG_ERROR("KXMscCamera: cannot list %s: %s\n", folderPath.c_str(), std::strerror(errno));
            return;
        }
        for (const CardEntry& file : files) {
            if (file.folder) continue;
            // Counted before the filters below, so the reported count can exceed the number of
            // items: three files of which one is skipped give a count of 3 and two items.
            ++m_fileCount;
            const std::string extension = lowerExtensionOf(file.name);
            if (!isCameraMediaExtension(extension)) continue;
            const std::string path = joinCardPath(folderPath, file.name);
            int64_t date = 0;
            uint64_t size = 0;
            bool regular = false;
            if (!cardFileStat(path, &date, &size, &regular) || !regular) continue;
            auto item = std::make_unique<KXCameraFileWin>();
            item->SetContentType(KavexMtp::UniformTypeForExtension(extension));
            item->SetCreationDate(KavexMtp::FormatIsoDateTime(KavexMtp::SystemTimeFromUnix(date)));
            // The folder is part of the identifier, so "100A/X1.MP4" and "101A/X1.MP4" stay two
            // entries of m_files.
            item->SetIdentifier(folder.name + "/" + file.name);
            item->SetName(file.name);
            item->SetSize(size);
            {
                // The path is stored before the item is announced, so the delegate can ask for the
                // file straight away. The lock ends before the callback, since PathOf takes the
                // same mutex and a download started from the callback would otherwise block.
                std::lock_guard<std::mutex> lock(m_filesMutex);
                m_files[item->GetIdentifier()] = path;
            }
            if (delegate) {
                KXCameraItemList added;
                added.push_back(std::move(item));
                delegate->CameraDidAddItems(this, std::move(added));
            }
        }
    }
    if (delegate) {
        delegate->CameraDidLoadFileCount(this, static_cast<uint32_t>(m_fileCount));
        delegate->CameraDidBecomeReadyWithCompleteContentCatalog(this);
    }
}

void KXMscCamera::DownloadFileToURI(KXCameraItem* item, KavexFileURI folder, const std::string& fileName) {
    if (!item) return;
    const std::string identifier = item->GetIdentifier();
    const std::string folderPath = folder ? folder->getAbsolutePath() : std::string();
    KXReturnCode result;
    const std::optional<std::string> source = PathOf(identifier);
    // The name must come back unchanged. One that would have to be altered is refused below rather
    // than written under a name the caller did not ask for.
    const std::optional<std::string> name = safePathComponent(fileName);
    if (!source) {
        // Answered (11049) all the same: the next copy is queued only on
        // this answer, so without it the offload would stall.
        KX_LOG_ERROR("File not found: %s\n.", identifier.c_str());
        result = cardCode(kMscUnknownFile, "File not found: " + identifier);
    } else if (!name || *name != fileName || folderPath.empty()) {
        result = cardCode(kMscCopyFailed, "No usable target name for " + identifier);
    } else {
        const std::string target = joinCardPath(folderPath, *name);
        // The open fails if the last path component has become a link since the listing. The
        // checks then run on the open descriptor, so they concern the very file that is copied.
        const int fd = open(source->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            // Saved first, because close may overwrite errno.
            const int error = errno;
            if (fd >= 0) close(fd);
            KX_LOG_ERROR("File copy failed, file %s, error %d\n.", identifier.c_str(), error);
            result = cardCode(kMscCopyFailed, "Cannot open " + *source);
        } else {
            const uint64_t total = static_cast<uint64_t>(st.st_size);
            posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
            NoReplaceWriteOptions options;
            // This is the size at the moment of opening. The progress callback uses the listed
            // size instead, which is the one the item carried when it was handed in, or 0 for an
            // item that is not a file.
            options.expectedSize = total;
            options.modificationTime = st.st_mtim;
            // The writer gets pointers to members, not copies, so a cancel set by another thread
            // while the copy runs is visible to it.
            options.cancel = &m_cancelCopy;
            options.cancelLock = &m_cancelLock;
            const auto* file = dynamic_cast<const KXCameraFile*>(item);
            const uint64_t listed = file ? file->GetSize() : 0;
            options.progress = [this, item, listed](uint64_t written) {
                if (IKXCameraDownloadDelegate* d = m_downloadDelegate)
                    d->CameraDidUpdateDownloadProgress(this, item, written, listed);
            };
            const WriteFileResult written = writeFileNoReplace(target, descriptorReader(fd), options);
            // The reader passed to the writer works on this descriptor, so it is closed only after
            // the write has returned.
            close(fd);
            if (written.ok()) {
                result = makeReturnCode(0);
            } else {
                KX_LOG_ERROR("File copy failed, file %s, error %d\n.", identifier.c_str(),
                             static_cast<int>(written.error));
                result = cardCode(kMscCopyFailed, written.message);
            }
        }
    }
    if (IKXCameraDownloadDelegate* delegate = m_downloadDelegate) delegate->CameraDidDownloadFile(this, item, result);
    // The result is dereferenced, so every branch above has to assign one. That is why success is
    // a code of 0 here and not a null pointer.
    if (result->GetCode() != 0)
        KX_LOG_ERROR("%s: Download failed for target %s.\n", "KavexDevice::KXMscCamera::DownloadFileToURI",
                     folderPath.c_str());
}

// Returns a copy of the path, so that nothing refers into the table after the lock is released.
std::optional<std::string> KXMscCamera::PathOf(const std::string& identifier) const {
    std::lock_guard<std::mutex> lock(m_filesMutex);
    const auto entry = m_files.find(identifier);
    if (entry == m_files.end()) return std::nullopt;
    return entry->second;
}

// Here success is a null pointer, and DeleteFiles tests just that. A code object holding 0 would
// be taken for a failure.
KXReturnCode KXMscCamera::DeleteOne(const KXCameraItem& item) {
    const std::optional<std::string> found = PathOf(item.GetIdentifier());
    if (!found) {
        KX_LOG_ERROR("File not found: %s\n.", item.GetIdentifier().c_str());
        return cardCode(kMscDeleteFailed, "File not found: " + item.GetIdentifier());
    }
    const std::string& path = *found;
    if (unlink(path.c_str()) != 0) {
        const int error = errno;
        KX_LOG_ERROR("File deletion failed, path %s, error %d\n.", path.c_str(), error);
        return cardCode(kMscDeleteFailed, "Cannot delete " + path + ": " + std::strerror(error));
    }
    const size_t slash = path.rfind('/');
    const std::string folder = path.substr(0, slash);
    // The extension test ignores case, so the last four characters can be cut whatever their case:
    // "/c/100/AB1.MP4" gives the stem "AB1", and "AB1.lrv" and "AB1.thm" are looked up in the same
    // folder.
    if (lowerExtensionOf(path) == ".mp4") {
        // The clip's low-resolution proxy and thumbnail, in whatever case the camera wrote them.
        const std::string stem = path.substr(slash + 1, path.size() - slash - 1 - 4);
        for (const char* sidecar : {".lrv", ".thm"}) {
            const std::string other = findChildIgnoringCase(folder, stem + sidecar);
            // The result is ignored: the clip itself is already gone, and a remaining sidecar does
            // not turn its deletion into a failure.
            if (!other.empty()) unlink(other.c_str());
        }
    }
    rmdir(folder.c_str());  // only when empty
    return nullptr;
}

void KXMscCamera::DeleteFiles(std::vector<KXCameraItem*> items) {
    // Clears a cancel left over from an earlier run, which would otherwise stop this one after its
    // first file.
    m_cancelDelete = false;
    for (KXCameraItem* item : items) {
        if (!item) continue;
        // The first failure ends the run. Files deleted before it stay deleted, and each has
        // already been announced as removed.
        const KXReturnCode failure = DeleteOne(*item);
        IKXCameraDelegate* delegate = m_cameraDelegate;
        // A file not in the table or not deleted is answered with its failure:
        // without an answer the camera's machine would stay in Deleting until
        // a cancel or a disconnection.
        if (failure) {
            if (delegate) delegate->CameraDidDeleteFiles(this, failure);
            return;
        }
        if (delegate) {
            // A copy: the list hands its items over, and this one stays the caller's.
            KXCameraItemList removed;
            removed.push_back(copyOfItem(*item));
            delegate->CameraDidRemoveItems(this, std::move(removed));
        }
        // Cancel is looked at only between files, after the removal was announced. The exchange
        // also consumes the request, and the run then ends without the final CameraDidDeleteFiles
        // call.
        if (m_cancelDelete.exchange(false)) return;
    }
    if (IKXCameraDelegate* delegate = m_cameraDelegate) delegate->CameraDidDeleteFiles(this, nullptr);
}

}  // namespace KavexDevice
