// Deleting media: the rows leave the library at once, the files are recorded
// as pending operations in the same transaction and moved to the trash by a
// background pass, so an interrupted deletion is finished by a later pass.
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

struct DeletingFlag {
    std::atomic<bool>& flag;
    explicit DeletingFlag(std::atomic<bool>& f) : flag(f) { flag = true; }
    ~DeletingFlag() { flag = false; }
};

}  // namespace

int KXMediaOperationCollection::SetOperations(const std::vector<PendingFileOperation>& operations) {
    m_folders.clear();
    for (const auto& op : operations) {
        const fs::path p = fs::path(op.path).lexically_normal();
        m_folders[p.parent_path().string()].emplace(p.string(), op);
    }
    return 0;
}

std::vector<std::string> KXMediaOperationCollection::GetFolders() const {
    std::vector<std::string> folders;
    for (const auto& entry : m_folders) folders.push_back(entry.first);
    return folders;
}

const KXMediaOperationCollection::FolderOperations* KXMediaOperationCollection::GetFolderOperations(
    const std::string& folder) const {
    auto it = m_folders.find(folder);
    return it == m_folders.end() || it->second.empty() ? nullptr : &it->second;
}

bool KXMediaOperationCollection::IsFolderFullyPending(const std::string& folder) const {
    const FolderOperations* files = GetFolderOperations(folder);
    if (!files) return false;
    for (const std::string& entry : listFolderEntries(folder)) {
        if (fs::path(entry).filename() == "Thumbs.db") continue;
        if (!files->count(entry)) return false;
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
        return;
    }
    media.readValue(item.get());
    // A file the trash would refuse keeps its item: nothing is deleted and the page is told why.
    std::string refused;
    if (!m_trashMover && !trashableGroup(zemi, media, &refused)) {
        KX_LOG_ERROR("KXMediaService::DeleteMedia refused %s: %s is outside the library folders\n", zemi.c_str(),
                     refused.c_str());
        m_callback->onMediaDeleted(5, media, webDelete,
                                   fs::path(refused).filename().string() +
                                       " lies outside the library folders (your home folder, removable media, the "
                                       "watched folders and the offload folder), so it was not moved to the trash.");
        return;
    }
    {
        // Raised only once there is something to delete: a running pass stops at
        // the flag, and only a deletion that goes on posts the pass that takes over.
        DeletingFlag deleting(m_deleting);
        // Pending rows and row removal commit together: a crash leaves both or neither.
        const int rc = m_store->deleteMediaGroupWithPendingFiles(zemi, webDelete);
        if (rc != 0)
            KX_LOG_ERROR("Failed to delete media item data associated with zemi %s.\n", zemi.c_str());
        else
            m_callback->onMediaDeleted(0, media, webDelete, "");
    }
    // Also after a failure: the flag may have stopped a pass that must be taken over.
    postMediaOperations();
}

