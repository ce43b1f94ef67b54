#include "app-desktop/mediaservice/media_service_process.h"
#include "app-desktop/mediaservice/sync/sync_client.h"

#include <curl/curl.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <type_traits>

#include "app-desktop/mediaservice/kinetrax_telemetry_engine.h"
#include "app-desktop/mediaservice/video_thumbnailer.h"
#include "plugin/proxies/set_aside_alerts.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/alerts.h"
#include "sdk-core/messages/identity.h"
#include "sdk-core/messages/launcher.h"
#include "sdk-core/messages/media_folder.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/platform/bus_token.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/log_files.h"

using namespace KXMessageBus;
using namespace KXMessageBus::MediaService;

namespace {

// The last three go beyond the service's own eleven: the watched folders' list
// (they are library folders, whose files may be trashed), the exporter's
// presence (without an exporter a picture job fails at once instead of waiting
// out its deadline) and the set-aside alert's reindex (a damaged library file
// moved aside is reported and its items indexed again).
const char* const kTopics[] = {
    "kavex/media/command/mediareq",        "kavex/transcoder/status/presence",
    "kavex/launcher/command/servicesRequired", "kavex/media/command/mediaadd",
    "kavex/transcoder/command/create",     "kavex/media/command/mediadrive",
    "kavex/media/command/mediamove",       "kavex/identity/status/authentication",
    "kavex/exporter/status/status",        "kavex/exporter/status/progress",
    "kavex/media/command/swapphotothumb",   "kavex/mediafolder/status/folderList",
    "kavex/exporter/status/presence",      SetAsideFileAlerts::kReindexTopic,
};

KXMsgReturnCode returnCode(int code, const std::string& debug = std::string()) {
    KXMsgReturnCode rc;
    rc.setCode(code);
    if (!debug.empty()) rc.setDebugMessage(debug);
    return rc;
}

template <class M>
void fillList(M& message, const std::vector<KXSerializableMedia>& media) {
    for (const auto& m : media) message.addMedia(m);
}

// A list of this many records takes some megabytes as records, tree and text.
constexpr size_t kLongList = 200;

// The key of a list message's records: "Media" in most, "media" in the collection answer.
template <class M>
std::string recordListKey() {
    M probe;
    std::string key;
    probe.visitOwnFields([&](const char* k, auto& field, unsigned) {
        if constexpr (std::is_same_v<std::decay_t<decltype(field)>, fields::List<KXSerializableMedia>::Obj>) key = k;
    });
    return key;
}

// The text of a list message whose record list holds the records, the one the message would print:
// the message is printed with its first record alone, and the other records' texts, each printed on
// its own at the same depth, are put beside it. No copy of every record in the message and no tree of
// the whole answer is made. Empty when a printed form is not the one expected.
template <class M>
std::string listText(const M& message, const std::vector<KXSerializableMedia>& media) {
    static const std::string open = "\"" + recordListKey<M>() + "\":\t[";
    static const std::string close = "]\n}";
    auto inList = [](const KXSerializableMedia& record, std::string* out) {
        M alone;
        alone.addMedia(record);
        const std::string text = alone.serialize();
        const size_t at = text.find(open);
        if (at == std::string::npos || text.size() < at + open.size() + close.size() ||
            text.compare(text.size() - close.size(), close.size(), close) != 0)
            return false;
        *out = text.substr(at + open.size(), text.size() - close.size() - at - open.size());
        return true;
    };
    std::string first;
    if (media.empty() || !inList(media.front(), &first)) return {};
    M withFirst = message;
    withFirst.addMedia(media.front());
    std::string text = withFirst.serialize();
    const size_t at = text.find(open + first + "]");
    if (at == std::string::npos) return {};
    const size_t firstSize = first.size();
    std::string list = std::move(first);
    std::string record;
    for (size_t i = 1; i < media.size(); ++i) {
        if (!inList(media[i], &record)) return {};
        list += ", ";
        list += record;
    }
    text.replace(at + open.size(), firstSize, list);
    return text;
}

}  // namespace

MediaServiceMsgBusClient::MediaServiceMsgBusClient(KXMsgBus* bus, MediaServiceOptions options)
    : KXMsgBusClient(bus, ""), m_flushInterval(options.noticeFlushInterval) {
    setName(kName);
    // The program's log and its banner come first: the service logs as it starts.
    if (const LogSetup* logging = programLogSetup(KXProcessMedia::kProcessName)) setUpProgramLogging(*logging);
    m_service.reset(new KXMediaService(this, this, std::move(options)));
    m_flusher = std::thread([this] { runFlusher(); });
}

MediaServiceMsgBusClient::~MediaServiceMsgBusClient() {
    shutdown();
    detach();
}

