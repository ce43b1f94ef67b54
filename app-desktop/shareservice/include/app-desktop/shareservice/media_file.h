#pragma once
// One rendition of a medium that travels to a destination: its target size and
// label, the file that is uploaded, byte counters, transcode progress, the
// per-file state machine and the cloud's ids and part authorisations.
//
// Shared: the item that holds it, the destination worker's requests, the
// transcoder and callbacks each keep a std::shared_ptr; the last one destroys
// it. Thread-safe: every field is guarded by the file's own recursive mutex,
// not the state alone, since the transcoder, the destination workers and the
// bus threads read and write its fields at the same time; callbacks are
// called after it is released. The file never calls into its
// parent item while holding its own lock.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app-desktop/shareservice/held_callbacks.h"
#include "sdk-core/gcore/thread.h"

namespace TessarinQuickTime64Atom {
class FileIO;
}

namespace kxshare {

class FileIOFactory;
class SingleUploadItem;
struct TranscodeMatchRule;

// One part of a cloud upload as the cloud authorised it.
struct UploadAuthorization {
    std::string contentLength;
    std::string url;
    int part = 0;
    std::string method;
};

class MediaFile : public std::enable_shared_from_this<MediaFile> {
public:
    // State Queued, rotation "none", frame rate 30000/1001, camera position
    // "default", needs a transcode; the process-wide default file factory.
    MediaFile(int derivativeType, int width, int height, int bitRate, std::string mediumFormat);
    virtual ~MediaFile();
    MediaFile(const MediaFile&) = delete;
    MediaFile& operator=(const MediaFile&) = delete;

    int getDerivativeType() const;
    int getWidth() const;
    void setWidth(int width);
    int getHeight() const;
    void setHeight(int height);
    int getBitrate() const;
    void setBitrate(int bitRate);
    std::string getMediumFormat() const;
    std::string getRotation() const;
    void setRotation(const std::string& rotation);
    void getFrameRate(int* numerator, int* denominator) const;
    void setFrameRate(int numerator, int denominator);
    // Twins: files of one item with the same width, height and medium format.
    bool isTwinOf(const MediaFile& other) const;

    std::string getUploadPath() const;
    void setUploadPath(const std::string& path);
    uint64_t getFileSize() const;
    void setFileSize(uint64_t size);
    uint64_t getBytesUploaded() const;
    void setBytesUploaded(uint64_t bytes);
    double getTranscodeProgress() const;

    std::shared_ptr<SingleUploadItem> getParentItem() const;
    // Kept weakly: the item owns its files.
    void setParentItem(const std::shared_ptr<SingleUploadItem>& item);

    // Stores the id; with propagate also on every twin among the parent
    // item's files (which do not propagate further).
    virtual void setDerivativeId(const std::string& id, bool propagate);
    virtual std::string getDerivativeId() const;
    virtual void setExtraText(const std::string& text);
    virtual std::string getExtraText() const;
    virtual void setUploadId(const std::string& id);
    virtual std::string getUploadId() const;
    // Ignored when the content length, url or method is empty.
    virtual void addUploadAuthorization(const std::string& contentLength, const std::string& url, int part,
                                        const std::string& method);
    virtual void clearUploadAuthorizations();
    virtual std::vector<UploadAuthorization> getUploadAuthorizations() const;
    virtual size_t getUploadAuthorizationCount() const;
    virtual void setPartSize(int size);
    virtual int getPartSize() const;

    std::string getTelemetryJson() const;
    void setTelemetryJson(const std::string& json);
    int needsTranscode() const;
    void setNeedsTranscode(int needs);
    bool isPreTranscoded() const;
    void setPreTranscoded(bool preTranscoded);
    bool isTranscodeOutput() const;
    void setTranscodeOutput(bool output);
    bool isSkipUpload() const;
    // A transcoded output waiting for upload; the transcode queue counts these.
    bool isHeld() const;
    void setHeld(bool held);
    // Do not upload, count as uploaded; with propagate also on every twin.
    void markSkipUpload(bool propagate);
    std::string getZemi() const;
    void setZemi(const std::string& zemi);
    int getSourceFileIndex() const;
    void setSourceFileIndex(int index);
    std::string getCameraPosition() const;
    void setCameraPosition(const std::string& position);

    // Keeps a copy of the cloud rule the file was made for.
    void setTranscodeRule(const TranscodeMatchRule& rule);
    // Null until a rule is set.
    std::shared_ptr<const TranscodeMatchRule> getTranscodeRule() const;

    // Null restores the process-wide default.
    void setFileIOFactory(std::shared_ptr<FileIOFactory> factory);
    std::shared_ptr<FileIOFactory> getFileIOFactory() const;

    // Keeps copies of the record's callbacks, replacing the ones held.
    void setCallbacks(const UploadCallbacks& callbacks);

    int getState() const;
    int getError() const;
    // Error with kUploadError_DuplicateRequest becomes Uploaded with no error
    // and all bytes uploaded (the destination already has the file). An end
    // state closes the upload file. Reports to the status callback with the
    // parent item's job id.
    void setState(int state, int error);

    // Reports (bytes, file size) to the upload progress callback; the caller
    // stores the position with setBytesUploaded.
    void reportUploadProgress(uint64_t bytes);
    // Stores the progress and reports it to the transcode progress callback.
    void setTranscodeProgress(double progress);
    // Stores the link on the parent item, when there is one.
    void setShareUrl(const std::string& url);

    // Opens the upload path for reading through the file factory and stores
    // its size. 0 (also when already open); 3 for an empty path or a file that
    // does not open; the reader's code when its size cannot be read.
    int openForUpload();
    // 0, or the close code; nothing open gives 0. A reader still in use by an
    // upload (a share from getUploadFile) is closed when that share is dropped.
    int closeUploadFile();
    bool isUploadFileOpen() const;
    // The open reader, shared with the caller for the length of a read.
    std::shared_ptr<TessarinQuickTime64Atom::FileIO> getUploadFile() const;

private:
    template <typename Fn>
    void forEachTwin(Fn fn);

    mutable gcore::Mutex m_lock;
    const int m_derivativeType;
    int m_width;
    int m_height;
    int m_bitRate;
    const std::string m_mediumFormat;
    std::string m_rotation = "none";
    int m_frameRateNumerator = 30000;
    int m_frameRateDenominator = 1001;
    std::string uploadPath;
    uint64_t m_fileSize = 0;
    uint64_t bytesUploaded = 0;
    double m_transcodeProgress = 0;
    std::weak_ptr<SingleUploadItem> parentItem;
    std::shared_ptr<TessarinQuickTime64Atom::FileIO> m_openFile;
    int m_state = 0;
    int m_error = 0;
    HeldCallbacks m_callbacks;
    std::string m_derivativeId;
    std::string m_uploadId;
    std::string extraText;
    std::string m_telemetryJson;
    int m_needsTranscode = 1;
    bool m_preTranscoded = false;
    bool transcodeOutput = false;
    bool skipUpload = false;
    bool m_held = false;
    std::string m_zemi;
    int sourceFileIndex = 0;
    std::string cameraPosition = "default";
    std::vector<UploadAuthorization> uploadAuthorizations;
    int m_partSize = 0;
    std::shared_ptr<FileIOFactory> m_fileIOFactory;
    std::shared_ptr<const TranscodeMatchRule> matchedRule;
};

}  // namespace kxshare
