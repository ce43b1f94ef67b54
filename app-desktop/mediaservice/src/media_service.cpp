#include "app-desktop/mediaservice/media_service.h"
#include "record_text.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <chrono>
#include <ctime>
#include <functional>
#include <filesystem>
#include <map>
#include <random>

#include "app-desktop/mediaservice/video_thumbnailer.h"
#include "app-desktop/mediaservice/zemi/camera_names.h"
#include "app-desktop/mediaservice/zemi/media_metadata.h"
#include "app-desktop/mediaservice/zemi/zemi.h"
#include "sdk-core/msgbus/worker_manager.h"
#include "thumbnail_responder.h"
#include "quicktime/jpeg_reader.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/msgbus/json.h"
#include "sdk-core/msgbus/msgbus_client.h"
#include "sdk-core/hevcprobe/hevc_probe.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/file_times.h"

using namespace KXMessageBus;
using namespace KXMessageBus::MediaService;
namespace fs = std::filesystem;

namespace {

constexpr auto kWorkerWake = std::chrono::seconds(120);
// The add queue empty this long ends a batch.
constexpr auto kBatchEnded = std::chrono::seconds(1);
constexpr const char* kExporterPresenceTopic = "kavex/exporter/status/presence";

std::string guidOf(const JsonItem& payload) {
    const JsonItem* guid = payload.isObject() ? payload.find("msgGUID") : nullptr;
    return guid && guid->isString() ? guid->text() : std::string();
}

using mediaservice_detail::recordFrom;
using mediaservice_detail::recordText;

std::string localTimeText() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

}  // namespace

// ---- the queue

void AddMediaQueue::push(Request request) {
    if (!request) return;
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry e{std::move(request), 0, m_nextStamp++};
    e.priority = e.request->getRequestPriority();
    auto at = std::upper_bound(m_entries.begin(), m_entries.end(), e, [](const Entry& a, const Entry& b) {
        return a.priority != b.priority ? a.priority < b.priority : a.stamp < b.stamp;
    });
    m_entries.insert(at, std::move(e));
}

AddMediaQueue::Request AddMediaQueue::pop() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_entries.empty()) return nullptr;
    Request head = std::move(m_entries.front().request);
    m_entries.erase(m_entries.begin());
    return head;
}

bool AddMediaQueue::empty() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.empty();
}

size_t AddMediaQueue::size() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size();
}

// ---- life

std::string KXMediaService::defaultDatabasePath() {
    KavexFileManager_Win files;
    KavexFileURI appData = files.appDataDirectory();
    std::string folder = (appData ? appData->getAbsolutePath() : std::string(".")) + "/Databases";
    std::string partial;
    for (size_t i = 0; i <= folder.size(); ++i) {
        if (i == folder.size() || (folder[i] == '/' && i > 0)) {
            partial = folder.substr(0, i);
            ::mkdir(partial.c_str(), 0700);
        }
    }
    return folder + "/media.db";
}

KXMediaService::KXMediaService(KXMediaServiceCallback* callback, KXMediaServiceBusHelper* bus,
                               MediaServiceOptions options)
    : m_callback(callback ? callback : &m_discard), m_bus(bus ? bus : &m_discard), m_trash(options.libraryRoots),
      m_hevcProbe(options.hevcDecoderProbe),
      m_cacheFolder(options.cacheFolder), m_trashMover(options.trashMover),
      m_deleteRetries(std::max(0, options.deleteRetries)), m_deleteRetryInterval(options.deleteRetryInterval),
      m_exportTimeout(options.exportTimeout), m_fallbackTimeout(options.fallbackTimeout),
      m_transcodeTimeout(options.transcodeTimeout), m_responder(new ThumbnailResponder(*this)) {
    {
        gcore_workpool* pool = nullptr;
        if (gcore_workpool_create(1, &pool) == 0 && gcore_workpool_set_function(pool, &runAddMediaWorker) == 0)
            m_workerPool.reset(pool);
        else  // Nothing else shows it: a service without its worker answers no add at all.
            KX_LOG_ERROR("KXMediaService: the add-media worker pool was not made\n");
    }
    {
        // Job ids must not repeat across runs: a late status of an earlier
        // run's job must not end a wait of this one.
        std::random_device rd;
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "media_%08x%08x", rd(), rd());
        m_jobPrefix = prefix;
    }
    if (m_bus && m_bus->getBus()) m_workers.reset(new KXMsgBusClientWorkerManager(m_bus->getBus(), "media"));
    if (m_cacheFolder.empty()) {
        KavexFileManager_Win files;
        KavexFileURI appData = files.appDataDirectory();
        m_cacheFolder = (appData ? appData->getAbsolutePath() : std::string(".")) + "/cache";
    }
    if (options.store) {
        m_store = std::move(options.store);
    } else {
        const std::string path = options.databasePath.empty() ? defaultDatabasePath() : options.databasePath;
        int rc = 0;
        m_store = openMediaLibraryStore(path, &rc);
        // The service carries on: each operation reports its own failure, but only
        // this line names the file and why it did not open.
        if (rc != 0) KX_LOG_ERROR("KXMediaService::KXMediaService: media library %s did not open (%d)\n", path.c_str(), rc);
    }
    if (options.telemetry) {
        if (options.telemetry->Initialize(options.telemetryDataFolder) == 0) {
            m_telemetry = options.telemetry;
        } else {
            if (m_bus) m_bus->log("Error Starting Kinetrax");
        }
    }
    // Before the bus connects, so that no page lists the chapters apart.
    m_recordingsToRefresh = linkSplitRecordings();
    // These three lines are the only trace of a service that takes adds, deletions
    // or pending operations and never runs them.
    if (m_workerPool && gcore_workpool_start(m_workerPool.get(), this) != 0)
        KX_LOG_ERROR("KXMediaService: the add-media worker did not start\n");
    m_deleteFiles.setThreadName("DeleteFileQueue");
    if (m_deleteFiles.start(nullptr) != 0) KX_LOG_ERROR("KXMediaService: the delete-file queue did not start\n");
    m_operationThread = std::make_unique<MediaOperationThread>(this);
    m_operationThread->setThreadName("MediaOperations");
    if (m_operationThread->start(nullptr) != 0)
        KX_LOG_ERROR("KXMediaService: the media-operation thread did not start\n");
    // Deletions left by an earlier run are finished at once.
    postMediaOperations();
}

KXMediaService::~KXMediaService() { stop(); }