void MediaServiceMsgBusClient::shutdown() {
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        m_flusherStop = true;
    }
    m_pendingCond.notify_all();
    if (m_flusher.joinable()) m_flusher.join();
    if (m_service) m_service->stop();
    // What is still pending goes out before the connection closes: dropping it would leave the
    // pages showing records the service has already changed (MediaUpdatedNoticesAreCoalesced).
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        if (m_pending) {
            publishMessage(m_pending.get(), false, 2);
            m_pending.reset();
            m_pendingZemis.clear();
        }
    }
    // A stopped service is no longer ready: a later subscriber must not think so.
    clearRetainedTopic(kReadyTopic);
}

void MediaServiceMsgBusClient::onConnect(int resultCode) {
    if (resultCode != 0) return;
    for (const char* topic : kTopics) subscribe(topic, 2);
    // A media folder service that is already running answers with its watched folders.
    MediaFolderService::KXWatchFolderListMsg folders;
    publishMessage(&folders, false, 2);
    // Exactly the four characters: listeners compare the payload with "true".
    publish(kReadyTopic, KXMsgBusMessage("true", 4, 2, 1));
}

void MediaServiceMsgBusClient::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    if (!message || !m_service) return;
    handleMessage(topic, message);
    // Its parse leaves freed memory the allocator keeps: given back at the flusher's next pass.
    if (size_t(message->getLength()) >= KXMediaService::kLargeMessageBytes) m_releaseMemory = 2;
}

void MediaServiceMsgBusClient::handleMessage(const std::string& topic, KXMsgBusMessage* message) {
    std::string payload = message->getPayload();
    while (!payload.empty() && payload.back() == '\0') payload.pop_back();
    if (topic == "kavex/transcoder/status/presence") {
        onTranscoderPresence(payload);
    } else if (topic == "kavex/identity/status/authentication") {
        Authentication::KXMsgAuthenticationResp auth;
        if (!auth.deserialize(payload)) return;
        std::string user;
        // An id that does not decrypt keeps the previous user: handing the service an
        // empty one would sign it out and write the upload rows for no user. The
        // line is the only trace of a status the service could not read.
        if (!auth.getKavexUserid().empty() && !decryptBusToken(auth.getKavexUserid(), &user)) {
            KX_LOG_WARNING("MediaServiceMsgBusClient: authentication status with an unreadable user id\n");
            return;
        }
        m_service->SetCurrentUser(user);
    } else if (topic == MediaFolderService::KXWatchFolderListResponseMsg::kTopic) {
        MediaFolderService::KXWatchFolderListResponseMsg list;
        if (!list.deserialize(payload)) return;
        std::vector<std::string> folders;
        for (const auto& f : list.getFolderList()) folders.push_back(f.getWatchPath());
        m_service->SetWatchedFolders(folders);
        m_watchedFolders = folders;
        if (m_reindexWaiting) indexWatchedFoldersAgain();
    } else if (topic == "kavex/media/command/mediadrive") {
        KXMsgSetMediaDriveStatus drive;
        if (drive.deserialize(payload)) m_service->SetMediaDriveStatus(drive);
    } else if (topic == SetAsideFileAlerts::kReindexTopic) {
        onReindexLibrary(payload);
    } else if (topic == "kavex/launcher/command/servicesRequired") {
        // Read and ignored: the launcher's answers to other services.
    } else {
        m_service->HandleMessage(topic, payload);
    }
}

void MediaServiceMsgBusClient::onReindexLibrary(const std::string& payload) {
    KXMsgAlertCTAWithAlertId answer;
    if (!answer.deserialize(payload)) return;
    KX_LOG_INFO("MediaServiceMsgBusClient: the watched folders are indexed again into the new library\n");
    KXMsgAlertComplete done;
    done.alert().setUpResolvedStyle1Alert(SetAsideFileAlerts::kMediaLibraryAlert, uint64_t(answer.getAlertUUId()));
    publishMessage(&done, false, 2);
    if (!m_watchedFolders.empty()) {
        indexWatchedFoldersAgain();
        return;
    }
    // Not listed yet: asked for, and indexed when the list comes.
    m_reindexWaiting = true;
    MediaFolderService::KXWatchFolderListMsg folders;
    publishMessage(&folders, false, 2);
}

void MediaServiceMsgBusClient::indexWatchedFoldersAgain() {
    m_reindexWaiting = false;
    for (const std::string& folder : m_watchedFolders) {
        MediaFolderService::KXIndexFolderMsg index;
        index.setFolder(makeFileURI(folder));
        publishMessage(&index, false, 2);
    }
}

