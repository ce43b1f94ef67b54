#include "app-desktop/mediafolderservice/media_folder.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>

#include "app-desktop/mediafolderservice/watch_folder_manager.h"
#include "index_run_record.h"
#include "media_folder_indexer.h"
#include "plugin/analytics/analytics_msgbus_proxy.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/alerts.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/user_folders.h"
#include "sdk-core/platform/volume_identity.h"

using namespace KXMessageBus::MediaService;

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string volumeKind(const KavexFileURI& uri) { return KavexFileManager_Win().volumeKind(uri); }

constexpr const char* kFolderAwayAlert = "MFS133";

// The imports under way are kept beside the folder database.
std::string runRecordPath(const std::string& databasePath) {
    const std::string db = databasePath.empty() ? KavexMediaFoldersDAL::DatabasePath() : databasePath;
    const size_t slash = db.rfind('/');
    return slash == std::string::npos ? std::string() : db.substr(0, slash + 1) + IndexRunRecord::kFileName;
}

}  // namespace

MediaFolder_Win::MediaFolder_Win(KXMsgBus* bus, MediaFolderOptions options) : m_bus(bus) {
    KX_LOG_INFO("%s\n", "MediaFolder_Win::MediaFolder_Win");
    if (options.analytics) {
        m_analytics = options.analytics;
    } else {
        m_analyticsProxy = std::make_unique<Kavex::Analytics::Desktop::AnalyticsMsgBusProxy>(bus, "mediafolderanalytics", this);
        m_analytics = m_analyticsProxy.get();
    }
    const std::function<MountEventOptions()> mounts = options.mounts ? options.mounts : mountOptionsFromEnvironment;

    // A database that does not open leaves the list empty; every later call fails with its own code.
    m_database = std::make_unique<KavexMediaFoldersDAL>(mounts());
    m_database->Initialize(options.databasePath);
    std::vector<MediaServiceNote> notes;
    std::vector<KavexFileURI> folders;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_database->GetMediaFolders(m_watchList);
        // Reading the rows recorded volumes now mounted elsewhere; apply the moves.
        for (WatchInfo& entry : m_watchList) {
            if (entry.path.empty()) continue;
            const std::string path = entry.path;
            const std::string moved = applyRemap(path, &notes, false);
            if (moved != path) notes.push_back({MediaServiceNote::Kind::DriveStatus, moved, "", true});
        }
        GetWatchPathsConnectedStatus();
        for (const WatchInfo& entry : m_watchList) {
            folders.push_back(makeFileURI(entry.path));
            // What the pages hold of these folders is what their answers said: there or not, as now.
            m_told[entry.path] = entry.connected;
        }
    }
    m_mediaService = std::make_unique<MediaServiceMsgBusProxy>(bus, this);
    m_indexer = options.indexer ? options.indexer()
                                : std::make_unique<MediaFolderIndexer>(m_mediaService.get(), m_analytics,
                                                                       runRecordPath(options.databasePath));
    // Held until the media service has announced itself: sent now they would be lost.
    for (MediaServiceNote& n : notes) tellMediaService(std::move(n));
    m_tracker = std::make_unique<KavexWatchFolderManager_Win>(
        [this](const KavexWatchFolder& folder, const std::string& newPath) { WatchCallback(folder, newPath); },
        [this](const KavexWatchFolder& folder) { WatchFolderMovedCallback(folder); },
        [this](const KavexWatchFolder& folder, bool connected) { WatchFolderDiskConnectionCallback(folder, connected); },
        folders, mounts());
    // Started apart from the construction: the disk callback uses m_tracker, and a listener
    // started inside the constructor could report before m_tracker is assigned.
    m_tracker->start();
}

MediaFolder_Win::~MediaFolder_Win() {
    stopListening();
    if (m_indexer) m_indexer->StopIndexing();
    m_mediaService.reset();
}

void MediaFolder_Win::stopListening() {
    if (m_tracker) m_tracker->stop();
}

bool MediaFolder_Win::listening() const { return m_tracker && m_tracker->listening(); }

int MediaFolder_Win::GetWatchList() {
    KX_LOG_INFO("%s\n", "MediaFolder_Win::GetWatchList");
    return 0;
}