// Beyond setting the flag and waking the waits, this also ends the delete-file
// queue and joins the worker: this program destroys the service, and its
// destructor is stop, so a queue left running or a worker left unjoined would
// outlive the object. The queue's handler does nothing once stopping is set.
void KXMediaService::stop() {
    {
        std::lock_guard<std::mutex> lock(m_workerMutex);
        m_stopping = true;
    }
    m_workerCond.notify_all();
    m_deleteFiles.interrupt();
    m_results.stop();
    // Each ends after the event it is handling (a stop called on its own thread only asks).
    m_deleteFiles.stop();
    if (m_operationThread) m_operationThread->stop();
    // Ends the pool's thread after the worker returns, unless called on it.
    if (m_workerPool && !gcore_workpool_is_worker(m_workerPool.get())) m_workerPool.reset();
}

void KXMediaService::postMediaOperations() {
    if (m_operationThread) m_operationThread->postEvent(new std::string());
}

void KXMediaService::MediaOperationThread::handleEvent(std::string* event) {
    delete event;
    KX_LOG_INFO("%s\n", "KXMediaService::MediaOperationThread::processEvent");
    if (!m_service->m_stopping) m_service->ProcessMediaOperations();
}

void KXMediaService::enqueue(AddMediaQueue::Request request) {
    {
        // Pushing under the worker's mutex makes the wake-up lossless; the
        // worker never holds it while it runs an operation.
        std::lock_guard<std::mutex> lock(m_workerMutex);
        m_queue.push(std::move(request));
    }
    m_workerCond.notify_all();
}

void KXMediaService::runAddMediaWorker(void* service) {
    KXMediaService* self = static_cast<KXMediaService*>(service);
    // Their length and pictures, before any request.
    for (const std::string& zemi : self->m_recordingsToRefresh)
        if (!self->m_stopping) self->refreshRecording(zemi);
    self->m_recordingsToRefresh.clear();
    std::unique_lock<std::mutex> lock(self->m_workerMutex);
    bool handledSinceRelease = false;
    while (!self->m_stopping) {
        if (self->m_queue.empty()) {
            const auto wake = handledSinceRelease ? kBatchEnded : kWorkerWake;
            if (!self->m_workerCond.wait_for(lock, wake, [self] { return self->m_stopping || !self->m_queue.empty(); }) &&
                handledSinceRelease) {
                // A batch of adds has ended: what its pictures and records took goes back to the system.
                handledSinceRelease = false;
                lock.unlock();
                releaseFreedMemory();
                lock.lock();
            }
            continue;
        }
        AddMediaQueue::Request request = self->m_queue.pop();
        lock.unlock();
        self->runQueued(std::move(request));
        handledSinceRelease = true;
        if (self->m_queue.empty() && self->m_largeQueued.exchange(false)) releaseFreedMemory();
        lock.lock();
    }
}

void KXMediaService::runQueued(AddMediaQueue::Request request) {
    if (!request) return;
    const std::string kind = request->getMsgtype();
    // The kind must agree with the class it was queued as; anything else is dropped.
    if (kind == "add" && request->getMsgGUID() == KXMsgAddMediaReq().getMsgGUID()) {
        AddMedia(*request);
    } else if (auto* u = dynamic_cast<KXMsgUpdateCloudMediaReq*>(request.get()); u && kind == "updateCloud") {
        UpdateCloudMedia(*u);
    } else if (auto* u2 = dynamic_cast<KXMsgUpdateMediaReq*>(request.get());
               u2 && kind == "update" && !dynamic_cast<KXMsgUpdateCloudMediaReq*>(u2)) {
        UpdateMedia(*u2);
    } else if (auto* c = dynamic_cast<KXMsgAddCloudMediaReq*>(request.get()); c && kind == "addCloud") {
        AddCloudMedia(*c);
    } else if (auto* s = dynamic_cast<KXMsgSwapPhotoThumbReq*>(request.get()); s && kind == "swapPhotoThumb") {
        SwapPhotoThumbnail(*s);
    } else {
        // The request gets no answer: the line is its only trace.
        KX_LOG_WARNING("KXMediaService::runAddMediaWorker: dropped a request of kind \"%s\"\n", kind.c_str());
    }
}

// ---- decoding

namespace {

using MessageHandler = std::function<void(KXMediaService*, const JsonItem&)>;

// A table row: the payload read as Msg, the call made only when it reads.
template <class Msg>
MessageHandler on(void (*call)(KXMediaService*, Msg&)) {
    return [call](KXMediaService* s, const JsonItem& payload) {
        Msg m;
        if (m.readJSON(&payload)) call(s, m);
    };
}

}  // namespace

template <class Msg>
void KXMediaService::enqueueRead(KXMediaService* service, const JsonItem& payload) {
    auto m = std::make_unique<Msg>();
    if (m->readJSON(&payload)) service->enqueue(std::move(m));
}

void releaseFreedMemory() { malloc_trim(0); }