bool KXMediaService::trashableGroup(const std::string& zemi, const Media& media, std::string* refused) {
    std::vector<std::string> paths{media.getUrl()};
    for (const auto& m : groupMembers(zemi)) paths.push_back(m.getUrl());
    std::error_code ec;
    for (const std::string& path : paths) {
        // Cloud media and files already gone have nothing to trash.
        if (path.empty() || path.rfind("http", 0) == 0 || !fs::exists(fs::symlink_status(path, ec))) continue;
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
    std::vector<PendingFileOperation> rows;
    if (m_store->getPendingFileOperations(&rows) != 0) {
        KX_LOG_ERROR("%s: Failed to retrieve media operations.\n", kName);
        return;
    }
    // Of two rows for one file the older is taken, the other is found with its
    // file gone by a later pass.
    m_operations.SetOperations(rows);
    auto dropRow = [this](int64_t id) {
        if (m_store->deletePendingFileOperation(id) != 0)
            KX_LOG_ERROR("KXMediaService::ProcessMediaOperations: pending row %lld stays\n", static_cast<long long>(id));
    };
    std::error_code ec;
    for (const std::string& folder : m_operations.GetFolders()) {
        if (m_stopping || m_deleting) break;
        const KXMediaOperationCollection::FolderOperations& files = *m_operations.GetFolderOperations(folder);
        if (inCacheFolder(folder)) {
            // Thumbnails and other derivatives the service made: deleted, never the
            // user's trash, and the cache folder itself stays.
            for (const auto& [path, op] : files) {
                if (m_stopping || m_deleting) break;
                if (op.operation != 1) continue;
                std::error_code removeError;
                fs::remove(path, removeError);
                if (!removeError || !fs::exists(fs::symlink_status(path, ec)))
                    dropRow(op.id);
                else
                    KX_LOG_ERROR("%s: Failed to delete '%s' from the cache: %s\n", kName, path.c_str(),
                                 removeError.message().c_str());
            }
            continue;
        }
        if (m_operations.IsFolderFullyPending(folder)) {
            KX_LOG_INFO("%s: Start delete folder '%s'\n", kName, folder.c_str());
            const int rc = moveToTrash(folder);
            KX_LOG_INFO("%s: Stop delete folder '%s'\n", kName, folder.c_str());
            if (rc == 0) {
                KX_LOG_INFO("%s: Deleted media folder '%s' from disk\n", kName, folder.c_str());
                for (const auto& f : files) dropRow(f.second.id);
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
            if (!fs::exists(fs::symlink_status(path, ec))) {
                dropRow(op.id);
                continue;
            }
            // A file the trash refused keeps its row and goes to the delete-file queue,
            // which tries it again; the next pass then finds it gone.
            if (moveToTrash(path) == 0) {
                dropRow(op.id);
            } else {
                KX_LOG_ERROR("%s: Failed to delete '%s' from disk.\n", kName, path.c_str());
                postDeleteFile(path);
            }
        }
        KX_LOG_INFO("%s: Deleted %d items\n", kName, counter);
        if (fs::is_directory(folder, ec) && listFolderEntries(folder).empty()) {
            KX_LOG_INFO("%s: Folder '%s' is empty - Deleting\n", kName, folder.c_str());
            moveToTrash(folder);
        }
    }
}

int KXMediaService::moveToTrash(const std::string& path) const {
    return m_trashMover ? m_trashMover(path) : m_trash.moveToTrash(path);
}

void KXMediaService::postDeleteFile(const std::string& path) { m_deleteFiles.postEvent(new std::string(path)); }

void KXMediaService::DeleteFileQueue::interrupt() {
    gcore::AutoLock lock(m_waitLock);
    m_wait.broadcast();
}

void KXMediaService::DeleteFileQueue::handleEvent(std::string* event) {
    const std::string path = *event;
    delete event;
    if (m_service->m_stopping) return;
    std::error_code ec;
    bool moved = false, gone = false;
    for (int tries = 0;; ++tries) {
        if (!fs::exists(fs::symlink_status(path, ec))) {
            gone = true;
            break;
        }
        const int rc = m_service->moveToTrash(path);
        if (rc == 0) {
            moved = true;
            break;
        }
        // Only a refusal of the trash itself may pass; a path outside the
        // library stays outside.
        if (rc != 6 || tries >= m_service->m_deleteRetries) break;
        {
            gcore::AutoLock lock(m_waitLock);
            if (!m_service->m_stopping) m_wait.timedWait(m_waitLock, int(m_service->m_deleteRetryInterval.count()));
        }
        if (m_service->m_stopping) break;
    }
    if (moved)
        m_callback->onFileDeleted(path);
    else if (!gone)
        KX_LOG_ERROR("KXMediaService::DeleteFileQueue: gave up on '%s'; its row waits for the next pass\n",
                     path.c_str());
}

void KXMediaService::onFileDeleted(const std::string& path) {
    const std::string folder = fs::path(path).parent_path().string();
    std::error_code ec;
    if (!folder.empty() && fs::is_directory(folder, ec) && listFolderEntries(folder).empty()) moveToTrash(folder);
}
