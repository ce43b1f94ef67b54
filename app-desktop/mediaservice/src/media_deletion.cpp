// Deleting media: the files are recorded as pending operations and moved to
// the trash by a background pass; each item's rows leave the library with its
// file's pending row, in one transaction, once the trash has taken the file.
// An interrupted deletion is finished by a later pass, and a file the trash
// refuses keeps its item: the page is told why, and the file is tried again.
#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "app-desktop/mediaservice/media_service.h"
#include "record_text.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/msgbus/json.h"

namespace fs = std::filesystem;
using KXMessageBus::JsonItem;
using KXMessageBus::jsonParse;

namespace {

// Whether anything, a dangling link too, stands at the path. The file manager's
// existence test follows links: a dangling link would count as gone, and its
// item be reported deleted while the link stays.
bool entryExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

struct DeletingFlag {
    std::atomic<bool>& flag;
    explicit DeletingFlag(std::atomic<bool>& f) : flag(f) { flag = true; }
    ~DeletingFlag() { flag = false; }
};

}  // namespace

int KXMediaOperationCollection::SetOperations(std::vector<Operation> operations) {
    m_folders.clear();
    for (Operation& op : operations) {
        const KavexFileURI file = makeFileURI(fs::path(op.data).lexically_normal().string());
        m_folders[file->getParent()->getAbsolutePath()].emplace(file->getAbsolutePath(), std::move(op));
    }
    return 0;
}

std::vector<KavexFileURI> KXMediaOperationCollection::GetFolders() const {
    std::vector<KavexFileURI> folders;
    for (const auto& entry : m_folders) folders.push_back(makeFileURI(entry.first));
    return folders;
}

const KXMediaOperationCollection::FolderOperations* KXMediaOperationCollection::GetFolderOperations(
    const KavexFileURI& folder) const {
    auto it = folder ? m_folders.find(folder->getAbsolutePath()) : m_folders.end();
    return it == m_folders.end() || it->second.empty() ? nullptr : &it->second;
}

bool KXMediaOperationCollection::IsFolderFullyPending(const KavexFileURI& folder) const {
    const FolderOperations* files = GetFolderOperations(folder);
    if (!files) return false;
    for (const KavexFileURI& entry : m_files.listFolderRecursive(folder)) {
        if (entry->getFileName() == "Thumbs.db") continue;
        if (!files->count(entry->getAbsolutePath())) return false;
    }
    return true;
}

void KXMediaService::DeleteMedia(const std::string& zemi, bool webDelete) {
    KX_TRACE_SCOPE("KXMediaService::DeleteMedia");
    KX_LOG_NOISE("%s: Deleting %s.\n", "KXMediaService::DeleteMedia", zemi.c_str());
    Media media;
    std::string text;
    std::unique_ptr<JsonItem> item;
    if (zemi.empty() || m_store->getMediaByZemiOrFilename(zemi, &text) != 0 || !(item = jsonParse(text)) ||
        !item->isObject()) {
        KX_LOG_ERROR("Failed to get media for zemi '%s'\n", zemi.c_str());
        // Answered, so that the asker does not take silence for a deletion.
        m_callback->onMediaDeleted(4, Media(), webDelete, "Media did not exist in database");
        return;
    }
    media.readValue(item.get());
    // The lookup also takes a file name; a deletion names its item by identifier only.
    if (media.getZemi() != zemi) {
        KX_LOG_ERROR("KXMediaService::DeleteMedia: '%s' is no item's identifier\n", zemi.c_str());
        m_callback->onMediaDeleted(4, Media(), webDelete, "Media did not exist in database");
        return;
    }
    // A file the trash would refuse keeps its item: nothing is deleted and the page is told why.
    std::string refused;
    if (!m_trashMover && !trashableGroup(zemi, media, &refused)) {
        KX_LOG_ERROR("KXMediaService::DeleteMedia refused %s: %s is outside the library folders\n", zemi.c_str(),
                     refused.c_str());
        m_callback->onMediaDeleted(5, media, webDelete, keptMessage(refused, 5, ""));
        return;
    }
    {
        // Raised only once there is something to delete: a running pass stops at
        // the flag, and only a deletion that goes on posts the pass that takes over.
        DeletingFlag deleting(m_deleting);
        // Only the files are queued: each item's rows go, and its deletion is
        // reported, once its file is in the trash (a refused file keeps its item).
        if (m_store->queueMediaGroupFiles(zemi, webDelete) != 0)
            KX_LOG_ERROR("Failed to create deletion table entry for data associated with zemi \"%s\".\n", zemi.c_str());
    }
    // Also after a failure: the flag may have stopped a pass that must be taken over.
    postMediaOperations();
}