void KXMediaService::HandleMessage(const std::string& topic, const std::string& payload) {
    if (payload.size() >= kLargeMessageBytes && topic == "kavex/media/command/mediaadd") m_largeQueued = true;
    // Per topic the message types in the order they are tried: a text is taken
    // by the type its "msgGUID" names, a text without one by the first.
    static const std::map<std::string, std::vector<std::pair<std::string, MessageHandler>>>
        kTable = {
            {"kavex/media/command/mediareq",
             {
                 {"MediaService::MediaRequest",
                  on<KXMsgMediaRequest>([](KXMediaService* s, auto& m) { s->GetMedia(m.filter()); })},
                 {"MediaService::KXMsgCollectionReq",
                  on<KXMsgCollectionReq>([](KXMediaService* s, auto& m) { s->GetCollections(); })},
                 {"MediaService::KXMsgGetCollectionMediaReq",
                  on<KXMsgGetCollectionMediaReq>([](KXMediaService* s, auto& m) { s->GetCollectionMedia(m.getLocalID()); })},
                 {"MediaService::KXMsgDelCollectionReq",
                  on<KXMsgDelCollectionReq>([](KXMediaService* s, auto& m) { s->DeleteCollection(m.getLocalID()); })},
                 {"MediaService::KXMsgCollectionUpdateReq",
                  on<KXMsgCollectionUpdateReq>([](KXMediaService* s, auto& m) { s->UpdateCollection(m.getLocalID(), m.getName()); })},
                 {"MediaService::RecentMediaRequest",
                  on<KXMsgRecentMediaRequest>([](KXMediaService* s, auto& m) { s->GetRecentMedia(m.filter()); })},
                 {"MediaService::DeleteMediaRequest",
                  on<KXMsgMediaDeleteRequest>([](KXMediaService* s, auto& m) { s->DeleteMedia(m.getZemi(), m.getForceWebDelete()); })},
                 {"MediaService::ExportMediaRequest",
                  on<KXMsgExportMediaRequest>([](KXMediaService* s, auto& m) { s->GetExportedMedia(m.filter()); })},
                 {"MediaService::GetFolderContents",
                  on<KXMsgFolderContentsReq>([](KXMediaService* s, auto& m) { s->GetFolderContents(m); })},
                 {"MediaService::RemoveFolderContentsFromLibrary",
                  on<KXMsgFolderContentsRemoveFromLibrary>([](KXMediaService* s, auto& m) { s->RemoveFolderContentsFromLibrary(m); })},
                 {"MediaService::RemoveMediaRequest",
                  on<KXMsgMediaRemoveRequest>([](KXMediaService* s, auto& m) { s->RemoveMedia(m.getZemi()); })},
                 {"MediaService::MediaSetRequest",
                  on<KXMsgMediaSetRequest>([](KXMediaService* s, auto& m) { s->GetMediaSet(m); })},
                 {"MediaService::ChangeMediaDateTime",
                  on<KXMsgChangeMediaDateTime>([](KXMediaService* s, auto& m) { s->ChangeMediaDateTime(m.getMediaDateTime()); })},
             }},
            {"kavex/media/command/mediaadd",
             {
                 {"MediaService::KXMsgAddMediaReq", &KXMediaService::enqueueRead<KXMsgAddMediaReq>},
                 {"MediaService::KXMsgAddCollectionReq",
                  on<KXMsgAddCollectionReq>([](KXMediaService* s, auto& m) { s->AddCollection(m.getName()); })},
                 {"MediaService::KXMsgAddMediaToCollectionReq",
                  on<KXMsgAddMediaToCollectionReq>([](KXMediaService* s, auto& m) { s->AddMediaToCollection(m.getLocalID(), m.getMediaID()); })},
                 {"MediaService::KXMsgUpdateMediaReq", &KXMediaService::enqueueRead<KXMsgUpdateMediaReq>},
                 {"MediaService::KXMsgAddCloudMediaReq", &KXMediaService::enqueueRead<KXMsgAddCloudMediaReq>},
                 {"MediaService::KXMsgUpdateCloudMediaReq", &KXMediaService::enqueueRead<KXMsgUpdateCloudMediaReq>},
                 {"MediaService::KXMsgAddLumitagReq",
                  on<KXMsgAddLumitagReq>([](KXMediaService* s, auto& m) { s->AddLumitag(m.getZemi(), m.getTag()); })},
                 {"MediaService::KXMsgDeleteLumitagReq",
                  on<KXMsgDeleteLumitagReq>([](KXMediaService* s, auto& m) { s->DeleteLumitag(m.getZemi(), m.getTag()); })},
             }},
            {"kavex/media/command/mediamove",
             {{"MediaService::MoveLibraryFolder", on<KXMsgMoveLibraryFolder>([](KXMediaService* s, auto& m) { s->MoveLibraryFolder(m); })}}},
            {"kavex/exporter/status/status",
             {{"KXExportStatus", [](KXMediaService* s, const JsonItem& t) { s->onExporterStatus(t); }}}},
            {"kavex/exporter/status/progress",
             {{"KXExportStatus", [](KXMediaService* s, const JsonItem& t) { s->onExporterStatus(t); }},
              {"KXExportProgress", [](KXMediaService*, const JsonItem&) {}}}},
            {kExporterPresenceTopic, {}},
            {"kavex/transcoder/command/create",
             {{"TranscoderService::CreateMediaDerivativeResp",
               // Read and dropped silently: it names no job, and the derivative waits are for
               // this service's own export jobs (a stray reply must not end one).
               [](KXMediaService*, const JsonItem&) {}}}},
            {"kavex/media/command/swapphotothumb",
             {{"MediaService::ChangePhotoThumbnail",
               [](KXMediaService* s, const JsonItem& t) {
                   KXMsgReplacePhotoThumbnail m;
                   if (!m.readJSON(&t)) return;
                   auto swap = std::make_unique<KXMsgSwapPhotoThumbReq>();
                   swap->setPath(m.getPath());
                   swap->setParentzemi(m.getZemi());
                   s->enqueue(std::move(swap));
               }}}},
        };
    auto topicIt = kTable.find(topic);
    if (topicIt == kTable.end()) return;
    // Read once, with the bus's bounded parser; the rows take the parsed payload.
    const std::unique_ptr<JsonItem> root = readBusPayload(topic, payload);
    if (!root) return;
    // The bus's own presence record carries no msgGUID.
    if (topic == kExporterPresenceTopic) return onExporterPresence(*root);
    const std::string guid = guidOf(*root);
    // The lumitag types would also take an add text without "msgGUID", adding
    // and deleting its tag (or an empty one) beside the add: only the first type does.
    const auto& rows = topicIt->second;
    auto it = guid.empty() ? rows.begin()
                           : std::find_if(rows.begin(), rows.end(), [&](const auto& row) { return row.first == guid; });
    if (it == rows.end()) return;
    it->second(this, *root);
}

// ---- queued operations

namespace {

std::string fourccText(uint32_t v) {
    std::string t(4, ' ');
    for (int i = 0; i < 4; ++i) t[i] = char((v >> (24 - 8 * i)) & 0xFF);
    return t;
}

// "2016:05:06 12:00:00" -> "2016-05-06T12:00:00"; shorter texts stay as they are.
std::string isoDate(std::string text) {
    if (text.size() > 10) {
        text[4] = '-';
        text[7] = '-';
        text[10] = 'T';
    }
    return text;
}

std::string utcText(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[100];
    std::strftime(buf, sizeof buf, "%Y:%m:%d %H:%M:%S", &tm);
    return buf;
}

// The file's creation time in local time, "yyyy-MM-ddTHH:mm:ss"; empty when its
// times cannot be read. A copy is created when it is made: a camera file taken
// off its card keeps the card's time as its modification time, which is then
// the earlier one and the time its contents date from (fileContentTime).
std::string fileCreationDateString(const std::string& path) {
    int64_t seconds = 0;
    if (!fileContentTime(path, &seconds)) return {};
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return {};
    char buf[256];
    return std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm) ? std::string(buf) : std::string();
}

std::string sixDecimals(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6f", v);  // the C locale's dot: the service never sets another
    return buf;
}

bool startsWithHttp(const std::string& url) {
    return url.size() >= 4 && std::tolower((unsigned char)url[0]) == 'h' && std::tolower((unsigned char)url[1]) == 't' &&
           std::tolower((unsigned char)url[2]) == 't' && std::tolower((unsigned char)url[3]) == 'p';
}

}  // namespace

bool KXMediaService::hevcSupported() {
    if (m_hevc == 0) {
        const bool yes = m_hevcProbe ? m_hevcProbe() : isHevcDecoderAvailable();
        m_hevc = yes ? 1 : 2;
        KX_LOG_INFO("HEVC is%s supported.\n", yes ? "" : " NOT");
    }
    return m_hevc == 1;
}

