#pragma once
// Follows volumes that are mounted and unmounted and tells the folder logic
// which watched folders they concern. No folder contents are watched: only
// whole mounts. A folder is concerned when its path lies under the mount root
// by whole components; a mount that concerns no folder has every folder
// re-checked (the way a folder whose volume came back at another root is found).
//
// Threads: addWatchFolder, removeWatchFolder and isWatched on the caller's
// thread; the disk callback on the listener's thread, never under the list's lock.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk-core/platform/file_uri.h"
#include "sdk-core/platform/mount_events.h"

// Watch paths are absolute, without "." or ".." components, repeated or
// trailing "/". False when the text is no absolute local path.
bool normaliseWatchPath(const std::string& text, std::string* path);

// One watched folder as the disk callback receives it.
class KavexWatchFolder {
public:
    explicit KavexWatchFolder(KavexFileURI uri) : m_uri(std::move(uri)) {}
    virtual ~KavexWatchFolder() = default;
    virtual KavexFileURI getURI() const { return m_uri; }

private:
    KavexFileURI m_uri;
};

class KavexWatchFolderManager {
public:
    // (folder, connected): the folder's volume was mounted or unmounted.
    using DiskConnectionCallback = std::function<void(const KavexWatchFolder&, bool connected)>;

    // (folder, new path) and (folder): a watched folder was renamed or moved.
    // Handed over with the disk callback; only whole mounts are followed, so
    // nothing raises them.
    using WatchCallback = std::function<void(const KavexWatchFolder&, const std::string& newPath)>;
    using WatchFolderMovedCallback = std::function<void(const KavexWatchFolder&)>;

    // The callbacks carry what they need (the folder logic) themselves: no user data is passed.
    KavexWatchFolderManager(WatchCallback watch, WatchFolderMovedCallback moved, DiskConnectionCallback disk)
        : watchCallback(std::move(watch)),
          watchFolderMovedCallback(std::move(moved)),
          watchFolderDiskConnectionCallback(std::move(disk)) {}
    virtual ~KavexWatchFolderManager() = default;
    // False when the folder is watched already.
    virtual bool addWatchFolder(const KavexFileURI& folder) = 0;
    // False when the folder was not watched.
    virtual bool removeWatchFolder(const KavexFileURI& folder) = 0;
    virtual bool isWatched(const KavexFileURI& folder) { return false; }

protected:
    WatchCallback watchCallback;
    WatchFolderMovedCallback watchFolderMovedCallback;
    DiskConnectionCallback watchFolderDiskConnectionCallback;
};

// The folder one disk report is about, made for that report and released after it;
// it carries the watch callback, as every watch folder does.
class KavexWatchFolder_Win : public KavexWatchFolder {
public:
    KavexWatchFolder_Win(KavexFileURI uri, KavexWatchFolderManager::WatchCallback watch)
        : KavexWatchFolder(std::move(uri)), m_watchCallback(std::move(watch)) {}
    const KavexWatchFolderManager::WatchCallback& watchCallback() const { return m_watchCallback; }

private:
    KavexWatchFolderManager::WatchCallback m_watchCallback;
};

// The listener: mount-table changes on a thread of its own.
class KavexWatchDisk {
public:
    KavexWatchDisk(MountEventThread::Callback onEvent, MountEventOptions options);
    virtual ~KavexWatchDisk();
    // False (logged) when the mount table cannot be watched; the service then
    // runs without disk events.
    virtual bool start();
    // Ends the listener and joins it; never from the callback.
    virtual void stop();

private:
    MountEventThread m_thread;
};

class KavexWatchFolderManager_Win : public KavexWatchFolderManager {
public:
    // Stores the callbacks and copies the folders; mounts as for MountEventThread. Listening
    // starts with start(), once the owner can take reports.
    KavexWatchFolderManager_Win(WatchCallback watch, WatchFolderMovedCallback moved, DiskConnectionCallback disk,
                                  const std::vector<KavexFileURI>& folders, MountEventOptions mounts = {});
    // Stops the listener first, so that no callback runs after this begins.
    ~KavexWatchFolderManager_Win() override;
    // Starts listening on mounts; false (logged) when they cannot be watched.
    bool start();

    // Paths compare exactly; two existing paths of one device and inode are
    // one folder (a folder reached through a link, a case-folding card).
    bool addWatchFolder(const KavexFileURI& folder) override;
    bool removeWatchFolder(const KavexFileURI& folder) override;
    bool isWatched(const KavexFileURI& folder) override;

    // One mount or unmount at root; on the listener's thread (tests call it too).
    void onDiskConnectionChange(const std::string& root, bool connected);
    void stop();
    bool listening() const { return m_listening; }

private:
    bool sameFolder(const std::string& a, const std::string& b) const;

    std::mutex m_lock;  // guards m_folders
    std::vector<KavexFileURI> m_folders;
    KavexWatchDisk m_disk;
    bool m_listening = false;
};