bool KXMediaService::trashableGroup(const std::string& zemi, const Media& media, std::string* refused) {
    std::vector<std::string> paths{media.getUrl()};
    for (const auto& m : groupMembers(zemi)) paths.push_back(m.getUrl());
    for (const std::string& path : paths) {
        // Cloud media and files already gone have nothing to trash.
        if (path.empty() || path.rfind("http", 0) == 0 || !entryExists(path)) continue;
        if (!m_trash.isInsideRoots(path)) {
            *refused = path;
            return false;
        }
    }
    return true;
}

void KXMediaService::ProcessMediaOperations() {
    static const char* kName = "KXMediaService::ProcessMediaOperations";
    KX_TRACE_SCOPE(kName);
    KX_LOG_INFO("%s\n", kName);
    std::vector<KavexDatabase::KXMediaOperation> rows;
    if (m_store->getPendingFileOperations(&rows) != 0) {
        KX_LOG_ERROR("%s: Failed to retrieve media operations.\n", kName);
        return;
    }
    // Of two rows for one file the older is taken, the other is found with its
    // file gone by a later pass.
    m_operations.SetOperations(std::move(rows));
    for (const KavexFileURI& folderUri : m_operations.GetFolders()) {
        if (m_stopping || m_deleting) break;
        const std::string folder = folderUri->getAbsolutePath();
        const KXMediaOperationCollection::FolderOperations& files = *m_operations.GetFolderOperations(folderUri);
        if (inCacheFolder(folder)) {
            // Thumbnails and other derivatives the service made: deleted, never the
            // user's trash, and the cache folder itself stays.
            for (const auto& [path, op] : files) {
                if (m_stopping || m_deleting) break;
                if (op.operation != 1) continue;
                if (m_files.deletePath(makeFileURI(path)) == 0 || !entryExists(path))
                    finishPendingFile(op);
                else
                    KX_LOG_ERROR("%s: Failed to delete '%s' from the cache.\n", kName, path.c_str());
            }
            continue;
        }
        if (m_operations.IsFolderFullyPending(folderUri)) {
            KX_LOG_INFO("%s: Start delete folder '%s'\n", kName, folder.c_str());
            const int rc = moveToTrash(folder);
            KX_LOG_INFO("%s: Stop delete folder '%s'\n", kName, folder.c_str());
            if (rc == 0) {
                KX_LOG_INFO("%s: Deleted media folder '%s' from disk\n", kName, folder.c_str());
                for (const auto& f : files) finishPendingFile(f.second);
                continue;
            }
            KX_LOG_ERROR("%s: Failed to delete media folder '%s' from disk.\n", kName, folder.c_str());
        }
        int counter = 0;
        for (const auto& [path, op] : files) {
            ++counter;
            if (counter % 100 == 0) KX_LOG_INFO("%s: Deleted %d items\n", kName, counter);
            if (m_stopping || m_deleting) break;
            if (op.operation != 1) continue;
            if (!entryExists(path)) {
                finishPendingFile(op);
                continue;
            }
            // Told once and tried by the queue, not by every pass meanwhile.
            if (m_deleteFiles.isRetrying(path)) continue;
            // A file the trash refused keeps its row and its item, the page is told
            // why, and the delete-file queue tries it again; once the trash took it,
            // a pass finds it gone.
            std::string why;
            const int rc = moveToTrash(path, &why);
            if (rc == 0) {
                finishPendingFile(op);
            } else {
                KX_LOG_ERROR("%s: Failed to delete '%s' from disk.\n", kName, path.c_str());
                reportKeptFile(op, rc, why);
                postDeleteFile(path);
            }
        }
        KX_LOG_INFO("%s: Deleted %d items\n", kName, counter);
        trashIfEmpty(folderUri, kName);
    }
}

void KXMediaService::trashIfEmpty(const KavexFileURI& folder, const char* logName) const {
    // A folder gone meanwhile is asked for too (the trash finds nothing); a file
    // that took a folder's name is no empty folder.
    bool isFolder = false;
    const std::string path = folder->getAbsolutePath();
    if (entryExists(path) && !(m_files.pathExists(folder, &isFolder) && isFolder)) return;
    if (!m_files.listFolderRecursive(folder).empty()) return;
    if (logName) KX_LOG_INFO("%s: Folder '%s' is empty - Deleting\n", logName, path.c_str());
    moveToTrash(path);
}

int KXMediaService::moveToTrash(const std::string& path, std::string* why) const {
    return m_trashMover ? m_trashMover(path) : m_trash.moveToTrash(path, why);
}

bool KXMediaService::fileItem(const std::string& path, Media* media) {
    return !path.empty() && storedMedia(path, media) && media->getUrl() == path;
}

void KXMediaService::finishPendingFile(const KavexDatabase::KXMediaOperation& op) {
    Media media;
    const bool item = fileItem(op.data, &media);
    if (m_store->finishPendingFile(op.id, op.data) != 0) return;  // the store has logged why
    if (item) m_callback->onMediaDeleted(0, media, op.webDelete, "");
}