int KXMediaService::fillMediaFromFile(KXMsgAddMediaReq& request, Media& media, std::string* creation,
                                      double* seconds) {
    *seconds = 0;
    const std::string path = request.getPath();
    const std::string type = request.getType();
    if (type == "video") {
        KXMediaFileReaderMOV reader;
        const int open = reader.Open(path) == 0 ? 0 : 6;
        uint32_t width = 0, height = 0;
        if (reader.GetDimensions(&width, &height) == 0) {
            media.setWidth(int32_t(width));
            media.setHeight(int32_t(height));
        }
        if (reader.GetDuration(seconds) != 0) *seconds = 0;
        if (!request.getParentzemi().empty()) media.setParentZemi(request.getParentzemi());
        // Whole seconds, the nearest: a file of 8.976 s lasts 9.
        media.setDurationNumber(uint64_t(std::llround(std::max(0.0, *seconds))));
        if (*seconds > 0)
            media.setBitRateBitsPerSecondKey(std::to_string(uint32_t(double(media.getSizeNumber()) * 8.0 / *seconds)));
        uint32_t created = 0;
        reader.GetCreationTime(&created);
        // Seconds since 1904; a time before 1970 is a date too.
        if (created != 0)
            *creation = utcText(std::time_t(int64_t(created) - 2082844800));
        else
            *creation = fileCreationDateString(path);
        if (creation->empty()) *creation = localTimeText();
        uint32_t count = 0;
        if (reader.GetLumitagCount(&count) == 0) {
            media.setLumitagCount(int32_t(count));
            std::vector<int32_t> times;
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t t = 0;
                if (reader.GetLumitag(i, &t) == 0) times.push_back(int32_t(t));
            }
            media.setLumitags(times);
        }
        std::string model, firmware;
        reader.GetCameraModel(&model);
        media.setCameraModel(model);
        if (reader.GetFirmware(&firmware) == 0 && !firmware.empty()) media.setCameraFirmwareVersion(firmware);
        uint32_t frameDuration = 0, scale = 0;
        if (reader.GetFrameDuration(&frameDuration, &scale) == 0) {
            media.setFrameRate(int32_t(frameDuration));
            media.setFrameScale(int32_t(scale));
        }
        std::vector<uint32_t> w;
        size_t bytes = 0;
        if (reader.GetSettingsData(&w, &bytes) == 0 && bytes > 0) {
            w.resize(std::max<size_t>(w.size(), 3), 0);
            const uint32_t e = (w[0] >> 12) & 0xF;
            media.setExposureSeconds(int32_t(e == 4 ? 20 : e == 14 ? 30 : e));
            media.setMeteringMode(int32_t((w[0] >> 17) & 7));
            media.setMode3D(int32_t((w[0] >> 28) & 3));
            media.setClarisk(int32_t((w[0] >> 30) & 1));
            media.setCameraRAW(int32_t(w[0] >> 31));
            media.setBroadcastRange(int32_t(w[1] & 1));
            media.setFieldOfView(int32_t(((w[1] >> 1) & 3) + 1));
            media.setLowLight(int32_t((w[1] >> 4) & 1));
            media.setBroadlens(int32_t((w[1] >> 5) & 1));
            media.setClariskSharpness(int32_t((w[1] >> 6) & 3));
            media.setClariskNeutralColor(int32_t(1 - ((w[1] >> 8) & 1)));
            static const int32_t kIso[8] = {6400, 3200, 1600, 800, 400, 0, 200, 100};
            media.setClariskISOLimit(kIso[(w[1] >> 9) & 7]);
            const int32_t c = int32_t((w[1] >> 12) & 0xF);
            media.setClariskEVCompensation(c == 0 ? 0 : int32_t((c - 10) * 0.5));
            const uint32_t wb = (w[1] >> 16) & 3;
            media.setClariskWhiteBalance(int32_t(wb == 0 ? (w[0] >> 31) : wb + 1));
            if ((w[2] & 0xF) == 1) request.setSubtype("timelapse");
        }
        // The codec comes from the video sample description, settings or not,
        // so the HEVC gate sees every HEVC file.
        uint32_t codec = 0;
        if (reader.GetVideoCodec(&codec) == 0) media.setCodec(fourccText(codec));
        const uint8_t* lens = nullptr;
        size_t lensLength = 0;
        if (reader.GetLensData(&lens, &lensLength) == 0 && lens) {
            size_t n = lensLength;
            while (n > 0 && lens[n - 1] == 0) --n;
            media.setCameraLensModel(std::string(reinterpret_cast<const char*>(lens), n));
        }
        TelemetryBounds bounds;
        if (m_telemetry && reader.HasMakerMetadataTrack() && m_telemetry->GetBounds(path, &bounds)) {
            media.setLatMin(sixDecimals(bounds.latMin));
            media.setLatMax(sixDecimals(bounds.latMax));
            media.setLonMin(sixDecimals(bounds.lonMin));
            media.setLonMax(sixDecimals(bounds.lonMax));
        }
        return open;
    }
    if (type == "photo") {
        media.setDurationNumber(0);
        TessarinQuickTime64Atom::KXMediaFileReaderJPEG reader;
        const int open = reader.Open(path) == 0 ? 0 : 6;
        int32_t width = 0, height = 0;
        if (reader.GetDimensions(&width, &height) == 0) {
            media.setWidth(width);
            media.setHeight(height);
        }
        // The capture date: an edited photo keeps the date it was taken.
        *creation = reader.captureDateText();
        if (creation->empty()) *creation = fileCreationDateString(path);
        if (creation->empty()) *creation = localTimeText();
        // The reader's codes count from 1 (0: not set); the record's count from 0.
        media.setCameraModel(reader.modelName);
        media.setCameraFirmwareVersion(reader.firmwareText);
        media.setPhotoType(reader.photoType - 1);
        media.setPhotoInterval(reader.photoInterval - 1);
        media.setExposureSeconds(reader.exposureSeconds);
        media.setClarisk(int32_t(reader.clariskFlag));
        media.setClariskSharpness(reader.sharpness - 1);
        media.setClariskNeutralColor(int32_t(reader.neutralColour));
        media.setClariskISOLimit(reader.isoLimit);
        media.setClariskEVCompensation(int32_t(reader.evCompensation));
        media.setClariskWhiteBalance(reader.whiteBalance - 1);
        const uint32_t w0 = reader.settingsWordCount > 0 ? reader.settingsWords[0] : 0;
        const uint32_t w1 = reader.settingsWordCount > 1 ? reader.settingsWords[1] & 0xFF : 0;
        media.setMeteringMode(int32_t((w0 >> 17) & 7));
        media.setMode3D(int32_t((w0 >> 28) & 3));
        media.setCameraRAW(int32_t(w0 >> 31));
        media.setBroadcastRange(int32_t(w1 & 1));
        media.setLowLight(int32_t((w1 >> 4) & 1));
        media.setFieldOfView(reader.fieldOfViewClass);
        if (reader.gpsValid) {
            media.setLatMin(sixDecimals(reader.latitude));
            media.setLatMax(sixDecimals(reader.latitude));
            media.setLonMin(sixDecimals(reader.longitude));
            media.setLonMax(sixDecimals(reader.longitude));
        }
        return open;
    }
    return 0;
}

