// The share worker: request processing, media checks and metadata, and the
// hand-over of prepared files to the transcoder and the destinations.
#include "app-desktop/shareservice/share_service_impl.h"

#include <cstdio>
#include <thread>

#include "app-desktop/mediaservice/zemi/zemi.h"
#include "app-desktop/shareservice/media/kx_media.h"
#include "app-desktop/shareservice/media/lumitag_flag.h"
#include "app-desktop/shareservice/media_file.h"
#include "app-desktop/shareservice/share_plugin_interface.h"
#include "app-desktop/shareservice/share_service_callbacks.h"
#include "app-desktop/shareservice/share_transcoder_control.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "app-desktop/shareservice/upload_item.h"
#include "engine/gil/gil_timer.h"
#include "file_checks.h"
#include "sdk-core/gcore/logger.h"

namespace kxshare {

namespace {

// Equals 30 * 1024 * 1024. applyPreTranscodedFiles tests with a strict greater-than, so a file at
// exactly this rate is still taken as it is.
constexpr int kMaxPreTranscodedBitRate = 31457280;

// An empty result stands for an empty path as well as a failed calculation. Callers don't tell the
// two apart: checkSingle turns an empty source ZEMI into kUploadError_ZEMI.
std::string zemiOfPath(const std::string& path) {
    if (path.empty())
        return {};
    ZEMICalculator calculator;
    std::string zemi;
    if (calculator.Calculate(path, &zemi) != kZemiOk)
        return {};
    return zemi;
}

// Opened for reading and sought to its end; false when either fails.
bool readFileSize(const std::string& path, uint64_t* size) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    // Stays -1 when the seek fails, so a failed seek and a failed ftello meet in one test, placed
    // after fclose so that the handle is closed on each of these paths.
    off_t end = -1;
    if (fseeko(f, 0, SEEK_END) == 0)
        end = ftello(f);
    std::fclose(f);
    if (end < 0)
        return false;
    *size = static_cast<uint64_t>(end);
    return true;
}

// 0 when the size cannot be read.
uint64_t sizeOfFile(const std::string& path) {
    uint64_t size = 0;
    return readFileSize(path, &size) ? size : 0;
}

// A ZEMI that came with the record is trusted and saves reading the file. Only without one is it
// calculated, from the first file name; a record with no file names ends up with an empty ZEMI,
// which checkSingle rejects later.
void fillSingleFromRecord(SingleUploadItem& item, const ShareMediaRecord& record, const std::string& userId) {
    item.setSourceZemi(!record.zemi.empty() ? record.zemi
                                            : zemiOfPath(record.fileNames.empty() ? "" : record.fileNames[0]));
    item.setUserId(userId);
    item.setMediaSubtype(record.mediaSubtype);
    item.setHasTelemetry(record.hasTelemetry);
}

// Equipment reaches only the Kavex item; for the other destinations it is dropped here.
std::shared_ptr<SingleUploadItem> makeSingleItem(int destination, const std::string& title,
                                                 const std::string& description, const std::string& activities,
                                                 const std::string& location, const std::string& equipment,
                                                 int shareLevel, const ShareMediaRecord& record) {
    if (destination == kShareKavex)
        return std::make_shared<KavexUploadItem>(destination, title, description, activities, location, equipment,
                                                 shareLevel, record);
    return std::make_shared<SimpleUploadItem>(destination, title, description, activities, location, shareLevel,
                                              record);
}

// Stops at the first path that is not a regular file. An item with a file count of 0 passes, as
// there is nothing to test.
int checkFilesExist(const SingleUploadItem& item) {
    const size_t count = item.getFileCount();
    for (size_t i = 0; i < count; ++i)
        if (!isRegularFile(item.getFilePath(i)))
            return kUploadError_FileNotFound;
    return kUploadError_None;
}

int setMediaMetadata(SingleUploadItem& item) {
    KX_TRACE_SCOPE("setMediaMetadata");
    // Dimensions that are already known are kept and the file is not opened. Both must be
    // non-zero: a width without a height is read again, and so is an item whose earlier read
    // failed.
    if (item.getWidth() != 0 && item.getHeight() != 0)
        return kUploadError_None;
    // The frame rate defaults to 30000/1001, about 29.97 frames per second. getMediaMetadata may
    // leave some of these values untouched, so each needs a usable start value.
    int width = 0, height = 0, bitRate = 0, rate = 30000, scale = 1001;
    const int type = item.getMediaType();
    const int code = getMediaMetadata(type, item.getFilePath(0), &width, &height, &bitRate, &rate, &scale);
    if (code != kUploadError_None)
        return code;
    // Only video carries a bit rate and a frame rate. For a session file or a type out of range
    // the reader succeeds without filling anything in, so nothing is stored; otherwise the zeros
    // from above would overwrite the item's values.
    if (isVideoMediaType(type)) {
        item.setWidth(width);
        item.setHeight(height);
        item.setBitrate(bitRate);
        item.setFrameRate(rate, scale);
    } else if (type != kMediaType_SessionFile && type >= 0 && type <= kMediaType_PhotoInVideoPhoto) {
        item.setWidth(width);
        item.setHeight(height);
    }
    return kUploadError_None;
}

// A file count, a missing file (5) and a missing ZEMI (14); metadata is read
// as well as it can be and never fails the item.
int checkSingle(SingleUploadItem& item) {
    const int code = checkFilesExist(item);
    if (code != kUploadError_None)
        return code;
    if (item.getSourceZemi().empty())
        return kUploadError_ZEMI;
    // A failed read gets one more try, and the second result is dropped on purpose: the item goes
    // on with the dimensions it had.
    if (setMediaMetadata(item) != kUploadError_None)
        setMediaMetadata(item);
    return kUploadError_None;
}

// Swaps transcodes for files the caller has already prepared. The names are taken together or not
// at all: one missing file, a count that differs from the source files, or a non-video item leaves
// the whole list to the transcoder. After that each derivative is judged on its own.
void applyPreTranscodedFiles(const std::shared_ptr<UploadItem>& item, const MediaFileList& files,
                             const std::vector<std::string>& names) {
    if (names.empty() || item->isCollection())
        return;
    for (const auto& name : names)
        if (!isRegularFile(name))
            return;
    auto single = std::dynamic_pointer_cast<SingleUploadItem>(item);
    // The names are matched to source files by position, so names[1] must belong to source file 1.
    // That only holds when both counts agree.
    if (!single || single->getFileCount() != names.size())
        return;
    if (!isVideoMediaType(single->getMediaType()))
        return;
    for (const auto& file : files) {
        if (file->getDerivativeType() != kDerivativeType_Video)
            continue;
        const int index = file->getSourceFileIndex();
        // The sign is tested before the cast, because a negative index would turn into a huge
        // size_t.
        if (index < 0 || static_cast<size_t>(index) >= names.size())
            continue;
        int width = 0, height = 0, bitRate = 0, rate = 30000, scale = 1001;
        // The prepared file itself is measured, not the source. When it can't be read or exceeds
        // the bit rate limit, the derivative stays as it was and is transcoded in the normal way.
        if (getMediaMetadata(single->getMediaType(), names[index], &width, &height, &bitRate, &rate, &scale) !=
                kUploadError_None ||
            bitRate > kMaxPreTranscodedBitRate)
            continue;
        // This flag steers three later steps: processUploadItem skips the transcoder and keeps the
        // path set below, estimateUploadSize measures the real file, and deleteTranscode leaves
        // the caller's file on disk.
        file->setPreTranscoded(true);
        file->setTranscodeOutput(true);
        file->setWidth(width);
        file->setHeight(height);
        file->setBitrate(bitRate);
        file->setFrameRate(rate, scale);
        file->setUploadPath(names[index]);
    }
}

// Runs just before a file goes to its destination, and needs the upload path to be set by then,
// since a missing ZEMI is calculated from the file at that path.
void ensureZemi(const std::shared_ptr<MediaFile>& file) {
    if (file->getZemi().empty())
        file->setZemi(zemiOfPath(file->getUploadPath()));
    // Source file 0 speaks for its group: its ZEMI is copied to the parent's other files of the
    // same medium format, replacing what they had. Files with another index change only
    // themselves.
    if (file->getSourceFileIndex() != 0)
        return;
    std::shared_ptr<SingleUploadItem> parent = file->getParentItem();
    if (!parent)
        return;
    const std::string zemi = file->getZemi();
    const std::string format = file->getMediumFormat();
    for (const auto& other : parent->getMediaFiles())
        if (other != file && other->getMediumFormat() == format)
            other->setZemi(zemi);
}

}  // namespace