void KXMediaService::reportKeptFile(const KavexDatabase::KXMediaOperation& op, int code, const std::string& why) {
    Media media;
    if (fileItem(op.data, &media)) m_callback->onMediaDeleted(code, media, op.webDelete, keptMessage(op.data, code, why));
}

std::string KXMediaService::keptMessage(const std::string& path, int code, const std::string& why) {
    const std::string name = fs::path(path).filename().string();
    if (code == 5)
        return name + " lies outside the library folders (your home folder, removable media, the watched folders and "
                      "the offload folder), so it was not moved to the trash.";
    return name + " was kept: the trash did not take it" + (why.empty() ? std::string() : " (" + why + ")") +
           ". It stays in the library, and the move is tried again for a while.";
}

void KXMediaService::keepFile(const std::string& path) {
    if (m_store->deletePendingFileOperations(path) != 0)
        KX_LOG_ERROR("KXMediaService: the deletion of '%s' stays queued\n", path.c_str());
}

void KXMediaService::postDeleteFile(const std::string& path) { m_deleteFiles.postEvent(new std::string(path)); }

void KXMediaService::DeleteFileQueue::interrupt() {
    gcore::AutoLock lock(m_waitLock);
    m_wait.broadcast();
}

void KXMediaService::DeleteFileQueue::postEvent(std::string* path) {
    {
        // Waiting from now on: a pass meanwhile neither tries nor reports it again.
        gcore::AutoLock lock(m_waitLock);
        if (path && !path->empty() && !m_retries.count(*path))
            m_retries[*path] = Retry{0, std::chrono::steady_clock::now()};
    }
    gcore::EventThread<std::string>::postEvent(path);
    gcore::AutoLock lock(m_waitLock);
    m_wait.broadcast();  // a retry wait gives way to the new file
}

bool KXMediaService::DeleteFileQueue::isRetrying(const std::string& path) {
    gcore::AutoLock lock(m_waitLock);
    return m_retries.count(path) != 0;
}

bool KXMediaService::DeleteFileQueue::tryOnce(const std::string& path, Retry* retry) {
    if (!entryExists(path)) {
        m_service->postMediaOperations();  // gone by itself: a pass finishes its item
        return true;
    }
    const int rc = m_service->moveToTrash(path);
    if (rc == 0) {
        m_callback->onFileDeleted(path);
        return true;
    }
    // Only a refusal of the trash itself may pass; a path outside the library stays outside.
    if (rc != 6 || retry->tries >= m_service->m_deleteRetries) {
        // The file stays for good: nothing else tells that its deletion was given up.
        KX_LOG_ERROR("KXMediaService::DeleteFileQueue: gave up on '%s'; it stays in the library\n", path.c_str());
        m_service->keepFile(path);
        return true;
    }
    // A refusal that lasts (a disk without a trash) is not asked again twice a second.
    const auto wait = std::min<std::chrono::milliseconds>(
        m_service->m_deleteRetryInterval * (int64_t(1) << std::min(retry->tries, 16)), std::chrono::minutes(1));
    ++retry->tries;
    retry->due = std::chrono::steady_clock::now() + wait;
    return false;
}

void KXMediaService::DeleteFileQueue::handleEvent(std::string* event) {
    delete event;  // its file is among the waiting ones (postEvent)
    using Clock = std::chrono::steady_clock;
    for (;;) {
        if (m_service->m_stopping) return;
        std::vector<std::pair<std::string, Retry>> due;
        {
            gcore::AutoLock lock(m_waitLock);
            const auto now = Clock::now();
            for (const auto& [path, retry] : m_retries)
                if (retry.due <= now) due.emplace_back(path, retry);
        }
        for (auto& [path, retry] : due) {
            if (m_service->m_stopping) return;
            const bool over = tryOnce(path, &retry);
            gcore::AutoLock lock(m_waitLock);
            if (over)
                m_retries.erase(path);
            else
                m_retries[path] = retry;
        }
        gcore::AutoLock lock(m_waitLock);
        // A new file is handled as its own event, which goes on with the waiting ones.
        if (m_retries.empty() || m_service->m_stopping || pendingEvents() > 0) return;
        auto earliest = Clock::time_point::max();
        for (const auto& [path, retry] : m_retries) earliest = std::min(earliest, retry.due);
        const auto now = Clock::now();
        if (earliest > now)
            m_wait.timedWait(m_waitLock,
                             int(std::chrono::duration_cast<std::chrono::milliseconds>(earliest - now).count()) + 1);
        if (pendingEvents() > 0) return;
    }
}

void KXMediaService::onFileDeleted(const std::string& path) {
    const KavexFileURI folder = makeFileURI(path)->getParent();
    if (folder && !folder->getPath().empty() && entryExists(folder->getPath())) trashIfEmpty(folder, nullptr);
    // The file is in the trash: a pass takes its item out of the library.
    postMediaOperations();
}
