/*
 * Runs transcodes one at a time on the queue's thread, in order of destination and priority, and
 * holds back when too many finished outputs wait for upload. A file enters through
 * enqueueTranscode, waits in a shell in the list, and is carried through naming, transcode and
 * final state by processEvent. Other threads cancel, pause or delete meanwhile: m_current and the
 * cancel flags are shared under the queue's mutex, the held count under m_heldLock. A successful
 * output counts as held until deleteTranscode is called for it, so that call is what lets a
 * waiting queue go on.
 */
#include "app-desktop/shareservice/share_transcode_queue.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>

#include "app-desktop/shareservice/media/file_io_factory.h"
#include "app-desktop/shareservice/media_file.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "app-desktop/shareservice/upload_item.h"
#include "sdk-core/gcore/logger.h"

namespace kxshare {

namespace {

// Output names of every queue of the process: two transcodes of one medium
// and size never share a name, whenever they start.
std::atomic<uint64_t> g_outputCounter{1000};

// std::tolower is undefined for negative values other than EOF, so each char goes through unsigned
// char first.
std::string lowerExtension(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string outputExtension(const MediaFile& file, const SingleUploadItem* item) {
    std::string extension = ".mp4";
    if (file.getMediumFormat() == "source" && item) {
        const std::string first = item->getFilePath(0);
        const size_t dot = first.rfind('.');
        const size_t slash = first.find_last_of("/\\");
        // The dot must come after the last slash, or it belongs to a folder: "/cards.old/clip"
        // keeps ".mp4", while "/cards.old/CLIP.MOV" ends as ".mov".
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
            extension = first.substr(dot);
    }
    // Comes last so that it wins over a source's own extension: an image derivative is a .jpg in
    // any case.
    if (file.getDerivativeType() == kDerivativeType_Image)
        extension = ".jpg";
    return lowerExtension(extension);
}

}  // namespace

ShareTranscoderController::ShareTranscoderController(int cancelGraceMs) : m_cancelGraceMs(cancelGraceMs) {}

ShareTranscoderController::~ShareTranscoderController() {
    KX_TRACE_SCOPE("ShareTranscoderController::~ShareTranscoderController");
    // Stopped here too, for an owner that did not: the thread must end before
    // the members it uses go.
    terminate();
}

void ShareTranscoderController::setTranscoder(ShareTranscoderMsgBus* transcoder) {
    setTranscoder(transcoder, transcoder ? transcoder->uploadFolder() : std::string());
}

// The pointer is stored but never deleted here, so its owner must keep it alive while this
// controller can use it. A transcode already running continues with the pointer it copied at its
// start.
void ShareTranscoderController::setTranscoder(ShareTranscoderInterface* transcoder, const std::string& uploadFolder) {
    gcore::AutoLock lock(mutex());
    m_transcoder = transcoder;
    m_uploadFolder = uploadFolder;
}

// Inserts before the first queued shell that need not stay ahead. With priorities 5 and 3 waiting,
// a 4 goes between them and another 3 goes to the end, so equals keep their order of arrival.
void TranscodePriorityList::add(MediaFileShell* shell) {
    insertBeforeFirst(shell, [&](const MediaFileShell* queued) { return !staysAhead(*queued->file, *shell->file); });
}

MediaFileShell* TranscodePriorityList::findShell(const std::shared_ptr<MediaFile>& file) const {
    return findFirst([&](const MediaFileShell* shell) { return shell->file == file; });
}

// Destinations other than kShareKavex come first: such a queued file keeps its place against any
// newcomer, and such a newcomer passes all queued kShareKavex files. Priority decides only between
// two kShareKavex files. A file without a parent counts as kShareKavex with priority 0.
bool TranscodePriorityList::staysAhead(const MediaFile& queued, const MediaFile& added) {
    const auto queuedItem = queued.getParentItem();
    const auto addedItem = added.getParentItem();
    const int queuedDestination = queuedItem ? queuedItem->getDestination() : kShareKavex;
    const int addedDestination = addedItem ? addedItem->getDestination() : kShareKavex;
    if (queuedDestination != kShareKavex || addedDestination != kShareKavex)
        return queuedDestination != kShareKavex;
    const int queuedPriority = queuedItem ? queuedItem->getPriority() : 0;
    const int addedPriority = addedItem ? addedItem->getPriority() : 0;
    return queuedPriority >= addedPriority;
}

void ShareTranscoderController::enqueueTranscode(const std::shared_ptr<MediaFile>& file) {
    KX_TRACE_SCOPE("ShareTranscoderController::enqueueTranscode");
    if (!file)
        return;
    // The state reports through the file's callbacks, which run outside the queue's lock.
    file->setState(kMediaFileState_QueuedForTranscode, kUploadError_None);
    // Posted after the state change: the queue thread could otherwise report the transcode first
    // and have it overwritten by the queued state. The shell is freed later by processEvent or
    // cancelTranscode.
    postEvent(new MediaFileShell(file));
}

// Called with the queue's mutex held, since it reads m_uploadFolder. "ab/12" at 1920 x 1080 with
// the counter at 1000 becomes "ab12_1000_1920x1080.mp4".
std::string ShareTranscoderController::claimOutputName(const std::string& zemiText, int width, int height,
                                                       const std::string& extension) {
    // The identifier comes with the share request: without its slashes it stays one name in the folder.
    std::string zemi;
    for (char c : zemiText)
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') zemi += c;
    for (;;) {
        const std::string name = zemi + "_" + std::to_string(g_outputCounter++) + "_" + std::to_string(width) + "x" +
                                 std::to_string(height) + extension;
        // Without a folder there is no file to create, and the counter alone keeps the names
        // apart.
        if (m_uploadFolder.empty())
            return name;
        // O_EXCL makes test and creation one step, and the empty file left behind reserves the
        // name. The counter starts at 1000 in each process, so names from an earlier run can still
        // be there; then the loop tries the next number.
        const int fd = ::open((m_uploadFolder + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        // The transcode that follows will fail to write there; this line says why.
        if (errno != EEXIST) {
            KX_LOG_ERROR("%s: cannot create %s in the upload folder\n", "ShareTranscoderController::processEvent",
                         name.c_str());
            return name;
        }
    }
}

// Handles one file from start to finish on the queue's thread, and returns only when the next one
// may begin. It owns the shell and frees it after the transcode.
void ShareTranscoderController::processEvent(MediaFileShell* shell) {
    static const char* name = "ShareTranscoderController::processEvent";
    KX_TRACE_SCOPE(name);
    const std::shared_ptr<MediaFile> file = shell->file;
    const std::shared_ptr<SingleUploadItem> item = file->getParentItem();
    TranscodeParameters p;
    ShareTranscoderInterface* transcoder = nullptr;
    std::string mergeName;
    {
        gcore::AutoLock lock(mutex());
        // Set together with the copy of the transcoder under one lock: from here cancelTranscode
        // treats the file as running and no longer looks for it in the list.
        m_current = file;
        transcoder = m_transcoder;
        const std::string extension = outputExtension(*file, item.get());
        const std::string zemi = item ? item->getSourceZemi() : std::string();
        // Claimed names in place of random ones: two transcodes never share an output.
        p.TargetPath = claimOutputName(zemi, file->getWidth(), file->getHeight(), extension);
        if (extension == ".mp4")
            mergeName = claimOutputName(zemi, file->getWidth(), file->getHeight(), ".mp4");
    }
    // Outside the lock, as at enqueue: the state reports through the file's callbacks.
    file->setState(kMediaFileState_Transcoding, kUploadError_None);
    file->setUploadPath(p.TargetPath);
    p.MergePath = mergeName;
    p.Height = file->getHeight();
    p.Width = file->getWidth();
    p.Bitrate = file->getBitrate();
    p.Rotation = item ? item->getRotation() : std::string("none");
    p.SourceMediaType = item ? item->getMediaType() : 0;
    file->getFrameRate(&p.FramerateNumerator, &p.FramerateDenominator);
    p.TelemetryJSON = file->getTelemetryJson();
    p.mediaFile = file;
    if (item) {
        // A multi-shot medium is made from all of the item's files together; any other from the
        // one file its index names.
        if (isMultiShotMediaType(p.SourceMediaType)) {
            p.sources = item->getFilePaths();
            p.Multishot = 1;
        } else {
            p.sources = {item->getFilePath(static_cast<size_t>(file->getSourceFileIndex()))};
        }
    }

    TranscodeResult result;
    if (!transcoder) {
        // With no transcoder the file takes the same path as a failed transcode and ends with
        // kUploadError_TranscodeError.
        result.Error = 3;
    } else {
        transcoder->setCallback(this);
        for (int run = 0; run < 2; ++run) {
            result = transcoder->Transcode(p);
            if (result.Error == 0)
                break;
            file->setTranscodeProgress(0);
            // Codes below 3 and code 5 are final, as a second run would not help a cancelled job
            // (1) or full storage (5). Other errors get one more run, with the progress back at 0.
            if (result.Error < 3 || result.Error == 5)
                break;
        }
        transcoder->clearCallback();
    }
    if (!result.TargetFilepath.empty())
        file->setUploadPath(result.TargetFilepath);
    // The merge name was claimed by creating an empty file. It is removed here unless the
    // transcoder delivered its result under that very name.
    if (!mergeName.empty() && result.TargetFilepath != m_uploadFolder + "/" + mergeName)
        ::unlink((m_uploadFolder + "/" + mergeName).c_str());

    bool cancelling;
    {
        gcore::AutoLock lock(mutex());
        cancelling = m_cancelling;
    }
    // Counted before the transcoded state is reported below, because a callback could lead to
    // deleteTranscode at once, and that only counts down files already marked as held.
    if (result.Error == 0) {
        gcore::AutoLock held(m_heldLock);
        ++m_heldCount;
        file->setHeld(true);
    } else if (result.Error == 1) {
        file->setState(kMediaFileState_Cancelled, kUploadError_None);
    } else if (result.Error == 5) {
        file->setState(kMediaFileState_Error, kUploadError_OutOfStorageSpace);
        deleteTranscode(file);
    } else {
        KX_LOG_ERROR("%s: Error transcoding! (%d)\n", name, result.Error);
        file->setState(kMediaFileState_Error, kUploadError_TranscodeError);
        deleteTranscode(file);
    }
    const int state = file->getState();
    // While a cancel is in progress its caller sets the final state, so success is not reported
    // over it.
    if (!cancelling && state != kMediaFileState_Cancelled && state != kMediaFileState_Error) {
        file->setState(kMediaFileState_Transcoded, kUploadError_None);
        file->setTranscodeProgress(100);
    }
    delete shell;
    {
        gcore::AutoLock lock(mutex());
        // Read again, since a cancel may have begun after the first look. Both threads then meet
        // here: this one announces that the transcode is over and waits until the canceller has
        // set its state, so the next file can't start in between.
        if (m_cancelling) {
            m_finishedForCanceller = true;
            m_transcodeFinished.broadcast();
            while (!m_cancellerDone)
                m_cancelDone.wait(mutex());
        }
        m_current.reset();
    }
    // Back-pressure: hold back while too many outputs wait for upload. A
    // timed wait in place of sleeps: a deleted output ends it at once.
    gcore::AutoLock held(m_heldLock);
    // The wait begins only above the limit, so one output more than kMaxHeldOutputs can exist. The
    // 100 ms limit lets pause and stop requests be noticed without a signal.
    while (m_heldCount > kMaxHeldOutputs && !pauseRequested() && !stopRequested())
        m_heldChanged.timedWait(m_heldLock, 100);
}

// Handles three cases: a waiting file is taken out of the list, a running one is stopped and
// waited for, and one that is in neither place is left unchanged. The return value is true in
// each.
bool ShareTranscoderController::cancelTranscode(const std::shared_ptr<MediaFile>& file) {
    KX_TRACE_SCOPE("ShareTranscoderController::cancelTranscode");
    if (!file)
        return true;
    ShareTranscoderInterface* transcoder = nullptr;
    bool running = false;
    {
        gcore::AutoLock lock(mutex());
        running = file == m_current;
        if (!running) {
            MediaFileShell* shell = normalList().findShell(file);
            if (!shell)
                return true;
            // Removed under the lock, so the queue thread can't pick up a shell that is about to
            // be deleted.
            normalList().remove(shell);
            delete shell;
        } else {
            // All three flags are set under the same lock that found the file running; values left
            // from an earlier cancel would let one of the two threads pass its wait too soon.
            m_cancelling = true;
            m_finishedForCanceller = false;
            m_cancellerDone = false;
            transcoder = m_transcoder;
        }
    }
    if (!running) {
        file->setState(kMediaFileState_Cancelled, kUploadError_None);
        return true;
    }
    // A file counts as running before Transcode has been called for it. The pause gives the queue
    // thread time to get there, as an earlier cancel could find no job to stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(m_cancelGraceMs));
    if (transcoder)
        transcoder->cancel();
    {
        gcore::AutoLock lock(mutex());
        while (!m_finishedForCanceller)
            m_transcodeFinished.wait(mutex());
        m_cancelling = false;
    }
    // Set while the queue thread still waits for m_cancellerDone, so it comes after whatever state
    // that thread gave the file.
    file->setState(kMediaFileState_Cancelled, kUploadError_None);
    gcore::AutoLock lock(mutex());
    // The queue thread has finished this file; nothing is in transcode now.
    m_current.reset();
    m_cancellerDone = true;
    m_cancelDone.broadcast();
    return true;
}

void ShareTranscoderController::deleteTranscode(const std::shared_ptr<MediaFile>& file) {
    KX_TRACE_SCOPE("ShareTranscoderController::deleteTranscode");
    ShareTranscoderInterface* transcoder;
    std::string folder;
    {
        gcore::AutoLock lock(mutex());
        transcoder = m_transcoder;
        folder = m_uploadFolder;
    }
    if (!file || !transcoder)
        return;
    // May be a bare claimed name, as processEvent sets it, or a path from the transcoder. A bare
    // name is looked up in the upload folder before deletion.
    const std::string path = file->getUploadPath();
    if (transcoder->deletesOwnOutputs()) {
        transcoder->deleteOutput(path);
    } else if (!path.empty()) {
        file->closeUploadFile();
        // Through the file's own factory, as every other access to it.
        file->getFileIOFactory()->DeleteFile(
            path.find('/') == std::string::npos && !folder.empty() ? folder + "/" + path : path);
    }
    gcore::AutoLock held(m_heldLock);
    // The held mark makes a repeated delete harmless to the count: the first call clears it, and
    // later ones don't count down again.
    if (m_heldCount > 0 && file->isHeld()) {
        file->setHeld(false);
        --m_heldCount;
    }
    m_heldChanged.broadcast();
}

void ShareTranscoderController::pauseTranscodes() {
    KX_TRACE_SCOPE("ShareTranscoderController::pauseTranscodes");
    ShareTranscoderInterface* transcoder;
    bool running;
    {
        gcore::AutoLock lock(mutex());
        transcoder = m_transcoder;
        running = m_current != nullptr;
    }
    if (running && transcoder)
        transcoder->pause();
    // Not waited for: a paused job keeps its transcode, and with it the thread, busy.
    pause(true);
    // Wakes a queue thread held back in processEvent, so it sees the pause request at once.
    gcore::AutoLock held(m_heldLock);
    m_heldChanged.broadcast();
}

void ShareTranscoderController::resumeTranscodes() {
    KX_TRACE_SCOPE("ShareTranscoderController::resumeTranscodes");
    ShareTranscoderInterface* transcoder;
    {
        gcore::AutoLock lock(mutex());
        transcoder = m_transcoder;
    }
    if (transcoder)
        transcoder->resume();
    resume();
}

// Lets the share service spare an older item whose source is in transcode now. The result is empty
// when nothing runs and when the file has no parent.
std::string ShareTranscoderController::currentTranscodeZemi() {
    gcore::AutoLock lock(mutex());
    if (!m_current)
        return std::string();
    const auto item = m_current->getParentItem();
    return item ? item->getSourceZemi() : std::string();
}

// Can be called more than once: with no current file only the stop is repeated. The cancel comes
// first, because stopping would otherwise wait for the transcode to run to its end.
void ShareTranscoderController::terminate() {
    KX_TRACE_SCOPE("ShareTranscoderController::terminate");
    ShareTranscoderInterface* transcoder;
    bool running;
    {
        gcore::AutoLock lock(mutex());
        transcoder = m_transcoder;
        running = m_current != nullptr;
    }
    // Cancelled outside the lock: the transcoder waits for its job's end, and
    // the job's progress comes in through this lock.
    if (running && transcoder)
        transcoder->cancel();
    stop();
}

void ShareTranscoderController::onTranscodeProgress(double done, double total) {
    std::shared_ptr<MediaFile> file;
    {
        gcore::AutoLock lock(mutex());
        file = m_current;
    }
    // The total is tested before dividing; 30 of 120 is reported as 25 percent. The file is
    // updated outside the lock, and the copied share keeps it alive if the transcode ends
    // meanwhile.
    if (file && total > 0)
        file->setTranscodeProgress(done / total * 100.0);
}

int ShareTranscoderController::heldCount() {
    gcore::AutoLock lock(m_heldLock);
    return m_heldCount;
}

size_t ShareTranscoderController::queuedCount() { return size_t(pendingEvents()); }

}  // namespace kxshare