// Guards the work on upload items. processEvent holds it while calling processUploadItem, which
// takes it again on the same thread, so that path relies on a mutex that its owner may lock twice.
gcore::Mutex& shareItemLock() {
    static gcore::Mutex* lock = new gcore::Mutex();  // lives to the end of the process
    return *lock;
}

// Writes the outputs only as far as it learns something: on an error, or for a type without
// readable dimensions, the caller's values stay. Callers therefore have to initialize them.
int getMediaMetadata(int mediaType, const std::string& path, int* width, int* height, int* bitRate, int* rate,
                     int* scale) {
    if (isVideoMediaType(mediaType)) {
        std::unique_ptr<KXMediaVideoSource> source = createMediaVideoSource({path});
        if (!source) {
            KX_LOG_ERROR("%s: Error opening KXMediaVideoSource on %s\n", "getMediaMetadata", path.c_str());
            return kUploadError_ProcessUploadError;
        }
        uint32_t w = 0, h = 0, frameDuration = 0, timeScale = 0;
        source->GetDimensions(&w, &h);
        *width = static_cast<int>(w);
        *height = static_cast<int>(h);
        source->GetFrameDuration(&frameDuration, &timeScale);
        // The rate is the time scale over the frame duration, so 30000 and 1001 give 29.97 frames
        // per second. A zero frame duration would become a zero denominator; 0/1 is stored
        // instead.
        if (frameDuration == 0) {
            KX_LOG_WARNING("%s: Reported video rate == 0, scale/rate (%d/%d) invalid, defaulting FPS to 0\n",
                           "getMediaMetadata", static_cast<int>(timeScale), 0);
            *rate = 0;
            *scale = 1;
        } else {
            *rate = static_cast<int>(timeScale);
            *scale = static_cast<int>(frameDuration);
        }
        const double duration = source->GetTotalDuration();
        source.reset();
        uint64_t size = 0;
        // An unreadable size is no reason to fail: the dimensions are still good, and the bit rate
        // works out to 0.
        if (!readFileSize(path, &size)) {
            KX_LOG_WARNING("%s: Error getting filesize, using 0 \n", "getMediaMetadata");
            size = 0;
        }
        // Average over the whole file: 12,500,000 bytes lasting 10 seconds give 12500 * 8 / 10 *
        // 1000 = 10,000,000 bits per second. The integer division drops up to 999 bytes. With a
        // duration of 0 the caller's bit rate is left alone.
        if (duration != 0)
            *bitRate = static_cast<int>(static_cast<double>((size / 1000) * 8) / duration * 1000);
        KX_LOG_INFO("%s: Metadat for video (%d/%d) fps(%d/%d) bitrate %d\n", "getMediaMetadata", *width, *height,
                    *rate, *scale, *bitRate);
        return kUploadError_None;
    }
    // These types have no dimensions to read here. They count as a success, so that the caller
    // doesn't treat them as unreadable files.
    if (mediaType == kMediaType_SessionFile || mediaType < 0 || mediaType > kMediaType_PhotoInVideoPhoto)
        return kUploadError_None;
    // This reader is made by opening the file: a file that does not open is
    // the reader that could not be built.
    KXMediaFileReaderJPEG reader;
    if (reader.Open(path) != 0) {
        KX_LOG_ERROR("%s: Error opening KXMediaFileReaderJPEG on %s, using default vals\n", "getMediaMetadata",
                     path.c_str());
        return kUploadError_ProcessUploadError;
    }
    int32_t w = 0, h = 0;
    reader.GetDimensions(&w, &h);
    *width = w;
    *height = h;
    reader.Close();
    return kUploadError_None;
}