void KXMediaService::AddMedia(const KXMsgAddMediaReq& original) {
    KXMsgAddMediaReq request = original;
    const std::string path = request.getPath();
    Media urlOnly;
    urlOnly.setUrl(path);
    std::string zemi;
    if (request.hasType()) {  // present in the message, whatever its text
        ZEMICalculator calculator;
        const uint32_t zrc = calculator.Calculate(path, &zemi);
        // The calculator's own code, which the add's answer 2 does not carry.
        if (zemi.empty()) KX_LOG_ERROR("KXMediaService::AddMedia failed: no identifier for %s (%u)\n", path.c_str(), zrc);
    }
    const uint64_t size = m_files.fileSize(makeFileURI(path));

    Media media;
    if (storedMedia(zemi, &media)) {
        addExistingMedia(request, media, size);
        return;
    }
    // A later chapter that comes without its recording (the camera offload names
    // none) joins the recording of its first chapter beside it.
    if (!zemi.empty() && request.getType() == "video" && request.getParentzemi().empty()) {
        const std::string recording = chapterParent(path);
        if (!recording.empty() && recording != zemi) {
            KX_LOG_INFO("KXMediaService::AddMedia: %s is a chapter of %s\n", path.c_str(), recording.c_str());
            request.setParentzemi(recording);
        }
    }
    if (zemi.empty()) {
        m_callback->onMediaAdded(2, urlOnly, "Could not open media");
        return;
    }
    media = Media();
    media.setSizeNumber(size);
    std::string creation;
    double seconds = 0;
    if (int r = fillMediaFromFile(request, media, &creation, &seconds)) {
        m_callback->onMediaAdded(r, urlOnly, "Failed to read media metadata");
        return;
    }
    const std::string codec = media.getCodec();
    if ((codec == "hvc1" || codec == "hev1") && !hevcSupported()) {
        KX_LOG_INFO("%s will NOT be added to media library (hevc unsupported).\n", path.c_str());
        m_callback->onMediaAdded(7, urlOnly, "HEVC is not supported by OS");
        return;
    }
    // Group members get no pictures of their own.
    if (request.getParentzemi().empty() &&
        attachThumbnails(path, zemi, request.getType(), "", media) == kThumbnailsDiskFull) {
        // Not added: an import stops here and goes on once there is room.
        m_callback->onMediaAdded(kAddDiskFullCode, urlOnly, kAddDiskFullText);
        return;
    }
    if (!request.getSiblingpath().empty() || !request.getSiblingzemi().empty()) {
        std::string siblingZemi = request.getSiblingzemi();
        if (!request.getSiblingpath().empty()) {
            ZEMICalculator calculator;
            calculator.Calculate(request.getSiblingpath(), &siblingZemi);
        }
        Media sibling;
        // An empty sibling date would replace the date read from this file by an
        // empty text; the pair still gets one date whenever the sibling has one.
        if (storedMedia(siblingZemi, &sibling) && !sibling.getCreationDate().empty())
            creation = sibling.getCreationDate();
    }
    media.setZemi(zemi);
    media.setUrl(path);
    media.setMediaType(request.getType());
    media.setCreationDate(isoDate(creation));
    media.setSubtype(request.getSubtype());
    media.setFolder(request.getFolder());
    media.setParentZemi(request.getParentzemi());
    media.setActivity(request.getActivity());
    media.setTitle(request.getTitle());
    media.setLocation(request.getLocation());
    media.setEquipment(request.getEquipment());
    media.setBatchId(request.getBatchid());
    media.setSyncStatus(request.getSyncstatus());
    media.setImportDate(localTimeText());
    // Nothing is written once the service is stopping.
    if (m_stopping) return;
    const int rc = m_store->addMedia(recordText(media));
    if ((rc & 0xff) == SQLITE_FULL) {
        deleteThumbnailFiles(media);
        m_callback->onMediaAdded(kAddDiskFullCode, urlOnly, kAddDiskFullText);
        return;
    }
    // A record that was not stored is not announced as added: the pages would list an item the
    // library does not hold.
    if (rc != 0) {
        m_callback->onMediaAdded(rc, media, "Failed to add media to the library");
        return;
    }
    m_callback->onMediaAdded(0, media, "");
    const std::string parentZemi = request.getParentzemi();
    if (parentZemi.empty()) return;
    // A chapter lengthens its recording, whose pictures then span the whole of it.
    if (request.getType() == "video" && !firstChapterName(fs::path(path).filename().string()).empty()) {
        refreshRecording(parentZemi);
        return;
    }
    // A newly inserted member adds its duration to its parent once; only a found parent is announced.
    Media parent;
    if (!storedMedia(parentZemi, &parent)) {
        // The member was added (answered 0): the line is the only trace of a group without its parent.
        KX_LOG_WARNING("KXMediaService::AddMedia: parent %s of %s is not in the library\n", parentZemi.c_str(),
                       path.c_str());
        return;
    }
    parent.setDurationNumber(uint64_t(std::llround(std::max(0.0, double(parent.getDurationNumber()) + seconds))));
    // The parent is announced either way: the line is the only trace of a length not stored.
    if (m_store->updateMedia(recordText(parent)) != 0)
        KX_LOG_ERROR("KXMediaService::AddMedia: duration of parent %s not updated\n", parentZemi.c_str());
    m_callback->onMediaUpdated(0, {parent});
}