std::vector<WatchInfo> MediaFolder_Win::WatchPaths() {
    KX_LOG_INFO("%s\n", "MediaFolder_Win::WatchPaths");
    std::lock_guard<std::mutex> lock(m_lock);
    GetWatchPathsConnectedStatus();
    return m_watchList;
}

void MediaFolder_Win::GetWatchPathsConnectedStatus() {
    for (WatchInfo& entry : m_watchList) {
        entry.connected = exists(entry.path);
        KX_LOG_INFO("%s %s connected is %d\n", "MediaFolder_Win::GetWatchPathsConnectedStatus", entry.path.c_str(),
                    entry.connected ? 1 : 0);
    }
}

int MediaFolder_Win::AddWatch(const KavexFileURI& folder) {
    KX_LOG_INFO("%s - Adding %s\n", "MediaFolder_Win::AddWatch", folder ? folder->getAbsolutePath().c_str() : "");
    const std::string id = m_analytics->newUuidText();
    std::string path;
    // Only a folder the user keeps media in: a watched folder widens what may be
    // trashed and exported into.
    if (!folder || !normaliseWatchPath(folder->getPath(), &path) || !isUserMediaFolder(path)) {
        m_analytics->reportAddFolderStart(id, "boot");
        m_analytics->reportAddFolderError(id, "invalid path");
        return -1;
    }
    const KavexFileURI uri = makeFileURI(path);
    if (m_tracker->isWatched(uri)) return -1;
    const std::string kind = volumeKind(uri);
    m_analytics->reportAddFolderStart(id, kind);
    WatchInfo info;
    info.path = path;
    KXReturnCode rc;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        rc = m_database->AddMediaFolder(info);
        if (rc->GetCode() == 0) {
            info.connected = true;
            m_watchList.push_back(info);
            m_told[path] = true;
        }
    }
    if (rc->GetCode() != 0) {
        m_analytics->reportAddFolderError(id, std::to_string(rc->GetCode()));
        return -1;
    }
    m_tracker->addWatchFolder(uri);
    m_analytics->reportAddFolderFinish(id, kind);
    return 0;
}

// The row goes first: the list and the tracker change only when it went, so a
// refused delete never makes the folder come back at the next start.
int MediaFolder_Win::RemoveWatch(int32_t reference) {
    KX_LOG_INFO("%s - Removing reference %d\n", "MediaFolder_Win::RemoveWatch", reference);
    const std::string id = m_analytics->newUuidText();
    std::string path;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (const WatchInfo& entry : m_watchList) {
            if (entry.reference == reference) {
                path = entry.path;
                break;
            }
        }
    }
    if (path.empty()) {
        KX_LOG_WARNING("Reference %d does not have a matching location!\n", reference);
        m_analytics->reportRemoveFolderError(id);
        return -1;
    }
    const KavexFileURI uri = makeFileURI(path);
    m_analytics->reportRemoveFolderStart(id, volumeKind(uri));
    KXReturnCode rc;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        rc = m_database->DeleteMediaFolder(reference);
        for (auto it = m_watchList.begin(); rc->GetCode() == 0 && it != m_watchList.end(); ++it) {
            if (it->reference == reference) {
                m_watchList.erase(it);
                m_told.erase(path);
                break;
            }
        }
    }
    if (rc->GetCode() != 0) {
        m_analytics->reportRemoveFolderError(id);
        return -1;
    }
    KX_LOG_INFO("Reference %d matching location %s was removed from WatchPaths.\n", reference, path.c_str());
    m_tracker->removeWatchFolder(uri);
    tellMediaService({MediaServiceNote::Kind::RemoveContents, path, "", false});
    m_analytics->reportRemoveFolderFinish(id);
    return 0;
}

void MediaFolder_Win::RemoveWatchWithCallback(int32_t reference, MediaFolderCallback* callback) {
    m_callback = callback;
    m_indexer->CloseStarters(500);
    RemoveWatch(reference);
    if (callback) callback->watchListChanged();
}

int MediaFolder_Win::IndexFolderWithCallback(const KavexFileURI& folder, MediaFolderCallback* callback) {
    KX_LOG_INFO("%s - folder %s\n", "MediaFolder_Win::IndexFolderWithCallback", folder ? folder->getAbsolutePath().c_str() : "");
    m_callback = callback;
    return IndexFolder(folder);
}