// Takes the real size wherever the file to upload already exists, which is so for a "source"
// medium and for a pre-transcoded file. Otherwise the output has yet to be made, and its size is
// estimated from dimensions or bit rate. 0 means that no estimate was possible.
uint64_t estimateUploadSize(const std::shared_ptr<MediaFile>& file) {
    std::shared_ptr<SingleUploadItem> parent = file->getParentItem();
    std::string path;
    if (file->getMediumFormat() == "source" && parent)
        path = parent->getFilePath(static_cast<size_t>(file->getSourceFileIndex()));
    else if (file->isPreTranscoded())
        path = file->getUploadPath();
    if (!path.empty())
        return sizeOfFile(path);
    // Three tenths of a byte per pixel: 1920 x 1080 gives 2,073,600 * 3 / 10 = 622,080 bytes. The
    // casts come before the multiplication, so large images are multiplied in 64 bits.
    if (file->getDerivativeType() == kDerivativeType_Image)
        return static_cast<uint64_t>(file->getWidth()) * static_cast<uint64_t>(file->getHeight()) * 3 / 10;
    if (file->getDerivativeType() != kDerivativeType_Video || !parent)
        return 0;
    // A negative bit rate counts as 0; cast directly to unsigned it would give an enormous size.
    const uint64_t b = static_cast<uint64_t>(file->getBitrate() > 0 ? file->getBitrate() : 0);
    uint64_t s = 0;
    // A multi-shot source has no duration to read, so the number of files takes its place: 300
    // files at 24,000,000 bits per second give 24,000,000 * 300 / 240 = 30,000,000 bytes, before
    // the tenth added at the end.
    if (isMultiShotMediaType(parent->getMediaType())) {
        s = b * parent->getFileCount() / 240;
    } else {
        std::unique_ptr<KXMediaVideoSource> source = createMediaVideoSource({parent->getFilePath(0)});
        if (!source)
            return 0;
        // Fractions of a second are cut off: a 10.9 second clip counts as 10, which at 8,000,000
        // bits per second gives 10,000,000 bytes. A clip shorter than one second is estimated at
        // 0.
        const uint64_t seconds = static_cast<uint64_t>(source->GetTotalDuration());
        s = b * seconds / 8;
    }
    // Adds a tenth on top of the calculated size, so 10,000,000 becomes 11,000,000.
    return s + s / 10;
}

