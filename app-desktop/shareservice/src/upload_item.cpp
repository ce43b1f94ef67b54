#include "app-desktop/shareservice/upload_item.h"

#include <algorithm>

#include "app-desktop/shareservice/media_file.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "locked_accessors.h"

namespace kxshare {

using gcore::AutoLock;

UploadItem::UploadItem(int destination, std::string title, int shareLevel, std::string description,
                       std::string activities)
    : m_destination(destination), m_title(std::move(title)), m_description(std::move(description)),
      m_activities(std::move(activities)), m_shareLevel(shareLevel) {}

UploadItem::~UploadItem() = default;

KX_LOCKED_GET(UploadItem, std::string, getJobId, m_jobId)
KX_LOCKED_SET(UploadItem, const std::string&, setJobId, m_jobId)
KX_LOCKED_GET(UploadItem, std::string, getUserId, m_userId)
KX_LOCKED_SET(UploadItem, const std::string&, setUserId, m_userId)
KX_LOCKED_GET(UploadItem, int, getState, m_state)
KX_LOCKED_GET(UploadItem, int, getLastError, lastError)
KX_LOCKED_GET(UploadItem, int, getPriority, m_priority)
KX_LOCKED_SET(UploadItem, int, setPriority, m_priority)
KX_LOCKED_GET(UploadItem, std::string, getCollectionId, m_collectionId)
KX_LOCKED_SET(UploadItem, const std::string&, setCollectionId, m_collectionId)

void UploadItem::getStateAndError(int* state, int* error) const {
    AutoLock lock(m_lock);
    *state = m_state;
    *error = lastError;
}

void UploadItem::storeState(int state, int error,
                            std::shared_ptr<const GlobalCallerCallType_uint32_uint32_string>* status,
                            std::string* jobId) {
    AutoLock lock(m_lock);
    m_state = state;
    lastError = error;
    *status = m_callbacks.status;
    *jobId = m_jobId;
}

void UploadItem::setState(int state, int error) {
    std::shared_ptr<const GlobalCallerCallType_uint32_uint32_string> status;
    std::string jobId;
    storeState(state, error, &status, &jobId);
    // The callback may drop the last other share of this item.
    std::shared_ptr<UploadItem> self = weak_from_this().lock();
    if (status)
        (*status)(static_cast<uint32_t>(state), static_cast<uint32_t>(error), jobId);
}

// Copies, not the record's own objects: the share worker hands a record of
// the request's callbacks, which die with the request, so the item keeps
// clones of its own (as a media file does).
void UploadItem::setCallbacks(const UploadCallbacks& callbacks) {
    HeldCallbacks copies = HeldCallbacks::copyOf(callbacks);
    AutoLock lock(m_lock);
    std::swap(m_callbacks, copies);
}

void UploadItem::reportUploadProgress(uint64_t done, uint64_t total) {
    std::shared_ptr<const GlobalCallerCallType_double_double_string> progress;
    std::string jobId;
    {
        AutoLock lock(m_lock);
        progress = m_callbacks.progress;
        jobId = m_jobId;
    }
    std::shared_ptr<UploadItem> self = weak_from_this().lock();
    if (progress)
        (*progress)(static_cast<double>(done), static_cast<double>(total), jobId);
}

void UploadItem::reportTranscodeProgress(double value) {
    std::shared_ptr<const GlobalCallerCallType_double_string> transcode;
    std::string jobId;
    {
        AutoLock lock(m_lock);
        transcode = m_callbacks.transcodeProgress;
        jobId = m_jobId;
    }
    std::shared_ptr<UploadItem> self = weak_from_this().lock();
    if (transcode)
        (*transcode)(value, jobId);
}

namespace {

int subtypeOfMediaType(int type) { return type >= 1 && type <= 6 ? type : 0; }

}  // namespace

SingleUploadItem::SingleUploadItem(int destination, std::string title, std::string description,
                                   std::string activities, std::string location, int mediaType, int shareLevel)
    : UploadItem(destination, std::move(title), shareLevel, std::move(description), std::move(activities)),
      m_location(std::move(location)), m_mediaType(mediaType), m_mediaSubtype(subtypeOfMediaType(mediaType)) {}

SingleUploadItem::~SingleUploadItem() = default;

void SingleUploadItem::setState(int state, int error) {
    std::shared_ptr<MediaUploadCollection> collection = getParentCollection();
    if (!collection) {
        UploadItem::setState(state, error);
        return;
    }
    std::shared_ptr<const GlobalCallerCallType_uint32_uint32_string> unused;
    std::string jobId;
    storeState(state, error, &unused, &jobId);
    collection->updateState();
}

void SingleUploadItem::addMediaFile(const std::shared_ptr<MediaFile>& file) {
    if (!file)
        return;
    file->setParentItem(std::static_pointer_cast<SingleUploadItem>(weak_from_this().lock()));
    AutoLock lock(m_lock);
    mediaFiles.push_back(file);
}

MediaFileList SingleUploadItem::getMediaFiles() const {
    AutoLock lock(m_lock);
    return mediaFiles;
}

void SingleUploadItem::getByteCounts(uint64_t* uploaded, uint64_t* total) const {
    uint64_t done = 0, size = 0;
    for (const auto& file : getMediaFiles()) {
        done += file->getBytesUploaded();
        size += file->getFileSize();
    }
    if (uploaded)
        *uploaded = done;
    if (total)
        *total = size;
}

double SingleUploadItem::getTranscodeProgress() const {
    double largest = 0;
    for (const auto& file : getMediaFiles())
        largest = std::max(largest, file->getTranscodeProgress());
    return largest;
}

std::shared_ptr<MediaFile> SingleUploadItem::findMediaFile(const std::string& path) const {
    for (const auto& file : getMediaFiles())
        if (file->getUploadPath() == path)
            return file;
    return nullptr;
}

bool SingleUploadItem::isUploadComplete() const {
    for (const auto& file : getMediaFiles())
        if (file->getState() != kMediaFileState_Uploaded)
            return false;
    return true;
}

KX_LOCKED_GET(SingleUploadItem, std::string, getLocation, m_location)
KX_LOCKED_GET(SingleUploadItem, std::string, getSourceZemi, m_sourceZemi)
KX_LOCKED_SET(SingleUploadItem, const std::string&, setSourceZemi, m_sourceZemi)
KX_LOCKED_GET(SingleUploadItem, int, getWidth, m_width)
KX_LOCKED_SET(SingleUploadItem, int, setWidth, m_width)
KX_LOCKED_GET(SingleUploadItem, int, getHeight, m_height)
KX_LOCKED_SET(SingleUploadItem, int, setHeight, m_height)
KX_LOCKED_GET(SingleUploadItem, int, getBitrate, m_bitRate)
KX_LOCKED_SET(SingleUploadItem, int, setBitrate, m_bitRate)
KX_LOCKED_GET(SingleUploadItem, std::string, getMusicTrackName, m_musicTrackName)
KX_LOCKED_GET(SingleUploadItem, std::string, getMusicTrackArtist, m_musicTrackArtist)
KX_LOCKED_GET(SingleUploadItem, std::string, getShareUrl, shareUrl)
KX_LOCKED_SET(SingleUploadItem, const std::string&, setShareUrl, shareUrl)
KX_LOCKED_GET(SingleUploadItem, std::string, getRotation, m_rotation)
KX_LOCKED_SET(SingleUploadItem, const std::string&, setRotation, m_rotation)
KX_LOCKED_GET(SingleUploadItem, bool, hasTelemetry, m_hasTelemetry)
KX_LOCKED_SET(SingleUploadItem, bool, setHasTelemetry, m_hasTelemetry)
KX_LOCKED_GET(SingleUploadItem, std::string, getTelemetryJson, m_telemetryJson)
KX_LOCKED_SET(SingleUploadItem, const std::string&, setTelemetryJson, m_telemetryJson)
KX_LOCKED_GET(SingleUploadItem, int, getMediaSubtype, m_mediaSubtype)
KX_LOCKED_SET(SingleUploadItem, int, setMediaSubtype, m_mediaSubtype)
KX_LOCKED_GET(SingleUploadItem, std::string, getDuration, m_duration)
KX_LOCKED_SET(SingleUploadItem, const std::string&, setDuration, m_duration)
KX_LOCKED_GET(SingleUploadItem, std::string, getCaptureDate, captureDate)
KX_LOCKED_SET(SingleUploadItem, const std::string&, setCaptureDate, captureDate)

int SingleUploadItem::getMediaType() const { return m_mediaType; }

void SingleUploadItem::getFrameRate(int* rate, int* scale) const {
    AutoLock lock(m_lock);
    if (rate)
        *rate = m_frameRate;
    if (scale)
        *scale = m_frameScale;
}

void SingleUploadItem::setFrameRate(int rate, int scale) {
    AutoLock lock(m_lock);
    m_frameRate = rate;
    m_frameScale = scale;
}

void SingleUploadItem::setMusicTrack(const std::string& name, const std::string& artist) {
    AutoLock lock(m_lock);
    m_musicTrackName = name;
    m_musicTrackArtist = artist;
}

std::shared_ptr<MediaUploadCollection> SingleUploadItem::getParentCollection() const {
    AutoLock lock(m_lock);
    return parentCollection.lock();
}

void SingleUploadItem::setParentCollection(const std::shared_ptr<MediaUploadCollection>& collection) {
    AutoLock lock(m_lock);
    parentCollection = collection;
}

SimpleUploadItem::SimpleUploadItem(int destination, std::string title, std::string description,
                                   std::string activities, std::string location, int shareLevel,
                                   const ShareMediaRecord& record)
    : SingleUploadItem(destination, std::move(title), std::move(description), std::move(activities),
                       std::move(location), record.mediaType, shareLevel),
      m_filePaths(record.fileNames) {
    setSourceZemi(record.zemi);
    if (!record.rotation.empty())
        setRotation(record.rotation);
    setTelemetryJson(record.telemetryJSON);
}

bool SimpleUploadItem::isFilenameMissing() const { return m_filePaths.empty() || m_filePaths[0].empty(); }

std::string SimpleUploadItem::getFilePath(size_t index) const {
    return index < m_filePaths.size() ? m_filePaths[index] : std::string();
}

std::vector<std::string> SimpleUploadItem::getFilePaths() const { return m_filePaths; }

size_t SimpleUploadItem::getFileCount() const { return m_filePaths.size(); }

KavexUploadItem::KavexUploadItem(int destination, std::string title, std::string description,
                                 std::string activities, std::string location, std::string equipment,
                                 int shareLevel, const ShareMediaRecord& record)
    : SimpleUploadItem(destination, std::move(title), std::move(description), std::move(activities),
                       std::move(location), shareLevel, record),
      m_equipment(std::move(equipment)), m_parentZemi(record.parentZemi) {}

std::string KavexUploadItem::getEquipment() const { return m_equipment; }
std::string KavexUploadItem::getParentZemi() const { return m_parentZemi; }
KX_LOCKED_GET(KavexUploadItem, std::string, getSourceMediumId, sourceMediumId)
KX_LOCKED_SET(KavexUploadItem, const std::string&, setSourceMediumId, sourceMediumId)
KX_LOCKED_GET(KavexUploadItem, std::string, getMediumToken, mediumToken)
KX_LOCKED_SET(KavexUploadItem, const std::string&, setMediumToken, mediumToken)

}  // namespace kxshare
