/*
 * Holds the list of watched folders and turns mount events into connection callbacks for the
 * folders they concern. Events come from m_disk between start() and stop(), and m_lock guards the
 * list against changes made meanwhile. Duplicates are refused by folder identity, while removal
 * goes by path text.
 */
#include "app-desktop/mediafolderservice/watch_folder_manager.h"

#include <cstdio>
#include <sys/stat.h>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/volume_identity.h"

// Works on the text alone and resolves no links: "/media//card/./a/../b/" becomes "/media/card/b",
// and ".." at the root is dropped. Relative text, or text with a NUL, at which system calls would
// cut the path short, is refused and *path left alone.
bool normaliseWatchPath(const std::string& text, std::string* path) {
    if (text.empty() || text[0] != '/' || text.find('\0') != std::string::npos) return false;
    std::vector<std::string> parts;
    size_t start = 1;
    // With a trailing slash start reaches text.size(), where substr still gives an empty part,
    // which is skipped.
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    path->clear();
    for (const std::string& p : parts) *path += "/" + p;
    if (path->empty()) *path = "/";
    return true;
}

KavexWatchDisk::KavexWatchDisk(MountEventThread::Callback onEvent, MountEventOptions options)
    : m_thread(std::move(onEvent), std::move(options)) {}

KavexWatchDisk::~KavexWatchDisk() { stop(); }

bool KavexWatchDisk::start() {
    if (m_thread.start()) return true;
    KX_LOG_ERROR("KavexWatchDisk: no mount events; drives that come and go are not followed\n");
    return false;
}

void KavexWatchDisk::stop() { m_thread.stop(); }

KavexWatchFolderManager_Win::KavexWatchFolderManager_Win(WatchCallback watch, WatchFolderMovedCallback moved,
                                                             DiskConnectionCallback disk,
                                                             const std::vector<KavexFileURI>& folders,
                                                             MountEventOptions mounts)
    : KavexWatchFolderManager(std::move(watch), std::move(moved), std::move(disk)),
      m_folders(folders),
      m_disk(
          [this](const MountEvent& e) {
              // A remount changes neither presence nor root, so it is passed over; of the rest,
              // Mounted means connected and anything else disconnected.
              if (e.kind != MountEventKind::Remounted) onDiskConnectionChange(e.root, e.kind == MountEventKind::Mounted);
          },
          std::move(mounts)) {}

bool KavexWatchFolderManager_Win::start() {
    m_listening = m_disk.start();
    return m_listening;
}

// Events call into this object, so they are stopped before its members go.
KavexWatchFolderManager_Win::~KavexWatchFolderManager_Win() { stop(); }

void KavexWatchFolderManager_Win::stop() { m_disk.stop(); }

bool KavexWatchFolderManager_Win::sameFolder(const std::string& a, const std::string& b) const {
    // Equal text is enough, so a folder on an absent drive still matches itself. Otherwise both
    // must exist and share device and inode, as when one is reached through a link.
    if (a == b) return true;
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool KavexWatchFolderManager_Win::isWatched(const KavexFileURI& folder) {
    if (!folder) return false;
    const std::string path = folder->getAbsolutePath();
    std::lock_guard<std::mutex> lock(m_lock);
    for (const KavexFileURI& f : m_folders)
        if (sameFolder(f->getAbsolutePath(), path)) return true;
    return false;
}

bool KavexWatchFolderManager_Win::addWatchFolder(const KavexFileURI& folder) {
    // isWatched takes m_lock itself, and a std::mutex cannot be locked twice by one thread, so it
    // is called before the lock below.
    if (!folder || isWatched(folder)) return false;
    std::lock_guard<std::mutex> lock(m_lock);
    m_folders.push_back(folder);
    return true;
}

// By the path text alone, unlike isWatched and addWatchFolder: the folder logic removes a
// folder by the path it was added with, and a match by device and inode could drop another
// entry that the path now reaches (through a link, or a volume mounted there since).
bool KavexWatchFolderManager_Win::removeWatchFolder(const KavexFileURI& folder) {
    if (!folder) return false;
    const std::string path = folder->getAbsolutePath();
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_folders.begin(); it != m_folders.end(); ++it) {
        if ((*it)->getAbsolutePath() == path) {
            m_folders.erase(it);
            return true;
        }
    }
    return false;
}

void KavexWatchFolderManager_Win::onDiskConnectionChange(const std::string& root, bool connected) {
    std::vector<KavexFileURI> all;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The callbacks run on this copy with the lock released, so they may call back into the
        // manager without a deadlock.
        all = m_folders;
    }
    bool matched = false;
    for (const KavexFileURI& f : all) {
        if (!pathLiesUnder(f->getAbsolutePath(), root)) continue;
        matched = true;
        watchFolderDiskConnectionCallback(KavexWatchFolder_Win(f, watchCallback), connected);
        if (connected) {
            std::printf("Disk connected\n");
            std::printf("Added %s\n", f->getAbsolutePath().c_str());
        } else {
            std::printf("Disk disconnected\n");
            std::printf("Removed %s\n", f->getAbsolutePath().c_str());
        }
        // Output to a pipe or file is buffered in blocks; without the flush these lines would show
        // up late.
        std::fflush(stdout);
    }
    // A mount that holds none of the folders may be a known volume at a new place: with
    // /media/u/CARD/DCIM watched and /media/u/CARD1 mounted, every folder is reported as
    // connected. An unmatched unmount reports nothing.
    if (matched || !connected) return;
    for (const KavexFileURI& f : all) watchFolderDiskConnectionCallback(KavexWatchFolder_Win(f, watchCallback), true);
}
