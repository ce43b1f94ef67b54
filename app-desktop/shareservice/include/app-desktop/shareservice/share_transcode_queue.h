#pragma once
// The transcode queue: media files a destination needs in another form wait
// here and are transcoded one at a time on the queue's own thread. Files for
// the video sites go first, cloud files follow by falling priority; a failed
// transcode is tried once more (not for want of space); the queue holds back
// while more than three outputs wait for upload.
#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app-desktop/shareservice/share_transcoder.h"
#include "app-desktop/shareservice/share_transcoder_control.h"

namespace kxshare {

// The transcode queue's element: one media file.
struct MediaFileShell {
    std::shared_ptr<MediaFile> file;
};

// The transcode queue's list: a new shell goes before the first queued one
// that does not stay ahead of it. Video-site files stay ahead of every cloud
// file, in arrival order among themselves; cloud files follow by falling
// priority, in arrival order among equals. Not locked: its owner's lock guards it.
class TranscodePriorityList {
public:
    void insert(const std::shared_ptr<MediaFile>& file);
    std::shared_ptr<MediaFile> popFront();
    // False when the file is not queued.
    bool remove(const std::shared_ptr<MediaFile>& file);
    bool empty() const { return m_shells.empty(); }
    size_t size() const { return m_shells.size(); }
    static bool staysAhead(const MediaFile& queued, const MediaFile& added);

private:
    std::list<MediaFileShell> m_shells;
};

class ShareTranscoderController : public ShareTranscoderControl, public ShareTranscoderCallbackInterface {
public:
    static constexpr int kMaxHeldOutputs = 3;
    static constexpr int kCancelGraceMs = 2000;

    // cancelGraceMs: the wait before a running transcode's job is cancelled.
    explicit ShareTranscoderController(int cancelGraceMs = kCancelGraceMs);
    ~ShareTranscoderController() override;

    void start();
    void enqueueTranscode(const std::shared_ptr<MediaFile>& file) override;
    void cancelTranscode(const std::shared_ptr<MediaFile>& file) override;
    void deleteTranscode(const std::shared_ptr<MediaFile>& file) override;
    void pauseTranscodes() override;
    void resumeTranscodes() override;
    std::string currentTranscodeZemi() override;
    void terminate() override;
    void setTranscoder(ShareTranscoderMsgBus* transcoder) override;
    // Any transcoder (tests); outputs are named inside uploadFolder.
    void setTranscoder(ShareTranscoderInterface* transcoder, const std::string& uploadFolder);

    void onTranscodeProgress(double done, double total) override;

    int heldCount();
    size_t queuedCount();

private:
    void run();
    void processFile(const std::shared_ptr<MediaFile>& file);
    // "<zemi>_<n>_<w>x<h><ext>", created empty and exclusively in the upload folder.
    std::string claimOutputName(const std::string& zemi, int width, int height, const std::string& extension);

    const int m_cancelGraceMs;
    std::mutex m_lock;  // guards everything below but the held set
    std::condition_variable m_wake;
    std::condition_variable m_transcodeFinished;
    std::condition_variable m_cancelDone;
    TranscodePriorityList m_queue;
    std::shared_ptr<MediaFile> m_current;
    ShareTranscoderInterface* m_transcoder = nullptr;
    std::string m_uploadFolder;
    bool m_cancelling = false;
    bool m_finishedForCanceller = false;
    bool m_cancellerDone = false;
    bool m_paused = false;
    bool m_stopping = false;
    std::mutex m_heldLock;  // guards the count and the files' held flags
    std::condition_variable m_heldChanged;
    int m_heldCount = 0;
    std::thread m_thread;
};

}  // namespace kxshare
