#pragma once
// What the share worker asks of the transcode queue: transcode a media file,
// cancel or delete its transcode, pause and resume, and name the source ZEMI
// being transcoded now. Implementations run their own thread and move the
// files through their transcode states.
#include <memory>
#include <string>

namespace kxshare {

class MediaFile;
class ShareTranscoderMsgBus;

class ShareTranscoderControl {
public:
    virtual ~ShareTranscoderControl() = default;
    virtual void enqueueTranscode(const std::shared_ptr<MediaFile>& file) = 0;
    // True once the file is out of the queue or its transcode has ended.
    virtual bool cancelTranscode(const std::shared_ptr<MediaFile>& file) = 0;
    // Deletes the file's transcoded output.
    virtual void deleteTranscode(const std::shared_ptr<MediaFile>& file) = 0;
    virtual void pauseTranscodes() = 0;
    virtual void resumeTranscodes() = 0;
    // The source ZEMI of the file in transcode now; "" when none.
    virtual std::string currentTranscodeZemi() = 0;
    // Ends the thread; nothing is transcoded afterwards.
    virtual void terminate() = 0;
    // Not owned.
    virtual void setTranscoder(ShareTranscoderMsgBus* transcoder) {}
};

// Used until a transcoder is installed: a file handed to it fails with
// kUploadError_TranscodeError, so its job ends with a clear error.
std::unique_ptr<ShareTranscoderControl> createUnavailableTranscoderControl();

}  // namespace kxshare