ShareServiceImpl::ShareServiceImpl() : ShareServiceImpl(Options()) {}

// Builds a stopwatch and a running worker for each known destination, then the transcoder. Numbers
// outside this range get no map entry, which is why the lookups below can answer null.
ShareServiceImpl::ShareServiceImpl(Options options) : m_options(std::move(options)) {
    if (!m_options.destinations)
        m_options.destinations = createSharePluginImpl;
    for (int d = kShareKavex; d <= kShareFacebook; ++d) {
        auto timer = std::make_unique<gil_timer>();
        gil_timer_init(timer.get());
        gil_timer_sample(timer.get(), GIL_TIMER_CALIBRATE);
        m_stopwatches[d] = std::move(timer);
        auto destination = std::make_unique<KXSharePluginInterface>(d, m_options.destinations);
        destination->startWorker();
        m_destinations[d] = std::move(destination);
    }
    // A missing factory, or one that returns null, is replaced by the unavailable control, so the
    // rest of the class calls m_transcoder without a null check.
    m_transcoder = m_options.transcoder ? m_options.transcoder() : nullptr;
    if (!m_transcoder)
        m_transcoder = createUnavailableTranscoderControl();
}

ShareServiceImpl::~ShareServiceImpl() {
    KX_TRACE_SCOPE("ShareServiceImpl::~ShareServiceImpl");
    // The event thread has to end first: a request still in progress uses the stopwatches, the
    // destinations, the transcoder and the queue released below.
    EventThreadBase::stop();
    m_stopwatches.clear();
    // Each interface is destroyed but its key stays in the map with a null pointer, so
    // destinationInterface answers null for a destination that is already gone.
    for (auto& d : m_destinations)
        d.second.reset();
    m_transcoder->terminate();
    m_uploadQueue.clear();
}