int MediaFolder_Win::IndexFolder(const KavexFileURI& folder) { return m_indexer->IndexFolderWithCallback(folder, m_callback); }

int MediaFolder_Win::StopIndexing() { return m_indexer->StopIndexing(); }

int MediaFolder_Win::IndexRemoveFilesNotInFolder(const KavexFileURI& folder) {
    return m_indexer->IndexRemoveFilesNotInFolder(folder);
}

int MediaFolder_Win::IndexAddFolder(const KavexFileURI& folder) { return m_indexer->IndexAddFolder(folder, m_callback); }

std::string MediaFolder_Win::applyRemap(const std::string& path, std::vector<MediaServiceNote>* notes,
                                          bool logNewPath) {
    std::string oldRoot, newRoot;
    m_database->GetRemappedDriveLetter(path, &oldRoot, &newRoot);
    if (oldRoot.empty() || oldRoot == newRoot) return path;
    const std::string moved = rebasePath(path, oldRoot, newRoot);
    if (logNewPath)
        KX_LOG_INFO("%s - new drive path: %s\n", "MediaFolder_Win::VerifyRemovableDrivePath", moved.c_str());
    // Refused (the new path is watched already, say): the folder keeps its path
    // everywhere, so the list never differs from its row.
    if (m_database->UpdateMediaFolderPath(path, moved)->GetCode() != 0) return path;
    for (WatchInfo& entry : m_watchList) {
        if (entry.path == path) {
            entry.path = moved;
            break;
        }
    }
    notes->push_back({MediaServiceNote::Kind::Move, path, moved, false});
    return moved;
}

std::string MediaFolder_Win::VerifyRemovableDrivePath(const std::string& path) {
    KX_LOG_INFO("%s\n", "MediaFolder_Win::VerifyRemovableDrivePath");
    if (path.empty()) return path;
    std::vector<MediaServiceNote> notes;
    std::string moved;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Reading the row has the database look for the volume under another root.
        WatchInfo row;
        m_database->GetMediaFolder(path, row);
        moved = applyRemap(path, &notes, true);
    }
    for (MediaServiceNote& n : notes) tellMediaService(std::move(n));
    return moved;
}

void MediaFolder_Win::WatchCallback(const KavexWatchFolder& watchFolder, const std::string& newPath) {
    const KavexFileURI uri = watchFolder.getURI();
    KX_LOG_INFO("%s: (%s -> %s)\n", "MediaFolder_Win::WatchCallback", uri ? uri->getAbsolutePath().c_str() : "",
                newPath.c_str());
}

void MediaFolder_Win::WatchFolderMovedCallback(const KavexWatchFolder& watchFolder) {
    const KavexFileURI uri = watchFolder.getURI();
    KX_LOG_INFO("%s: (%s)\n", "MediaFolder_Win::WatchFolderMovedCallback", uri ? uri->getAbsolutePath().c_str() : "");
}

void MediaFolder_Win::WatchFolderDiskConnectionCallback(const KavexWatchFolder& watchFolder, bool connected) {
    KX_LOG_INFO("%s\n", "MediaFolder_Win::WatchFolderDiskConnectionCallback");
    const KavexFileURI uri = watchFolder.getURI();
    const std::string path = uri ? uri->getAbsolutePath() : std::string();
    std::string statusPath = path;
    if (connected) {
        statusPath = VerifyRemovableDrivePath(path);
        if (statusPath != path) {
            KX_LOG_INFO("%s - Drive change to %s\n", "MediaFolder_Win::WatchFolderDiskConnectionCallback", statusPath.c_str());
            // The tracker follows, so that the next unmount at the new root is matched.
            m_tracker->removeWatchFolder(uri);
            m_tracker->addWatchFolder(makeFileURI(statusPath));
        }
    }
    // Another volume's arrival checks every folder as connected: only one that is there is back.
    const bool present = connected && exists(statusPath);
    if (changedSinceTold(path, statusPath, present))
        tellMediaService({MediaServiceNote::Kind::DriveStatus, statusPath, "", present});
    UpdateWatchPath(statusPath, connected);
    NoteFolderAway(path, statusPath, present);
}

