#pragma once
// The transcode queue: media files a destination needs in another form wait
// here and are transcoded one at a time on the queue's own thread. Files for
// the video sites go first, cloud files follow by falling priority; a failed
// transcode is tried once more (not for want of space); the queue holds back
// while more than three outputs wait for upload.
#include <memory>
#include <string>

#include "app-desktop/shareservice/share_transcoder.h"
#include "app-desktop/shareservice/share_transcoder_control.h"
#include "sdk-core/gcore/event_thread.h"
#include "sdk-core/gcore/thread.h"

namespace kxshare {

// The transcode queue's element: one media file. The queue deletes the
// shell, never the file.
struct MediaFileShell {
    explicit MediaFileShell(std::shared_ptr<MediaFile> f) : file(std::move(f)) {}
    std::shared_ptr<MediaFile> file;
};

// The transcode queue's list: a new shell goes before the first queued one
// that does not stay ahead of it. Video-site files stay ahead of every cloud
// file, in arrival order among themselves; cloud files follow by falling
// priority, in arrival order among equals. Guarded by its event thread's lock.
class TranscodePriorityList : public TCList::FIFOList<MediaFileShell> {
public:
    void add(MediaFileShell* shell) override;
    // The queued shell of the file, or null.
    MediaFileShell* findShell(const std::shared_ptr<MediaFile>& file) const;
    static bool staysAhead(const MediaFile& queued, const MediaFile& added);
};

// The event thread ("gcore_thread") that transcodes the queued files one at a
// time. Its owner starts it with start(nullptr) and ends it with terminate().
class ShareTranscoderController : public gcore::EventThreadBase<MediaFileShell, TranscodePriorityList>,
                                  public ShareTranscoderControl,
                                  public ShareTranscoderCallbackInterface {
public:
    static constexpr int kMaxHeldOutputs = 3;
    static constexpr int kCancelGraceMs = 2000;

    // cancelGraceMs: the wait before a running transcode's job is cancelled.
    explicit ShareTranscoderController(int cancelGraceMs = kCancelGraceMs);
    ~ShareTranscoderController() override;

    void enqueueTranscode(const std::shared_ptr<MediaFile>& file) override;
    bool cancelTranscode(const std::shared_ptr<MediaFile>& file) override;
    void deleteTranscode(const std::shared_ptr<MediaFile>& file) override;
    void pauseTranscodes() override;
    void resumeTranscodes() override;
    std::string currentTranscodeZemi() override;
    // In place of stop: cancels the running job, then stops and joins the thread.
    void terminate() override;
    void setTranscoder(ShareTranscoderMsgBus* transcoder) override;
    // Any transcoder (tests); outputs are named inside uploadFolder.
    void setTranscoder(ShareTranscoderInterface* transcoder, const std::string& uploadFolder);

    void onTranscodeProgress(double done, double total) override;

    int heldCount();
    size_t queuedCount();

protected:
    void handleEvent(MediaFileShell* shell) override { processEvent(shell); }

private:
    // Transcodes the shell's file and deletes the shell.
    virtual void processEvent(MediaFileShell* shell);
    // "<zemi>_<n>_<w>x<h><ext>", created empty and exclusively in the upload folder.
    std::string claimOutputName(const std::string& zemi, int width, int height, const std::string& extension);

    const int m_cancelGraceMs;
    // The event thread's lock (mutex()) guards the list, these and the transcoder.
    gcore::Condition m_transcodeFinished;
    gcore::Condition m_cancelDone;
    std::shared_ptr<MediaFile> m_current;
    ShareTranscoderInterface* m_transcoder = nullptr;
    std::string m_uploadFolder;
    bool m_cancelling = false;
    bool m_finishedForCanceller = false;
    bool m_cancellerDone = false;
    gcore::Mutex m_heldLock;  // guards the count and the files' held flags
    gcore::Condition m_heldChanged;
    int m_heldCount = 0;
};

}  // namespace kxshare