// The retry loops wait through here, so a sleeper given in the options replaces their real waiting
// time.
void ShareServiceImpl::sleepMs(int ms) {
    if (m_options.sleeper)
        m_options.sleeper(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

gil_timer* ShareServiceImpl::stopwatch(int destination) {
    auto it = m_stopwatches.find(destination);
    return it == m_stopwatches.end() ? nullptr : it->second.get();
}

// The pointer remains the property of m_destinations and must not be deleted. Null means an
// unknown destination number, which callers taking the number from a request have to check.
KXSharePluginInterface* ShareServiceImpl::destinationInterface(int destination) const {
    auto it = m_destinations.find(destination);
    return it == m_destinations.end() ? nullptr : it->second.get();
}

// Returns a copy made under the lock, so the caller can keep it while the table changes. A
// destination without a user gives an empty string.
std::string ShareServiceImpl::getUserId(int destination) const {
    gcore::AutoLock lock(m_configLock);
    auto it = m_userIds.find(destination);
    return it == m_userIds.end() ? std::string() : it->second;
}

// Takes one request from start to hand-over: build the item, drop an older one it replaces, queue
// it, create its collection if it has one, then process it. The item lock is held throughout,
// including the retries and their pauses.
void ShareServiceImpl::processEvent(ShareServiceItem* request) {
    KX_TRACE_SCOPE("ShareServiceImpl::processEvent");
    gcore::AutoLock lock(shareItemLock());
    // The request belongs to this method from here on, so the early return below frees it too.
    std::unique_ptr<ShareServiceItem> owned(request);
    std::shared_ptr<UploadItem> item = createUploadItemFromRequest(*request);
    if (!item) {
        KX_LOG_ERROR("NULL UploadItem created from ShareServiceItem\n");
        return;
    }
    // Copied out of the request, because the request is freed before the names are used.
    std::vector<std::string> preTranscoded;
    if (!request->isCollection())
        preTranscoded = static_cast<const SingleItemShareRequest*>(request)->getMediaRecord().preTranscodedFileNames;

    if (!request->isCollection() && request->getDestination() == kShareKavex) {
        auto single = std::static_pointer_cast<SingleUploadItem>(item);
        const std::string zemi = single->getSourceZemi();
        // Looked up before the new item is pushed, so the search can't return the new item itself.
        std::shared_ptr<SingleUploadItem> older = m_uploadQueue.findCloudItem(zemi, single->getUserId());
        // The older item gives way only to a strictly higher priority, and only while its work has
        // not begun: a source already queued at the destination or in transcode now is left to
        // finish. With priorities 1 and 1 both items stay.
        if (older && older->getPriority() < single->getPriority() &&
            !m_destinations[kShareKavex]->isSourceQueued(zemi) && m_transcoder->currentTranscodeZemi() != zemi)
            cancelUpload(older->getJobId());
    }
    // The item now holds what it needs. The request pointer is dangling after this line and must
    // not be used below.
    owned.reset();
    m_uploadQueue.push(item);

    // Tested after the push and the callbacks' set-up, so the error is reported through the item
    // before it leaves the queue again.
    if (item->isFilenameMissing()) {
        KX_LOG_WARNING("Rejecting Share request, one or more filenames are missing\n");
        item->setState(kUploadStatus_Error, kUploadError_MissingFilename);
        deleteAndRemoveItem(item);
        return;
    }
    if (item->isCollection()) {
        // The collection has to exist at the destination before processing, because each member is
        // uploaded into it.
        const int code = createCollection(item);
        if (code != kUploadError_None) {
            item->setState(kUploadStatus_Error, code);
            return;
        }
    }
    processUploadItem(item, preTranscoded);
}

// Turns a request into the matching item type. Null means that the request's class does not fit
// its isCollection answer; nothing is queued or reported here.
std::shared_ptr<UploadItem> ShareServiceImpl::createUploadItemFromRequest(const ShareServiceItem& request) {
    KX_TRACE_SCOPE("ShareServiceImpl::createUploadItemFromRequest");
    const int destination = request.getDestination();
    if (!request.isCollection()) {
        const auto* single = dynamic_cast<const SingleItemShareRequest*>(&request);
        if (!single)
            return nullptr;
        std::shared_ptr<SingleUploadItem> item =
            makeSingleItem(destination, single->getTitle(), single->getDescription(), single->getActivities(),
                           single->getLocation(), single->getEquipment(), single->getShareLevel(),
                           single->getMediaRecord());
        // Set before the item reaches anyone, so later state changes, errors included, have
        // callbacks to go to.
        item->setCallbacks(single->getCallbacks());
        fillSingleFromRecord(*item, single->getMediaRecord(), getUserId(destination));
        item->setJobId(single->getJobId());
        item->setPriority(single->getPriority());
        item->setCollectionId(single->getCollectionId());
        return item;
    }
    const auto* collectionRequest = dynamic_cast<const CollectionShareRequest*>(&request);
    if (!collectionRequest)
        return nullptr;
    auto collection = std::make_shared<MediaUploadCollection>(destination, collectionRequest->getTitle(),
                                                              collectionRequest->getShareLevel(),
                                                              collectionRequest->getDescription(),
                                                              collectionRequest->getActivities());
    collection->setCallbacks(collectionRequest->getCallbacks());
    collection->setJobId(collectionRequest->getJobId());
    const std::string userId = getUserId(destination);
    collection->setUserId(userId);
    // Members take the title and share level of the collection, while description, activities,
    // location and equipment stay blank. Job id and callbacks are set on the collection alone.
    for (const ShareMediaRecord& record : collectionRequest->getMediaRecords()) {
        std::shared_ptr<SingleUploadItem> member = makeSingleItem(
            destination, collectionRequest->getTitle(), "", "", "", "", collectionRequest->getShareLevel(), record);
        fillSingleFromRecord(*member, record, userId);
        collection->addItem(member);
    }
    return collection;
}

// Run before any destination is involved, so a bad local file costs no request to it. A collection
// stops at its first failing member and returns that code: one missing file rejects the whole
// collection.
int ShareServiceImpl::checkAndExtractMetaData(const std::shared_ptr<UploadItem>& item) {
    KX_TRACE_SCOPE("ShareServiceImpl::checkAndExtractMetaData");
    if (item->isCollection()) {
        auto collection = std::dynamic_pointer_cast<MediaUploadCollection>(item);
        if (!collection) {
            KX_LOG_ERROR("%s: upItem wrong object type(should be MediaUploadCollection) \n",
                         "ShareServiceImpl::checkAndExtractMetaData");
            return kUploadError_InvalidParam;
        }
        for (size_t i = 0; i < collection->getItemCount(); ++i) {
            std::shared_ptr<SingleUploadItem> member = collection->getItem(i);
            if (!member)
                continue;
            const int code = checkSingle(*member);
            if (code != kUploadError_None)
                return code;
        }
        return kUploadError_None;
    }
    auto single = std::dynamic_pointer_cast<SingleUploadItem>(item);
    if (!single) {
        KX_LOG_ERROR("%s: upItem wrong object type(should be SingleUploadItem) \n",
                     "ShareServiceImpl::checkAndExtractMetaData");
        return kUploadError_InvalidParam;
    }
    return checkSingle(*single);
}

// Checks the item, asks the destination which derivatives it wants, and sends each of them to the
// transcoder or straight to upload. Any failure before the files are handed out ends the whole
// item in an error state.
void ShareServiceImpl::processUploadItem(const std::shared_ptr<UploadItem>& item,
                                         const std::vector<std::string>& preTranscoded) {
    KX_TRACE_SCOPE("ShareServiceImpl::processUploadItem");
    gcore::AutoLock lock(shareItemLock());
    int code = checkAndExtractMetaData(item);
    if (code != kUploadError_None) {
        item->setState(kUploadStatus_Error, code);
        return;
    }
    // A request may name a destination number outside 0-2, which has no
    // interface: it ends in an error instead of a call through a null one.
    KXSharePluginInterface* destination = destinationInterface(item->getDestination());
    if (!destination) {
        item->setState(kUploadStatus_Error, kUploadError_InvalidParam);
        return;
    }
    MediaFileList files;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        code = destination->getAndFillDerivativeList(item, &files, nullptr);
        if (code == kUploadError_None)
            break;
        const bool rulesCode = code == kUploadError_MissingVelmoRules || code == kUploadError_VelmoRulesError;
        // Only the two rules errors are worth another try; other codes end the loop at once. A
        // pause or stop request also ends it, so that shutting down doesn't wait for the remaining
        // attempts.
        if (attempt == kAttempts || !rulesCode || pauseRequested() || stopRequested())
            break;
        sleepMs(kRetryPauseMs);
    }
    if (code != kUploadError_None) {
        item->setState(kUploadStatus_Error, code);
        return;
    }
    // Comes before the first state change of a file below; a change made earlier would not reach
    // this service.
    for (const auto& file : files)
        ShareServiceCallbacks::installItemCallbacks(file, this);
    // Must precede the size estimates and the hand-over, as both ask whether a file is
    // pre-transcoded.
    applyPreTranscodedFiles(item, files, preTranscoded);
    for (const auto& file : files)
        if (file->getParentItem())
            file->setFileSize(estimateUploadSize(file));
    // Reported before any file is handed out. Later, a fast worker could already have moved the
    // item on, and this would set it back to queued.
    item->setState(kUploadStatus_Queued, kUploadError_None);

    for (const auto& file : files) {
        // The callbacks installed above may have run by now, so a file can be cancelled before its
        // turn comes.
        if (file->getState() == kMediaFileState_Cancelled)
            continue;
        // Nothing is to be sent, yet the file is reported as uploaded, so that it doesn't hold its
        // item open.
        if (file->isSkipUpload()) {
            file->setState(kMediaFileState_Uploaded, kUploadError_None);
            continue;
        }
        // The file is not queued for upload here: its upload path is known only after the
        // transcode.
        if (file->needsTranscode() && !file->isPreTranscoded()) {
            m_transcoder->enqueueTranscode(file);
            continue;
        }
        std::shared_ptr<SingleUploadItem> parent = file->getParentItem();
        if (!parent)
            continue;
        // A file that needs no transcode is uploaded from its source. A pre-transcoded one keeps
        // the path that applyPreTranscodedFiles gave it.
        if (!file->isPreTranscoded())
            file->setUploadPath(parent->getFilePath(static_cast<size_t>(file->getSourceFileIndex())));
        // Members of a collection go into the share collection stored by createCollection and
        // carry no text of their own; a single item brings its title, description and other
        // details along.
        if (std::shared_ptr<MediaUploadCollection> collection = parent->getParentCollection())
            enqueueUpload(parent->getDestination(), collection->getShareCollection(), file);
        else
            enqueueUpload(parent->getDestination(), file, parent->getTitle(), parent->getDescription(),
                          parent->getLocation(), parent->getActivities(), "", parent->getShareLevel());
    }
}

void ShareServiceImpl::enqueueUpload(int destination, const std::shared_ptr<ShareCollection>& collection,
                                     const std::shared_ptr<MediaFile>& file) {
    KX_TRACE_SCOPE("ShareServiceImpl::enqueueUpload");
    KXSharePluginInterface* target = destinationInterface(destination);
    if (!target || !file)
        return;  // no interface for an unknown destination number: nothing to call
    // Done before the hand-over, so the destination receives a file whose ZEMI has been filled in
    // where it could be calculated.
    ensureZemi(file);
    target->enqueueUploadToCollection(collection, file);
}

void ShareServiceImpl::enqueueUpload(int destination, const std::shared_ptr<MediaFile>& file,
                                     const std::string& title, const std::string& description,
                                     const std::string& location, const std::string& activities,
                                     const std::string& equipment, int shareLevel) {
    KX_TRACE_SCOPE("ShareServiceImpl::enqueueUpload");
    KXSharePluginInterface* target = destinationInterface(destination);
    if (!target || !file)
        return;  // no interface for an unknown destination number: nothing to call
    ensureZemi(file);
    target->enqueueUpload(file, title, description, location, activities, equipment, shareLevel, "", "");
}

// Creates the empty collection at the destination and stores it in the item, where
// processUploadItem finds it for each member. There is one attempt only: an error goes back to
// processEvent.
int ShareServiceImpl::createCollection(const std::shared_ptr<UploadItem>& item) {
    KX_TRACE_SCOPE("ShareServiceImpl::createCollection");
    if (!item || !item->isCollection())
        return kUploadError_InvalidParam;
    KXSharePluginInterface* destination = destinationInterface(item->getDestination());
    if (!destination)
        return kUploadError_InvalidParam;
    std::shared_ptr<ShareCollection> created;
    const int code = destination->createCollection(item->getTitle(), item->getDescription(), item->getActivities(),
                                                   item->getShareLevel(), &created);
    if (code != kUploadError_None)
        return code;
    auto collection = std::dynamic_pointer_cast<MediaUploadCollection>(item);
    if (!collection) {
        KX_LOG_ERROR("Dynmic Cast to MediaUploadCollection* failed!\n");
        return kUploadError_InvalidParam;
    }
    collection->setShareCollection(created);
    return kUploadError_None;
}

// Creates a collection together with its media in the calling thread. The item built here is never
// pushed to the upload queue, so no file is transcoded or uploaded by this call.
int ShareServiceImpl::createCollection(int destination, const std::vector<ShareMediaRecord>& records,
                                       const std::string& title, std::string* url) {
    // Cleared first, so each error return leaves an empty link instead of an old one.
    if (url)
        url->clear();
    if (destination != kShareKavex) {
        KX_LOG_ERROR("Trying to create a collection using the wrong API for destination [%d]\n", destination);
        return kUploadError_InvalidParam;
    }
    // A temporary request lets this path share the item building and the checks with processEvent.
    // Its callbacks are empty, so the return code is the caller's only report.
    CollectionShareRequest request(kShareKavex, records, title, 1, "TEMP-JOB", UploadCallbacks(), "", "");
    std::shared_ptr<UploadItem> item = createUploadItemFromRequest(request);
    if (!item) {
        KX_LOG_ERROR("%s: Error creating an uploadItem object\n", "ShareServiceImpl::createCollection");
        return kUploadError_InvalidParam;
    }
    const int checked = checkAndExtractMetaData(item);
    if (checked != kUploadError_None)
        return checked;
    if (!item->isCollection()) {
        KX_LOG_ERROR("%s: Error creating a collection object\n", "ShareServiceImpl::createCollection");
        return kUploadError_InvalidParam;
    }
    auto collection = std::dynamic_pointer_cast<MediaUploadCollection>(item);
    if (!collection) {
        KX_LOG_ERROR("%s: upItem wrong object type(should be MediaUploadCollection) \n",
                     "ShareServiceImpl::createCollection");
        return kUploadError_InvalidParam;
    }
    // The constructor makes an interface for kShareKavex, so this lookup goes without a null
    // check.
    KXSharePluginInterface* cloud = destinationInterface(kShareKavex);
    std::shared_ptr<ShareCollection> created;
    int code = kUploadError_Unknown;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        // A failed attempt may have left something behind; each attempt starts with an empty
        // result.
        created.reset();
        code = cloud->createCollectionWithMedia(title, collection, &created);
        if (code == kUploadError_None || attempt == kAttempts)
            break;
        // Every error is tried again, but only codes in this range wait first; the others are
        // repeated at once. The test depends on the numeric order of the error codes, so a code
        // added between the two joins the waiting group.
        if (code >= kUploadError_Unknown && code <= kUploadError_AccessTokenUnset)
            sleepMs(kRetryPauseMs);
    }
    collection->setShareCollection(created);
    if (code == kUploadError_None && created && url)
        *url = created->getUrl();
    return code;
}

