#include "app-desktop/shareservice/media_file.h"

#include "app-desktop/shareservice/media/file_io_factory.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "app-desktop/shareservice/transcode_rules.h"
#include "app-desktop/shareservice/upload_item.h"
#include "locked_accessors.h"
#include "quicktime/file_io.h"

namespace kxshare {

using gcore::AutoLock;
using TessarinQuickTime64Atom::FileIO;

MediaFile::MediaFile(int derivativeType, int width, int height, int bitRate, std::string mediumFormat)
    : m_derivativeType(derivativeType), m_width(width), m_height(height), m_bitRate(bitRate),
      m_mediumFormat(std::move(mediumFormat)) {}

MediaFile::~MediaFile() = default;

int MediaFile::getDerivativeType() const { return m_derivativeType; }
std::string MediaFile::getMediumFormat() const { return m_mediumFormat; }
KX_LOCKED_GET(MediaFile, int, getWidth, m_width)
KX_LOCKED_SET(MediaFile, int, setWidth, m_width)
KX_LOCKED_GET(MediaFile, int, getHeight, m_height)
KX_LOCKED_SET(MediaFile, int, setHeight, m_height)
KX_LOCKED_GET(MediaFile, int, getBitrate, m_bitRate)
KX_LOCKED_SET(MediaFile, int, setBitrate, m_bitRate)
KX_LOCKED_GET(MediaFile, std::string, getRotation, m_rotation)
KX_LOCKED_SET(MediaFile, const std::string&, setRotation, m_rotation)
KX_LOCKED_GET(MediaFile, std::string, getUploadPath, uploadPath)
KX_LOCKED_SET(MediaFile, const std::string&, setUploadPath, uploadPath)
KX_LOCKED_GET(MediaFile, uint64_t, getFileSize, m_fileSize)
KX_LOCKED_SET(MediaFile, uint64_t, setFileSize, m_fileSize)
KX_LOCKED_GET(MediaFile, uint64_t, getBytesUploaded, bytesUploaded)
KX_LOCKED_SET(MediaFile, uint64_t, setBytesUploaded, bytesUploaded)
KX_LOCKED_GET(MediaFile, double, getTranscodeProgress, m_transcodeProgress)
KX_LOCKED_GET(MediaFile, std::string, getDerivativeId, m_derivativeId)
KX_LOCKED_GET(MediaFile, std::string, getExtraText, extraText)
KX_LOCKED_SET(MediaFile, const std::string&, setExtraText, extraText)
KX_LOCKED_GET(MediaFile, std::string, getUploadId, m_uploadId)
KX_LOCKED_SET(MediaFile, const std::string&, setUploadId, m_uploadId)
KX_LOCKED_GET(MediaFile, std::vector<UploadAuthorization>, getUploadAuthorizations, uploadAuthorizations)
KX_LOCKED_GET(MediaFile, size_t, getUploadAuthorizationCount, uploadAuthorizations.size())
KX_LOCKED_GET(MediaFile, int, getPartSize, m_partSize)
KX_LOCKED_SET(MediaFile, int, setPartSize, m_partSize)
KX_LOCKED_GET(MediaFile, std::string, getTelemetryJson, m_telemetryJson)
KX_LOCKED_SET(MediaFile, const std::string&, setTelemetryJson, m_telemetryJson)
KX_LOCKED_GET(MediaFile, int, needsTranscode, m_needsTranscode)
KX_LOCKED_SET(MediaFile, int, setNeedsTranscode, m_needsTranscode)
KX_LOCKED_GET(MediaFile, bool, isPreTranscoded, m_preTranscoded)
KX_LOCKED_SET(MediaFile, bool, setPreTranscoded, m_preTranscoded)
KX_LOCKED_GET(MediaFile, bool, isTranscodeOutput, transcodeOutput)
KX_LOCKED_SET(MediaFile, bool, setTranscodeOutput, transcodeOutput)
KX_LOCKED_GET(MediaFile, bool, isSkipUpload, skipUpload)
KX_LOCKED_GET(MediaFile, bool, isHeld, m_held)
KX_LOCKED_SET(MediaFile, bool, setHeld, m_held)
KX_LOCKED_GET(MediaFile, std::string, getZemi, m_zemi)
KX_LOCKED_SET(MediaFile, const std::string&, setZemi, m_zemi)
KX_LOCKED_GET(MediaFile, int, getSourceFileIndex, sourceFileIndex)
KX_LOCKED_SET(MediaFile, int, setSourceFileIndex, sourceFileIndex)
KX_LOCKED_GET(MediaFile, std::string, getCameraPosition, cameraPosition)
KX_LOCKED_SET(MediaFile, const std::string&, setCameraPosition, cameraPosition)
KX_LOCKED_GET(MediaFile, int, getState, m_state)
KX_LOCKED_GET(MediaFile, int, getError, m_error)
KX_LOCKED_GET(MediaFile, bool, isUploadFileOpen, m_openFile != nullptr)
KX_LOCKED_GET(MediaFile, std::shared_ptr<FileIO>, getUploadFile, m_openFile)

void MediaFile::getFrameRate(int* numerator, int* denominator) const {
    AutoLock lock(m_lock);
    if (numerator)
        *numerator = m_frameRateNumerator;
    if (denominator)
        *denominator = m_frameRateDenominator;
}

void MediaFile::setFrameRate(int numerator, int denominator) {
    AutoLock lock(m_lock);
    m_frameRateNumerator = numerator;
    m_frameRateDenominator = denominator;
}

bool MediaFile::isTwinOf(const MediaFile& other) const {
    const int width = getWidth(), height = getHeight();
    return width == other.getWidth() && height == other.getHeight() && m_mediumFormat == other.m_mediumFormat;
}

std::shared_ptr<SingleUploadItem> MediaFile::getParentItem() const {
    AutoLock lock(m_lock);
    return parentItem.lock();
}

void MediaFile::setParentItem(const std::shared_ptr<SingleUploadItem>& item) {
    AutoLock lock(m_lock);
    parentItem = item;
}

// Called without this file's lock: the twins' parent takes its own.
template <typename Fn>
void MediaFile::forEachTwin(Fn fn) {
    std::shared_ptr<SingleUploadItem> parent = getParentItem();
    if (!parent)
        return;
    for (const auto& file : parent->getMediaFiles())
        if (file.get() != this && file->isTwinOf(*this))
            fn(*file);
}

void MediaFile::setDerivativeId(const std::string& id, bool propagate) {
    {
        AutoLock lock(m_lock);
        m_derivativeId = id;
    }
    if (propagate)
        forEachTwin([&](MediaFile& twin) { twin.setDerivativeId(id, false); });
}

void MediaFile::markSkipUpload(bool propagate) {
    {
        AutoLock lock(m_lock);
        skipUpload = true;
    }
    if (propagate)
        forEachTwin([](MediaFile& twin) { twin.markSkipUpload(false); });
}

void MediaFile::addUploadAuthorization(const std::string& contentLength, const std::string& url, int part,
                                       const std::string& method) {
    if (contentLength.empty() || url.empty() || method.empty())
        return;
    AutoLock lock(m_lock);
    uploadAuthorizations.push_back(UploadAuthorization{contentLength, url, part, method});
}

void MediaFile::clearUploadAuthorizations() {
    AutoLock lock(m_lock);
    uploadAuthorizations.clear();
}

void MediaFile::setTranscodeRule(const TranscodeMatchRule& rule) {
    auto copy = std::make_shared<const TranscodeMatchRule>(rule);
    AutoLock lock(m_lock);
    matchedRule = std::move(copy);
}

KX_LOCKED_GET(MediaFile, std::shared_ptr<const TranscodeMatchRule>, getTranscodeRule, matchedRule)

void MediaFile::setFileIOFactory(std::shared_ptr<FileIOFactory> factory) {
    AutoLock lock(m_lock);
    m_fileIOFactory = std::move(factory);
}

std::shared_ptr<FileIOFactory> MediaFile::getFileIOFactory() const {
    AutoLock lock(m_lock);
    return m_fileIOFactory ? m_fileIOFactory : defaultFileIOFactory();
}

void MediaFile::setCallbacks(const UploadCallbacks& callbacks) {
    HeldCallbacks copies = HeldCallbacks::copyOf(callbacks);
    AutoLock lock(m_lock);
    std::swap(m_callbacks, copies);
}

void MediaFile::setState(int state, int error) {
    const bool duplicate = state == kMediaFileState_Error && error == kUploadError_DuplicateRequest;
    if (duplicate) {
        state = kMediaFileState_Uploaded;
        error = kUploadError_None;
    }
    std::shared_ptr<FileIO> closing;
    std::shared_ptr<const GlobalCallerCallType_uint32_uint32_string> status;
    {
        AutoLock lock(m_lock);
        if (duplicate)
            bytesUploaded = m_fileSize;
        m_state = state;
        m_error = error;
        if (isFinalMediaFileState(state))
            closing = std::move(m_openFile);
        status = m_callbacks.status;
    }
    closing.reset();
    if (!status)
        return;
    std::shared_ptr<MediaFile> self = weak_from_this().lock();
    std::shared_ptr<SingleUploadItem> parent = getParentItem();
    (*status)(static_cast<uint32_t>(state), static_cast<uint32_t>(error), parent ? parent->getJobId() : std::string());
}

void MediaFile::reportUploadProgress(uint64_t bytes) {
    std::shared_ptr<const GlobalCallerCallType_double_double_string> progress;
    uint64_t size = 0;
    {
        AutoLock lock(m_lock);
        progress = m_callbacks.progress;
        size = m_fileSize;
    }
    if (!progress)
        return;
    std::shared_ptr<MediaFile> self = weak_from_this().lock();
    std::shared_ptr<SingleUploadItem> parent = getParentItem();
    (*progress)(static_cast<double>(bytes), static_cast<double>(size), parent ? parent->getJobId() : std::string());
}

void MediaFile::setTranscodeProgress(double progress) {
    std::shared_ptr<const GlobalCallerCallType_double_string> transcode;
    {
        AutoLock lock(m_lock);
        m_transcodeProgress = progress;
        transcode = m_callbacks.transcodeProgress;
    }
    if (!transcode)
        return;
    std::shared_ptr<MediaFile> self = weak_from_this().lock();
    std::shared_ptr<SingleUploadItem> parent = getParentItem();
    (*transcode)(progress, parent ? parent->getJobId() : std::string());
}

void MediaFile::setShareUrl(const std::string& url) {
    if (std::shared_ptr<SingleUploadItem> parent = getParentItem())
        parent->setShareUrl(url);
}

int MediaFile::openForUpload() {
    std::string path;
    std::shared_ptr<FileIOFactory> factory;
    {
        AutoLock lock(m_lock);
        if (m_openFile)
            return 0;
        path = uploadPath;
    }
    if (path.empty())
        return 3;
    factory = getFileIOFactory();
    std::shared_ptr<FileIO> file = factory->Open(path, "r");
    if (!file || !file->isOpen())
        return 3;
    uint64_t size = 0;
    if (uint32_t rc = file->GetSize(&size))
        return static_cast<int>(rc);
    AutoLock lock(m_lock);
    // Another thread may have opened it meanwhile: keep that one.
    if (!m_openFile) {
        m_openFile = std::move(file);
        m_fileSize = size;
    }
    return 0;
}

int MediaFile::closeUploadFile() {
    std::shared_ptr<FileIO> file;
    {
        AutoLock lock(m_lock);
        file = std::move(m_openFile);
    }
    // Nobody else can take a share once it is out of m_openFile.
    if (file && file.use_count() == 1)
        return static_cast<int>(file->Close());
    return 0;
}

}  // namespace kxshare