void KXMediaService::addExistingMedia(KXMsgAddMediaReq& request, Media& media, uint64_t size) {
    const std::string path = request.getPath();
    Media urlOnly;
    urlOnly.setUrl(path);
    media.setSizeNumber(size);
    std::string creation;
    double seconds = 0;
    const uint64_t storedDuration = media.getDurationNumber();
    if (int r = fillMediaFromFile(request, media, &creation, &seconds)) {
        m_callback->onMediaAdded(r, urlOnly, "Failed to read media metadata");
        return;
    }
    // A recording's first file lasts only its own part: the stored length is the whole recording's.
    if (request.getType() == "video" && media.getParentZemi().empty()) {
        for (const Media& m : groupMembers(media.getZemi()))
            if (m.getZemi() != media.getZemi()) {
                media.setDurationNumber(storedDuration);
                break;
            }
    }
    const std::string storedUrl = media.getUrl();
    const bool cloudOnly = startsWithHttp(storedUrl) && !startsWithHttp(path);
    const std::string text = recordText(media);
    m_store->setFilename(text, path, cloudOnly);
    m_store->updateMediaType(text, request.getType(), request.getSubtype());
    // The earlier location of a local item is kept as a copy, through the store:
    // AddDerivative would publish a derivative result nobody asked for. The same
    // file added again records none, or it would be listed as a copy of itself.
    if (!cloudOnly && storedUrl != path) m_store->addCopyDerivative(text, storedUrl);
    media.setUrl(path);
    media.setMediaType(request.getType());
    media.setSubtype(request.getSubtype());
    m_callback->onMediaUpdated(0, {media});
    media.setState(3);
    const int rc = m_store->updateMedia(recordText(media));
    // The add answers 1 either way: the line is the only trace of a record not stored.
    if (rc != 0) KX_LOG_ERROR("KXMediaService::AddMedia: stored record of %s not refreshed (%d)\n", path.c_str(), rc);
    m_callback->onMediaAdded(1, media, "Media already existed in database");
}

std::string KXMediaService::chapterParent(const std::string& path) {
    const fs::path file(path);
    const std::string first = firstChapterName(file.filename().string());
    Media head;
    if (first.empty() || !storedMedia((file.parent_path() / first).string(), &head)) return {};
    // A first chapter that is itself a member names its group.
    return head.getParentZemi().empty() ? head.getZemi() : head.getParentZemi();
}

std::vector<std::string> KXMediaService::linkSplitRecordings() {
    std::vector<std::string> files;
    if (m_store->getUngroupedVideoFiles(&files) != 0) return {};
    std::vector<std::string> recordings;
    for (const std::string& path : files) {
        const std::string first = firstChapterName(fs::path(path).filename().string());
        // Both files must be there (their drive may be away) for the whole length; else at a later start.
        if (first.empty() || !mediaFileExists(path) || !mediaFileExists((fs::path(path).parent_path() / first).string()))
            continue;
        const std::string recording = chapterParent(path);
        Media chapter;
        if (recording.empty() || !storedMedia(path, &chapter) || chapter.getZemi().empty() ||
            chapter.getZemi() == recording)
            continue;
        if (m_store->joinGroup(recordText(chapter), recording) != 0) {
            KX_LOG_ERROR("KXMediaService: chapter %s not joined to its recording %s\n", path.c_str(), recording.c_str());
            continue;
        }
        KX_LOG_INFO("KXMediaService: %s, an item of its own so far, joined its recording %s\n", path.c_str(),
                    recording.c_str());
        deleteThumbnailFiles(chapter);
        if (std::find(recordings.begin(), recordings.end(), recording) == recordings.end()) recordings.push_back(recording);
    }
    return recordings;
}

void KXMediaService::refreshRecording(const std::string& zemi) {
    Media head;
    if (!storedMedia(zemi, &head)) {
        KX_LOG_WARNING("KXMediaService: recording %s is not in the library\n", zemi.c_str());
        return;
    }
    // Chapters by file name: KX01..., KX02... follow their first file.
    std::vector<std::string> chapters;
    for (const Media& m : groupMembers(zemi))
        if (m.getZemi() != zemi && !m.getUrl().empty()) chapters.push_back(m.getUrl());
    std::sort(chapters.begin(), chapters.end(),
              [](const std::string& a, const std::string& b) { return fs::path(a).filename() < fs::path(b).filename(); });
    chapters.insert(chapters.begin(), head.getUrl());
    for (const std::string& chapter : chapters)
        if (!mediaFileExists(chapter)) {
            // Its length would be that of the files that are there.
            KX_LOG_WARNING("KXMediaService: chapter %s of recording %s is missing; its length and pictures stay\n",
                           chapter.c_str(), zemi.c_str());
            return;
        }
    // Named by how many files they span: a page still showing the pictures of
    // fewer chapters loads these, as their address is new.
    std::vector<ThumbnailEntry> pictures;
    double seconds = 0;
    const int rc = CreateRecordingThumbnails(chapters, zemi + "-" + std::to_string(chapters.size()), &pictures, &seconds);
    std::vector<std::string> made, replaced;
    for (const ThumbnailEntry& p : pictures) made.push_back(p.path);
    if (rc != 0) {
        KX_LOG_WARNING("KXMediaService: pictures of recording %s not all made (%d); the earlier ones stay\n",
                       zemi.c_str(), rc);
        deleteCacheFiles(made);
    } else {
        for (const auto& t : head.getThumbnails())
            if (std::find(made.begin(), made.end(), t.getUrl()) == made.end()) replaced.push_back(t.getUrl());
        usePictures(pictures, "video", head);
    }
    // Whole seconds, the nearest, as for a single file: a recording of 7199.99 s lasts 2:00:00 everywhere.
    if (seconds > 0) head.setDurationNumber(uint64_t(std::llround(seconds)));
    if (m_stopping) return;
    if (m_store->updateMedia(recordText(head)) != 0) {
        KX_LOG_ERROR("KXMediaService: recording %s not updated\n", zemi.c_str());
        return;
    }
    deleteCacheFiles(replaced);
    m_callback->onMediaUpdated(0, {head});
}

// Creates neither the folder nor an empty file of the name: the same path is an
// export job's output, and an empty file left there by a job that failed would
// stand as a made thumbnail. The makers create the folder when they write.
std::string KXMediaService::cacheFilePath(const std::string& name) const { return m_cacheFolder + "/" + name; }

bool KXMediaService::inCacheFolder(const std::string& path) const {
    std::error_code ec;
    const fs::path cache = fs::weakly_canonical(m_cacheFolder, ec);
    if (ec || cache.empty() || cache == "/") return false;
    const fs::path p = fs::weakly_canonical(path, ec);
    return !ec && pathIsInside(p.string(), cache.string());
}

void KXMediaService::deleteThumbnailFiles(const Media& media) const {
    if (media.getZemi().empty()) return;
    std::vector<std::string> files = {media.getThumbnail().getUrl()};
    for (const auto& t : media.getThumbnails()) files.push_back(t.getUrl());
    files.push_back(cacheFilePath(media.getZemi() + "_270x480.jpg"));
    deleteCacheFiles(files);
}