void MediaServiceMsgBusClient::onTranscoderPresence(const std::string& payload) {
    const auto root = readBusPayload("kavex/transcoder/status/presence", payload);
    const KXMessageBus::JsonItem* flag = root && root->isObject() ? root->find("present") : nullptr;
    const bool present = flag && flag->kind() == KXMessageBus::JsonKind::True;
    std::lock_guard<std::recursive_mutex> lock(m_presenceMutex);
    m_transcoderPresent = present;
    if (present) m_presenceCond.notify_all();
}

bool MediaServiceMsgBusClient::requireTranscoder() {
    std::unique_lock<std::recursive_mutex> lock(m_presenceMutex);
    int timeouts = 0;
    while (!m_transcoderPresent) {
        if (timeouts == 3) return false;
        Launcher::KXMsgLaunchServices ask;
        ask.addService("transcoder");
        ask.setId(kName);
        publishMessage(&ask, false, 2);
        if (m_presenceCond.wait_for(lock, std::chrono::seconds(10)) == std::cv_status::timeout) ++timeouts;
    }
    return true;
}

int MediaServiceMsgBusClient::publishMessage(KXMsgBase* message, bool retain, int qos, int* messageId) {
    return KXMsgBusClient::publishMessage(message, retain, qos, messageId);
}

// ---- results

void MediaServiceMsgBusClient::onMediaAdded(int code, const Media& media, const std::string& debugMessage) {
    KXMsgMediaAdded m;
    m.setMedia(media);
    m.setReturnCode(returnCode(code, debugMessage));
    publishMessage(&m, false, 2);
}

void MediaServiceMsgBusClient::onMediaRemoved(int code, const Media& media) {
    KXMsgMediaRemoved m;
    m.setMedia(media);
    m.setReturnCode(returnCode(code, ""));
    publishMessage(&m, false, 2);
}

void MediaServiceMsgBusClient::onMediaDeleted(int code, const Media& media, bool forceWebDelete,
                                              const std::string& debugMessage) {
    KXMsgMediaDeleted m;
    m.setMedia(media);
    m.setReturnCode(returnCode(code, debugMessage));
    m.setForceWebDelete(forceWebDelete);
    publishMessage(&m, false, 2);
}

void MediaServiceMsgBusClient::onMediaUpdatedWithReason(int code, const MediaList& media, const std::string& reason) {
    if (media.empty()) return;
    if (reason == "changed_date_time") {
        // Offers to show the first changed item in the library.
        KXSerializableCallToAction cta;
        cta.setMessage("Show in Media Library");
        cta.setReplyTopic("kavex/media/command/showincatalog");
        cta.setDefault(true);
        cta.setContext(media.front().getZemi());
        KXMsgAlertNewRequest alert;
        KXSerializableAlertData& data = alert.alert();
        data.setAlertId("MS100");
        data.setCta({cta});
        // The alert service numbers alerts; the record is written only with these set.
        data.setId(0);
        data.setGenerated(int64_t(std::time(nullptr)));
        data.setResponseRequired(false);
        data.setResolved(false);
        data.setAlertStyleValue(2);
        publishMessage(&alert, false, 2);
    }
    auto message = std::make_unique<KXMsgMediaUpdated>();
    message->setSender(getName());
    fillList(*message, media);
    message->setUpdateReason(reason == "changed_date_time" ? std::string() : reason);
    message->setReturnCode(returnCode(code));
    queueMediaUpdated(std::move(message));
}

void MediaServiceMsgBusClient::queueMediaUpdated(std::unique_ptr<KXMsgMediaUpdated> message) {
    std::vector<std::string> zemis;
    for (const auto& m : message->getMedia()) zemis.push_back(m.getZemi());
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    // A notice about other media pushes the pending one out; about the same, replaces it.
    if (m_pending && m_pendingZemis != zemis) publishMessage(m_pending.get(), false, 2);
    m_pending = std::move(message);
    m_pendingZemis = std::move(zemis);
}

void MediaServiceMsgBusClient::runFlusher() {
    std::unique_lock<std::mutex> lock(m_pendingMutex);
    while (!m_flusherStop) {
        if (m_pending) {
            publishMessage(m_pending.get(), false, 2);
            m_pending.reset();
            m_pendingZemis.clear();
        }
        // Twice: what the bus's threads free after the handling goes on the next pass.
        if (m_releaseMemory > 0) {
            --m_releaseMemory;
            releaseFreedMemory();
        }
        m_pendingCond.wait_for(lock, m_flushInterval);
    }
}

template <class M>
void MediaServiceMsgBusClient::publishList(M& message, const MediaList& media) {
    if (media.size() >= kLongList) {
        message.setSender(getName());
        const std::string text = listText(message, media);
        if (!text.empty()) {
            publish(message.getDefaultTopic(), KXMsgBusMessage(text, 2, 0));
            // Set once the answer is out: the flusher's passes that give the memory back come after it.
            m_releaseMemory = 2;
            return;
        }
        // A printed form that no longer matches the splice (a catalogue change the tests would miss).
        KX_LOG_WARNING("MediaServiceMsgBusClient: a list answer is written the plain way\n");
    }
    fillList(message, media);
    publishMessage(&message, false, 2);
    if (media.size() >= kLongList) m_releaseMemory = 2;
}

