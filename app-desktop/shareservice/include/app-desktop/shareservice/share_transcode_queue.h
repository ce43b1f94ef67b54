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
    static bool staysAhead(const MediaFile& queued, const MediaFile& added);

    const int m_cancelGraceMs;
    std::mutex m_lock;  // guards everything below but the held set
    std::condition_variable m_wake;
    std::condition_variable m_transcodeFinished;
    std::condition_variable m_cancelDone;
    std::list<std::shared_ptr<MediaFile>> m_queue;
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
