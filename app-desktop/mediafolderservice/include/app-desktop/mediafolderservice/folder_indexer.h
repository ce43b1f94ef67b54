#pragma once
// Indexing of one folder at a time on behalf of the folder logic, and the
// endpoint's callback that a run reads its stop, quit and cancel requests from
// and reports its end to.
//
// Threads: the endpoint calls IndexFolderWithCallback, CloseStarters and
// StopIndexing on its event thread; a run calls the callback on a thread of
// its own. The callback's flags are atomic for that reason.
#include <atomic>
#include <functional>
#include <string>

#include "sdk-core/platform/file_uri.h"

class MediaFolderCallback {
public:
    // The shared stop byte: a folder walk ends when it becomes true. Held here rather than
    // allocated apart: it lives exactly as long as the endpoint that owns this interface.
    std::atomic<bool> stopFlag{false};

    // A run has ended; folderCount is the number of candidate files it found.
    virtual void indexFinished(int folderCount, const KavexFileURI& folder) = 0;
    virtual void watchListChanged() = 0;
    virtual bool quitRequested() = 0;
    virtual bool cancelRequested() = 0;
    virtual bool preventZeroAlert() = 0;

protected:
    ~MediaFolderCallback() = default;
};

class FolderIndexer {
public:
    virtual ~FolderIndexer() = default;
    // Starts a run over the folder; its end reaches callback->indexFinished.
    // The callback must outlive StopIndexing.
    virtual int IndexFolderWithCallback(const KavexFileURI& folder, MediaFolderCallback* callback) = 0;
    // Before a watch folder goes: waits up to waitMs for each run that has been
    // started and forgets those that ended.
    virtual void CloseStarters(int waitMs) = 0;
    // Waits up to 30000 ms in all for the runs. 0 when every run has ended, and
    // then no run calls back; -1 when one is still busy past the deadline: it
    // may still use the callback, so the owner ends the process without freeing it.
    virtual int StopIndexing() = 0;

    // Imports that did not end (the service was killed or quit in the middle, or the library disk was
    // full) are taken up again through resume(folder, preventZeroAlert): once the service and the media
    // service are both there, and a disk-full one once the disk has room again. resume asks for the run
    // as a client would and may be called from any thread.
    using Resume = std::function<void(const std::string& folder, bool preventZeroAlert)>;
    virtual void setResume(Resume resume) { (void)resume; }
    virtual void ResumeRecorded() {}

    // The first stage alone: the library's records under the folder whose files are gone are
    // removed, as the folder's own reply lists them. 0.
    virtual int IndexRemoveFilesNotInFolder(const KavexFileURI& folder) {
        (void)folder;
        return 0;
    }
    // The later stages alone: a run of the folder (with its alert) is queued; the added count
    // of the last finished run.
    virtual int IndexAddFolder(const KavexFileURI& folder, MediaFolderCallback* callback) {
        (void)folder;
        (void)callback;
        return 0;
    }
};