void MediaServiceMsgBusClient::onMediaInfo(int code, const MediaList& media, const std::string& requestId,
                                           const std::string& userId, int more) {
    KXMsgMediaInfo m;
    m.setRequestid(requestId);
    m.setKavexUserID(userId);
    m.setReturnCode(returnCode(code));
    m.setId(requestId);
    if (more > 0) m.setMore(more);
    publishList(m, media);
}

void MediaServiceMsgBusClient::onRecentlyAddedInfo(int code, const MediaList& media, const std::string& requestId,
                                                   int more) {
    KXMsgRecentlyAddedInfo m;
    m.setRequestid(requestId);
    m.setReturnCode(returnCode(code));
    m.setId(requestId);
    if (more > 0) m.setMore(more);
    publishList(m, media);
}

void MediaServiceMsgBusClient::onExportedMediaInfo(int code, const MediaList& media, const std::string& requestId,
                                                   int more) {
    KXMsgExportedMediaInfo m;
    m.setRequestid(requestId);
    m.setReturnCode(returnCode(code));
    m.setId(requestId);
    if (more > 0) m.setMore(more);
    publishList(m, media);
}

void MediaServiceMsgBusClient::onMediaSet(int code, const MediaList& media, const std::string& requestId) {
    KXMsgMediaSet m;
    m.setRequestid(requestId);
    m.setReturnCode(returnCode(code));
    publishList(m, media);
}

void MediaServiceMsgBusClient::onFolderContents(int code, const MediaList& media, const KXMsgFolderContentsReq& request) {
    if (!request.getReplyTopic().empty()) {
        KXMsgFolderContentsResponseInfo r;
        r.setReturnCode(returnCode(code));
        r.setDefaultTopic(request.getReplyTopic());
        publishList(r, media);
        return;
    }
    KXMsgMediaInfo m;
    m.setReturnCode(returnCode(code));
    publishList(m, media);
}

void MediaServiceMsgBusClient::onFolderMoved(int code, const KXMsgMoveLibraryFolder& request) {
    // Without a reply topic there is nowhere to answer; the move itself is done.
    if (request.getReplyTopic().empty()) return;
    KXMsgMoveFolderResponseInfo r;
    r.setReturnCode(returnCode(code));
    reply(&request, &r);
}

void MediaServiceMsgBusClient::onCollectionMediaInfo(int code, const MediaList& media) {
    KXMsgCollectionMediaInfo m;
    (void)code;  // the message has no return code; failures are logged by the service
    publishList(m, media);
}

void MediaServiceMsgBusClient::onCollectionList(int code, const std::vector<KXSerializableCollection>& list) {
    KXMsgCollectionListInfo m;
    for (const auto& c : list) m.addCollection(c);
    (void)code;
    publishMessage(&m, false, 2);
}

// ---- the process

KXProcessMedia::KXProcessMedia() : m_bus(new KXMsgBus(kBusClientId, "127.0.0.1")) {}

KXProcessMedia::~KXProcessMedia() = default;

int KXProcessMedia::doWork() {
    curl_global_init(CURL_GLOBAL_DEFAULT);

    // The engine outlives the client and the service that use it.
    KinetraxTelemetryEngine telemetry;
    MediaServiceOptions options;
    std::unique_ptr<KavexFileManager> files(newFileManager());
    options.telemetryDataFolder = files->InstallDirectoryFor(1)->getPath();
    options.telemetry = &telemetry;
    // Damaged files this program moves aside are told to the user once the alert service is ready.
    SetAsideFileAlerts setAside(m_bus.get());
    auto media = std::make_unique<MediaServiceMsgBusClient>(m_bus.get(), std::move(options));
    std::unique_ptr<KXMsgBusClient> sync = m_syncFactory ? m_syncFactory(m_bus.get()) : nullptr;
    const int rc = connectAndRun(m_bus.get());
    media->shutdown();
    if (rc == 0) m_bus->disconnect();
    sync.reset();
    media.reset();
    return rc;
}

int KXProcessMedia::doStop() { return stopBus(m_bus.get()); }

int mediaServiceMain(int argc, char** argv) {
    VideoThumbnailer::keepFrameBuffersInHeap();
    auto* process = new KXProcessMedia();  // the shell ends the process; see KXProcess::main
    process->setProcessName(KXProcessMedia::kProcessName);
    process->setSyncClientFactory(makeSyncServiceClient);
    const int rc = process->main(argc, argv);
    delete process;
    return rc;
}