// Works on the collection id held by the item, and only for kShareKavex. The destination's result
// is returned after a single attempt.
int ShareServiceImpl::destroyCollection(const std::shared_ptr<UploadItem>& item) {
    if (!item) {
        KX_LOG_ERROR("%s: Error creating an uploadItem object\n", "ShareServiceImpl::destroyCollection");
        return kUploadError_InvalidParam;
    }
    if (item->getDestination() != kShareKavex) {
        KX_LOG_ERROR("Trying to destroy a collection using the wrong API for destination [%d]\n",
                     item->getDestination());
        return kUploadError_InvalidParam;
    }
    return destinationInterface(kShareKavex)->destroyCollection(item->getCollectionId());
}

// Any error is tried again after a pause, whatever its code. The caller is blocked for up to
// kAttempts calls and the pauses between them, and gets the code of the last one.
int ShareServiceImpl::setUploadComplete(const std::shared_ptr<UploadItem>& item) {
    KX_TRACE_SCOPE("ShareServiceImpl::setUploadComplete");
    // An unknown destination number has no interface to call.
    KXSharePluginInterface* destination = item ? destinationInterface(item->getDestination()) : nullptr;
    if (!destination)
        return kUploadError_InvalidParam;
    int code = kUploadError_Unknown;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        code = destination->setUploadComplete(item);
        if (code == kUploadError_None || attempt == kAttempts)
            break;
        sleepMs(kRetryPauseMs);
    }
    return code;
}