void KXMediaService::deleteCacheFiles(const std::vector<std::string>& files) const {
    std::error_code ec;
    const fs::path cache = fs::weakly_canonical(m_cacheFolder, ec);
    for (std::string f : files) {
        if (f.compare(0, 7, "file://") == 0) f = f.substr(7);
        if (f.empty()) continue;
        // Only files of the service's own cache folder are deleted; a record's
        // URL never reaches anything else.
        const fs::path c = fs::canonical(f, ec);
        if (ec || !pathIsInside(c.string(), cache.string()) || c == cache) {
            // A record pointing outside the cache folder, which the confinement leaves alone.
            if (!ec) KX_LOG_WARNING("KXMediaService: thumbnail %s is outside the cache folder; left alone\n", f.c_str());
            continue;
        }
        m_files.deletePath(makeFileURI(c.string()));
    }
}

bool KXMediaService::storedMedia(const std::string& zemiOrName, Media* media) {
    std::string text;
    return !zemiOrName.empty() && m_store->getMediaByZemiOrFilename(zemiOrName, &text) == 0 && recordFrom(text, media);
}

void KXMediaService::RemoveMedia(const std::string& zemi) {
    Media media;
    if (!storedMedia(zemi, &media)) {
        m_callback->onMediaDeleted(4, Media(), false, "Media did not exist in database");
        return;
    }
    for (const auto& child : groupMembers(zemi))
        if (!child.getZemi().empty() && child.getZemi() != zemi) RemoveMedia(child.getZemi());
    m_store->deleteLumitagsForZemi(zemi);
    const int rc = m_store->deleteMediaById(media.getLocalID());
    if (rc == 0) deleteThumbnailFiles(media);
    m_callback->onMediaDeleted(rc, media, false, rc == 0 ? "" : "Failed to remove media from DB");
}

void KXMediaService::RemoveFolderContentsFromLibrary(const KXMsgFolderContentsRemoveFromLibrary& request) {
    if (request.getFolderPath().empty()) return;  // an empty folder would match the whole library
    KXMsgMediaFilter filter;
    filter.setDrivePath(request.getFolderPath());
    std::vector<std::string> texts;
    MediaList items;
    readList(m_store->getMediaList(recordText(filter), &texts, nullptr), texts, &items);
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        filter.setParentZemi(it->getZemi());
        MediaList children;
        // An empty zemi would name every item of the folder without a parent as a child.
        if (!it->getZemi().empty()) readList(m_store->getMediaList(recordText(filter), &texts, nullptr), texts, &children);
        for (const auto& child : children) {
            if (child.getZemi() == it->getZemi()) continue;
            m_store->deleteLumitagsForZemi(child.getZemi());
            m_store->deleteMediaById(child.getLocalID());
        }
        deleteThumbnailFiles(*it);
        const int rc = m_store->deleteMediaById(it->getLocalID());
        m_callback->onMediaDeleted(rc, *it, true, rc == 0 ? "" : "Failed to remove media from DB");
    }
}

KXMessageBus::KXMsgReturnCode KXMediaService::AddMediaAndWait(const KXMsgAddMediaReq& request) {
    (void)request;
    KXMessageBus::KXMsgReturnCode rc;
    rc.setCode(3);
    rc.setDebugMessage("Function not implemented locally");
    return rc;
}

bool KXMediaService::cachedMedia(const std::string& url, Media* out) const {
    std::lock_guard<std::mutex> lock(m_cacheMutex);
    auto it = m_mediaCache.find(url);
    if (it == m_mediaCache.end()) return false;
    if (out) *out = it->second;
    return true;
}

// ---- queries