// The media service answers a drive status with every medium of the folder, and every page takes
// them all in again: a volume that leaves a folder as it was (a camera card holding no watched
// folder) must not cost a whole library's announcement.
bool MediaFolder_Win::changedSinceTold(const std::string& path, const std::string& statusPath, bool present) {
    std::lock_guard<std::mutex> lock(m_lock);
    const auto told = m_told.find(path);
    const bool changed = statusPath != path || told == m_told.end() || told->second != present;
    if (statusPath != path) m_told.erase(path);
    m_told[statusPath] = present;
    return changed;
}

void MediaFolder_Win::NoteFolderAway(const std::string& oldPath, const std::string& path, bool present) {
    std::lock_guard<std::mutex> lock(m_awayLock);
    auto away = [&](const std::string& p) { return std::find(m_awayFolders.begin(), m_awayFolders.end(), p); };
    if (present) {
        for (const std::string& p : {oldPath, path})
            if (away(p) != m_awayFolders.end()) m_awayFolders.erase(away(p));
        if (!m_awayFolders.empty() || m_awayAlertId == 0) return;
        KXMessageBus::KXMsgAlertDelete gone;
        gone.alert().setUpStyle5Alert(kFolderAwayAlert, m_awayAlertId);
        m_awayAlertId = 0;
        if (m_mediaService) m_mediaService->sendMessage(&gone);
        return;
    }
    if (away(path) != m_awayFolders.end()) return;
    m_awayFolders.push_back(path);
    // Once: a disk with several watched folders goes with all of them, and the alert up names the first.
    if (m_awayAlertId != 0 || !m_mediaService) return;
    KXMessageBus::KXMsgAlertNewRequest alert;
    m_awayAlertId = alert.alert().setUpStyle2Alert(kFolderAwayAlert);
    alert.alert().setStringParameter("folder", path);
    m_mediaService->sendMessage(&alert);
}

void MediaFolder_Win::UpdateWatchPath(const std::string& path, bool connected) {
    KX_LOG_INFO("%s - folder %s, connected %d\n", "MediaFolder_Win::UpdateWatchPath", path.c_str(), connected ? 1 : 0);
    std::lock_guard<std::mutex> lock(m_lock);
    for (WatchInfo& entry : m_watchList) {
        if (entry.path == path) {
            entry.connected = connected;
            return;
        }
    }
}

void MediaFolder_Win::tellMediaService(MediaServiceNote note) {
    {
        std::lock_guard<std::mutex> lock(m_notesLock);
        m_heldNotes.push_back(std::move(note));
        if (!m_mediaReady) return;
    }
    flushNotes();
}

void MediaFolder_Win::mediaServiceReady() {
    {
        std::lock_guard<std::mutex> lock(m_notesLock);
        m_mediaReady = true;
    }
    flushNotes();
    resumeWhenReady();
}

void MediaFolder_Win::setResume(FolderIndexer::Resume resume) { m_indexer->setResume(std::move(resume)); }

void MediaFolder_Win::serviceConnected() {
    m_serviceConnected = true;
    resumeWhenReady();
}

// An import the service did not finish goes on once its own commands are
// subscribed (the resume is asked as a command) and the library answers.
void MediaFolder_Win::resumeWhenReady() {
    {
        std::lock_guard<std::mutex> lock(m_notesLock);
        if (!m_mediaReady) return;
    }
    if (m_serviceConnected) m_indexer->ResumeRecorded();
}

// One sender at a time, oldest note first, so moves and statuses keep their order.
void MediaFolder_Win::flushNotes() {
    std::lock_guard<std::mutex> sending(m_sendLock);
    for (;;) {
        MediaServiceNote note;
        {
            std::lock_guard<std::mutex> lock(m_notesLock);
            if (m_heldNotes.empty()) return;
            note = std::move(m_heldNotes.front());
            m_heldNotes.erase(m_heldNotes.begin());
        }
        send(note);
    }
}