// Gives up the queue's share of the item and nothing more: no state is set, and no upload or
// transcode is cancelled.
void ShareServiceImpl::deleteAndRemoveItem(const std::shared_ptr<UploadItem>& item) {
    KX_TRACE_SCOPE("ShareServiceImpl::deleteAndRemoveItem");
    if (!item)
        return;
    KX_LOG_INFO("DeleteAndRemoveItem [%s]\n", item->getJobId().c_str());
    // The caller's share keeps the item (and a file whose callback is running)
    // alive until it returns.
    m_uploadQueue.take(item.get());
}

void ShareServiceImpl::deleteTranscode(const std::shared_ptr<MediaFile>& file) {
    KX_TRACE_SCOPE("ShareServiceImpl::deleteTranscode");
    // Only a file the transcoder made may be deleted. The last test matters:
    // applyPreTranscodedFiles also marks the caller's own files as transcode output, and without
    // it they would be removed from disk.
    if (file && file->needsTranscode() && file->isTranscodeOutput() && !file->isPreTranscoded())
        m_transcoder->deleteTranscode(file);
}

std::shared_ptr<UploadItem> ShareServiceImpl::findUploadItem(const std::string& jobId) const {
    return m_uploadQueue.findByJobId(jobId);
}

}  // namespace kxshare