bool KXMediaService::mediaFileExists(const std::string& url) {
    std::string path = url;
    if (path.compare(0, 7, "file://") == 0) path = path.substr(7);
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

void KXMediaService::availabilityPass(MediaList* list) const {
    for (auto& m : *list)
        if (!(m.getSyncStatus() & 8) && !mediaFileExists(m.getUrl())) m.setState(1);
    list->erase(std::remove_if(list->begin(), list->end(), [](const Media& m) { return m.getHideMedia(); }),
                list->end());
}

KXMediaService::MediaList KXMediaService::groupMembers(const std::string& zemi) const {
    KXMsgMediaFilter filter;
    filter.setParentZemi(zemi);
    std::vector<std::string> texts;
    MediaList members;
    readList(m_store->getMediaList(recordText(filter), &texts, nullptr), texts, &members);
    return members;
}

// The answers carry the query's own code rather than 0: an empty list answered as a success would
// read as an empty library (MediaServiceFailures.FailedQueriesCarryTheirCode).
int KXMediaService::readList(int rc, std::vector<std::string>& texts, MediaList* out) const {
    out->clear();
    out->reserve(texts.size());
    // Read in place: a media record is large, and answers hold thousands. Each text goes once it is
    // read, so that a long list is not held twice.
    for (auto& t : texts) {
        std::unique_ptr<JsonItem> item = jsonParse(t);
        std::string().swap(t);
        if (!item || !item->isObject()) continue;
        out->emplace_back();
        out->back().readValue(item.get());
    }
    std::vector<std::string>().swap(texts);
    if (rc != 0) KX_LOG_ERROR("KXMediaService: media query failed with database code %d\n", rc);
    return rc;
}

namespace {

// A list query asks for a page at most: a query without a "limit", or with a larger one, gets the
// service's page.
void limitToPage(KXMsgMediaFilter* filter) {
    if (filter->getLimit() <= 0 || filter->getLimit() > KXMediaService::kListPage)
        filter->setLimit(KXMediaService::kListPage);
}

// The records of the list after the page (0 when the list's length is not known).
int moreAfter(const KXMsgMediaFilter& filter, int64_t total) {
    const int64_t after = total - std::max(filter.getOffset(), 0) - filter.getLimit();
    return after > 0 ? int(std::min<int64_t>(after, INT_MAX)) : 0;
}

}  // namespace

void KXMediaService::GetMedia(KXMsgMediaFilter filter) {
    limitToPage(&filter);
    std::vector<std::string> texts;
    MediaList list;
    int64_t total = -1;
    const int rc = readList(m_store->getMediaList(recordText(filter), &texts, &total), texts, &list);
    availabilityPass(&list);
    {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        m_mediaCache.clear();
        for (const Media& m : list) m_mediaCache[m.getUrl()] = m;
    }
    m_callback->onMediaInfo(rc, list, filter.getFilterID(), m_store->getUserId(), moreAfter(filter, total));
}

void KXMediaService::GetRecentMedia(KXMsgMediaFilter filter) {
    limitToPage(&filter);
    std::vector<std::string> texts;
    MediaList list;
    int64_t total = -1;
    const int rc = readList(m_store->getRecentMedia(recordText(filter), &texts, &total), texts, &list);
    availabilityPass(&list);
    m_callback->onRecentlyAddedInfo(rc, list, filter.getFilterID(), moreAfter(filter, total));
}

void KXMediaService::GetExportedMedia(KXMsgMediaFilter filter) {
    filter.setSubtype("export,edit,clip");
    limitToPage(&filter);
    std::vector<std::string> texts;
    MediaList list;
    int64_t total = -1;
    const int rc = readList(m_store->getMediaList(recordText(filter), &texts, &total), texts, &list);
    availabilityPass(&list);
    m_callback->onExportedMediaInfo(rc, list, filter.getFilterID(), moreAfter(filter, total));
}

void KXMediaService::GetMediaSet(const KXMsgMediaSetRequest& request) {
    std::vector<std::string> texts;
    MediaList list;
    const int rc = readList(m_store->getMediaByZemis(request.getMediaList(), &texts), texts, &list);
    availabilityPass(&list);
    m_callback->onMediaSet(rc, list, request.getRequestid());
}

// The item as it now stands, its missing local file marked, after a Lumitag change; a change the
// library refused is answered with its code, not as made.
void KXMediaService::announceLumitagChange(int rc, const std::string& zemi) {
    Media media;
    if (storedMedia(zemi, &media) && !(media.getSyncStatus() & 8) &&
        !mediaFileExists(media.getUrl()))
        media.setState(1);
    m_callback->onMediaUpdated(rc, {media});
}

void KXMediaService::AddLumitag(const std::string& zemi, int32_t tag) {
    const int rc = m_store->addLumitag(zemi, tag);
    if (rc != 0) KX_LOG_ERROR("KXMediaService::AddLumitag failed: database code %d\n", rc);
    announceLumitagChange(rc, zemi);
}

void KXMediaService::DeleteLumitag(const std::string& zemi, int32_t tag) {
    const int rc = m_store->deleteLumitag(zemi, tag);
    if (rc != 0) KX_LOG_ERROR("KXMediaService::DeleteLumitag failed: database code %d\n", rc);
    announceLumitagChange(rc, zemi);
}

void KXMediaService::GetFolderContents(const KXMsgFolderContentsReq& request) {
    KXMsgMediaFilter filter;
    filter.setDrivePath(request.getFolderPath());
    if (!request.getParentZemi().empty()) {
        filter.setParentZemi(request.getParentZemi());
        filter.setIgnoreParent(false);
    } else {
        filter.setIgnoreParent(!request.getParentOnly());
    }
    std::vector<std::string> texts;
    MediaList list;
    const int rc = readList(m_store->getMediaList(recordText(filter), &texts, nullptr), texts, &list);
    m_callback->onFolderContents(rc, list, request);
}

void KXMediaService::MoveLibraryFolder(const KXMsgMoveLibraryFolder& request) {
    KXMsgMediaFilter filter;
    filter.setDrivePath(request.getOldFolderPath());
    filter.setIgnoreParent(true);
    const int rc = m_store->replaceFolderPath(request.getNewFolderPath(), recordText(filter));
    if (rc != 0) KX_LOG_ERROR("KXMediaService::MoveLibraryFolder failed: database code %d\n", rc);
    m_callback->onFolderMoved(rc, request);
}

void KXMediaService::SetMediaDriveStatus(const KXMsgSetMediaDriveStatus& request) {
    KXMsgMediaFilter filter;
    filter.setDrivePath(request.getDrivePath());
    std::vector<std::string> texts;
    MediaList list;
    const int rc = readList(m_store->getMediaList(recordText(filter), &texts, nullptr), texts, &list);
    MediaList kept;
    for (auto& m : list) {
        m.setState(request.getAvailable() && mediaFileExists(m.getUrl()) ? 0 : 1);
        if (!m.getHideMedia()) kept.push_back(std::move(m));
    }
    // A failed query keeps its code; a drive without library items gets its empty list.
    m_callback->onMediaUpdatedWithReason(rc, kept, "status");
}

void KXMediaService::AddCollection(const std::string& name) {
    int64_t id = -1;
    const int rc = m_store->createCollection(name, &id);
    if (rc != 0) id = -1;
    KXMsgCollectionInfo info;
    info.setSender(m_bus->getName());
    info.setName(name);
    info.setLocalID(int32_t(id));
    m_bus->publishMessage(&info, false, 2);
    m_callback->onCollectionResult(rc);
}

void KXMediaService::UpdateCollection(int32_t localId, const std::string& name) {
    m_callback->onCollectionResult(m_store->renameCollection(localId, name));
}

void KXMediaService::AddMediaToCollection(int32_t collectionId, int32_t mediaId) {
    m_callback->onCollectionResult(m_store->addMediaToCollection(collectionId, mediaId));
}

void KXMediaService::RemoveMediaFromCollection(int32_t collectionId, int32_t mediaId) {
    m_callback->onCollectionResult(m_store->deleteMediaFromCollection(collectionId, mediaId));
}

void KXMediaService::DeleteCollection(int32_t collectionId) {
    m_callback->onCollectionResult(m_store->deleteCollection(collectionId));
}

void KXMediaService::GetCollectionMedia(int32_t collectionId) {
    std::vector<std::string> texts;
    MediaList list;
    const int rc = readList(m_store->getCollectionMedia(collectionId, &texts), texts, &list);
    m_callback->onCollectionMediaInfo(rc, list);
}

void KXMediaService::GetCollections() {
    std::vector<std::string> texts;
    const int rc = m_store->getCollections(&texts);
    std::vector<KXSerializableCollection> list;
    for (const auto& t : texts) {
        KXSerializableCollection c;
        if (recordFrom(t, &c)) list.push_back(c);
    }
    if (rc != 0) KX_LOG_ERROR("KXMediaService::GetCollections failed: database code %d\n", rc);
    m_callback->onCollectionList(rc, list);
}

void KXMediaService::SetCurrentUser(const std::string& userId) {
    const std::string old = m_store->getUserId();
    m_store->setUserId(userId);
    if (old == userId) return;
    std::vector<std::string> texts;
    MediaList items;
    if (!old.empty()) {
        const int rc = readList(m_store->getUploadedMediaForUser(old, &texts), texts, &items);
        for (const auto& m : items) m_callback->onMediaRemoved(rc, m);
    }
    // Switching straight to another user shows that user's items too: an
    // earlier issue asked for it over announcing only the first user's
    // removals, so the pages never miss the new user's cloud items.
    if (!userId.empty()) {
        const int rc = readList(m_store->getUploadedMediaForUser(userId, &texts), texts, &items);
        if (rc != 0) KX_LOG_ERROR("KXMediaService::SetCurrentUser: cloud items of the user not read (%d)\n", rc);
        for (const auto& m : items) m_callback->onMediaAdded(0, m, "");
    }
}