void MediaFolder_Win::send(const MediaServiceNote& note) {
    switch (note.kind) {
    case MediaServiceNote::Kind::Move: {
        KXMsgMoveLibraryFolder m;
        m.setOldFolderPath(note.path);
        m.setNewFolderPath(note.newPath);
        // The answer is not examined: the database and the list have moved either way.
        std::unique_ptr<KXMsgBusMessage> answer(m_mediaService->request(&m, 10000));
        break;
    }
    case MediaServiceNote::Kind::DriveStatus: {
        KXMsgSetMediaDriveStatus m;
        m.setDrivePath(note.path);
        m.setAvailable(note.available);
        m_mediaService->sendMessage(&m);
        break;
    }
    case MediaServiceNote::Kind::RemoveContents: {
        KXMsgFolderContentsRemoveFromLibrary m;
        m.setFolderPath(note.path);
        m_mediaService->sendMessage(&m);
        break;
    }
    }
}

void MediaFolder_Win::mediaAdded(const KXMessageBus::KXMsgReturnCode& rc, const KXMessageBus::KXSerializableMedia& media) {
    // No "NOOP" in the text: the callback now tells the content watch what was added.
    KX_LOG_INFO("%s - media %s\n", "MediaFolder_Win::MediaAdded", media.getUrl().c_str());
    // Added now (0) or held already (1): the library has the file.
    if (rc.getCode() != 0 && rc.getCode() != 1) return;
    std::lock_guard<std::mutex> lock(m_addedLock);
    if (m_addedListener) m_addedListener(media.getUrl());
}

void MediaFolder_Win::setAddedListener(std::function<void(const std::string&)> listener) {
    std::lock_guard<std::mutex> lock(m_addedLock);
    m_addedListener = std::move(listener);
}

void MediaFolder_Win::MediaDeleted() { KX_LOG_INFO("%s NOOP\n", "MediaFolder_Win::MediaDeleted"); }

void MediaFolder_Win::mediaUpdated(const KXMessageBus::KXMsgReturnCode&, const MediaList&) {
    KX_LOG_INFO("%s NOOP\n", "MediaFolder_Win::MediaUpdated");
}

void MediaFolder_Win::recentMediaReceived(const MediaList&, const std::string&, int) {
    KX_LOG_INFO("%s NOOP\n", "MediaFolder_Win::RecentlyAddedMedia");
}

void MediaFolder_Win::exportedMediaReceived(const MediaList&, const std::string&, int) {
    KX_LOG_INFO("%s NOOP\n", "MediaFolder_Win::ExportedMedia");
}

void MediaFolder_Win::MediaDerivativeAdded() { KX_LOG_INFO("%s NOOP\n", "MediaFolder_Win::MediaDerivativeAdded"); }
void MediaFolder_Win::FolderMediaResponse() { KX_LOG_INFO("%s NOOP\n", "MediaFolder_Win::FolderMediaResponse"); }
void MediaFolder_Win::FolderMoveResponse() { KX_LOG_INFO("%s NOOP\n", "MediaFolder_Win::FolderMoveResponse"); }
void MediaFolder_Win::CollectionCreated() { KX_LOG_INFO("%s NOOP\n", "MediaFolder_Win::CollectionCreated"); }
void MediaFolder_Win::CollectionUpdated() { KX_LOG_INFO("%s NOOP\n", "MediaFolder_Win::CollectionUpdated"); }
void MediaFolder_Win::MediaAddedToCollection() {
    KX_LOG_INFO("%s NOOP\n", "MediaFolder_Win::MediaAddedToCollection");
}
void MediaFolder_Win::MediaRemovedFromCollection() {
    KX_LOG_INFO("%s NOOP\n", "MediaFolder_Win::MediaRemovedFromCollection");
}
void MediaFolder_Win::CollectionInformation() { KX_LOG_INFO("%s NOOP\n", "MediaFolder_Win::CollectionInformation"); }
void MediaFolder_Win::CollectionDeleted() { KX_LOG_INFO("%s NOOP\n", "MediaFolder_Win::CollectionDeleted"); }
void MediaFolder_Win::CollectionsListed() { KX_LOG_INFO("%s NOOP\n", "MediaFolder_Win::CollectionsListed"); }

// Media information meant for other clients says nothing about a folder being
// indexed: a run uses only its own folder-contents reply.
void MediaFolder_Win::mediaInfoReceived(const MediaList&, const std::string&, const std::string&, int) {
    KX_LOG_INFO("%s\n", "MediaFolder_Win::MediaInformation");
}
