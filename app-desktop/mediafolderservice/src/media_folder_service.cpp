#include "app-desktop/mediafolderservice/media_folder_service.h"

#include <cstdlib>

#include "app-desktop/mediafolderservice/folder_content_watch.h"

#include "plugin/proxies/set_aside_alerts.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/media_folder.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/platform/log_files.h"

using namespace KXMessageBus;
using namespace KXMessageBus::MediaFolderService;

namespace {

struct Command {
    const char* topic;
    void (KXMediaFolderServiceMsgBusClient::*handle)(KXMsgBusMessage*);
};

std::string payloadOf(const KXMsgBusMessage* message) {
    std::string text = message ? message->getPayload() : std::string();
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

}  // namespace

// Subscribed in this order; a topic not listed is only logged.
#define KX_MEDIA_FOLDER_COMMANDS(X)                              \
    X("kavex/zmr/command/appquit", onAppQuit)                    \
    X("kavex/mediafolder/command/getWatchList", onGetWatchList) \
    X("kavex/mediafolder/command/addWatch", onAddWatch)         \
    X("kavex/mediafolder/command/deleteWatch", onDeleteWatch)   \
    X("kavex/mediafolder/command/indexFolder", onIndexFolder)   \
    X("kavex/mediafolder/command/cancelIndex", onCancelIndex)

KXMediaFolderServiceMsgBusClient::KXMediaFolderServiceMsgBusClient(KXMsgBus* bus, MediaFolderOptions options)
    : KXMsgBusClient(bus, std::string()) {
    // Before the folder logic: opening its database may move a damaged file aside, which is logged.
    setUpLogging();
    m_folders = std::make_unique<MediaFolder_Win>(bus, std::move(options));
    setName(kName);
    // Asked of this endpoint itself, as a page asks for a run, so that it starts on the event thread.
    m_folders->setResume([this](const std::string& folder, bool preventZeroAlert) {
        if (m_quit) return;
        KXIndexFolderMsg request;
        request.setFolder(makeFileURI(folder));
        request.setPreventZeroAlert(preventZeroAlert);
        publishMessage(&request, false, 2);
    });
    // Asks this endpoint itself, through the broker, so that the run starts on the event thread as a scan does;
    // a run that finds nothing new shows no alert.
    m_contentWatch = std::make_unique<FolderContentWatch>([this](const std::string& folder) {
        if (m_quit) return;
        KXIndexFolderMsg request;
        request.setFolder(makeFileURI(folder));
        request.setPreventZeroAlert(true);
        publishMessage(&request, false, 2);
    });
    // What reaches the library by another road (the device service's import into the offload folder)
    // is not indexed again.
    m_folders->setAddedListener([this](const std::string& path) { m_contentWatch->known(path); });
}

KXMediaFolderServiceMsgBusClient::~KXMediaFolderServiceMsgBusClient() {
    m_folders->setAddedListener(nullptr);
    m_contentWatch.reset();
    m_quit = true;
    stopFlag = true;
    if (m_folders) m_folders->StopIndexing();
    detach();
    m_folders.reset();
}

void KXMediaFolderServiceMsgBusClient::stopEvents() {
    // The walk of a folder watches only the stop byte. The bus ends a client's event thread
    // only through stopEvents (the run loop's end and detach call it), so the base's stop follows.
    m_quit = true;
    stopFlag = true;
    if (m_folders) m_folders->StopIndexing();
    KXMsgBusClient::stopEvents();
}

void KXMediaFolderServiceMsgBusClient::onConnect(int resultCode) {
    if (resultCode != 0) return;
#define KX_SUBSCRIBE(topic, handler) subscribe(topic, 2);
    KX_MEDIA_FOLDER_COMMANDS(KX_SUBSCRIBE)
#undef KX_SUBSCRIBE
    followWatchedFolders();
    // The media service trashes files of the watched folders: it learns them from this list.
    SendWatchList(m_folders->WatchPaths());
    // Exactly the four characters: listeners compare the payload with "true".
    publish(kReadyTopic, KXMsgBusMessage("true", 4, 2, 1));
    m_folders->serviceConnected();
}

void KXMediaFolderServiceMsgBusClient::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    KX_LOG_INFO("%s: Processing topic: %s\n", "KXMediaFolderServiceMsgBusClient::onMessageReceipt", topic.c_str());
#define KX_COMMAND_ROW(t, handler) {t, &KXMediaFolderServiceMsgBusClient::handler},
    static const Command kCommands[] = {KX_MEDIA_FOLDER_COMMANDS(KX_COMMAND_ROW)};
#undef KX_COMMAND_ROW
    for (const Command& c : kCommands) {
        if (topic == c.topic) {
            (this->*c.handle)(message);
            return;
        }
    }
}

void KXMediaFolderServiceMsgBusClient::onAppQuit(KXMsgBusMessage*) {
    // The process goes on until its own quit topic or the launcher's stop.
    KX_LOG_INFO("Quit folderService\n");
    stopFlag = true;
    m_quit = true;
}

void KXMediaFolderServiceMsgBusClient::onGetWatchList(KXMsgBusMessage* message) {
    KXWatchFolderListMsg request;
    if (!request.deserialize(payloadOf(message))) return;
    m_folders->GetWatchList();
    SendWatchList(m_folders->WatchPaths());
}

void KXMediaFolderServiceMsgBusClient::onAddWatch(KXMsgBusMessage* message) {
    KXAddWatchFolderMsg request;
    if (!request.deserialize(payloadOf(message))) return;
    // After the quit the stop byte stays up: a walk must not go on or start.
    stopFlag = m_quit.load();
    m_cancel = false;
    m_folders->AddWatch(request.getFolder());
    // Followed before the list says so: a copy made once a client sees the folder listed is not missed.
    followWatchedFolders();
    SendWatchList(m_folders->WatchPaths());
}

void KXMediaFolderServiceMsgBusClient::onDeleteWatch(KXMsgBusMessage* message) {
    KXDeleteWatchFolderMsg request;
    if (!request.deserialize(payloadOf(message))) return;
    stopFlag = m_quit.load();
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_runningIndexCount > 0) {
        if (m_runningIndexCount == 1) stopFlag = true;
        m_cancel = true;
    }
    m_folders->RemoveWatchWithCallback(static_cast<int32_t>(request.getWatchReference()), this);
}

void KXMediaFolderServiceMsgBusClient::onIndexFolder(KXMsgBusMessage* message) {
    KXIndexFolderMsg request;
    if (!request.deserialize(payloadOf(message))) return;
    // Published before the folder logic is called: also when the folder cannot be indexed.
    KXIndexFolderStartMsg start;
    start.setFolderData(request.getFolderData());
    publishMessage(&start, false, 2);
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    ++m_runningIndexCount;
    stopFlag = m_quit.load();
    m_cancel = false;
    m_preventZeroAlert = request.getPreventZeroAlert();
    m_folders->IndexFolderWithCallback(request.getFolder(), this);
}

void KXMediaFolderServiceMsgBusClient::onCancelIndex(KXMsgBusMessage*) {
    stopFlag = true;
    m_cancel = true;
}

void KXMediaFolderServiceMsgBusClient::IndexFolderFinished(int folderCount, const KavexFileURI& folder) {
    {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_runningIndexCount = std::max(m_runningIndexCount - 1, 0);
    }
    KXIndexFolderFinishMsg finished;
    finished.setFolderCount(folderCount);
    finished.setFolderURI(folder);
    finished.setPreventZeroAlert(m_preventZeroAlert);
    publishMessage(&finished, false, 2);
}

void KXMediaFolderServiceMsgBusClient::SendWatchList(const std::vector<WatchInfo>& list) {
    std::vector<WatchFolderEntry> entries;
    entries.reserve(list.size());
    for (const WatchInfo& w : list) entries.push_back({w.path, w.reference, w.connected});
    KXWatchFolderListResponseMsg response;
    response.setFolders(entries);
    publishMessage(&response, false, 2);
}

void KXMediaFolderServiceMsgBusClient::WatchListChanged() {
    followWatchedFolders();
    SendWatchList(m_folders->WatchPaths());
}

void KXMediaFolderServiceMsgBusClient::followWatchedFolders() {
    std::vector<std::string> paths;
    for (const WatchInfo& w : m_folders->WatchPaths()) paths.push_back(w.path);
    if (m_contentWatch) m_contentWatch->follow(paths);
}

int KXMediaFolderServiceMsgBusClient::runningIndexCount() {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    return m_runningIndexCount;
}

KXProcessMediaFolder::KXProcessMediaFolder() : m_bus(new KXMsgBus(KXMediaFolderServiceMsgBusClient::kName, "127.0.0.1")) {}

KXProcessMediaFolder::~KXProcessMediaFolder() = default;

void KXMediaFolderServiceMsgBusClient::setUpLogging() {
    if (const LogSetup* logging = programLogSetup(KXProcessMediaFolder::kProcessName)) setUpProgramLogging(*logging);
}

int KXProcessMediaFolder::doWork() {
    // Damaged files this program moves aside are told to the user once the alert service is ready.
    SetAsideFileAlerts setAside(m_bus.get());
    auto endpoint = std::make_unique<KXMediaFolderServiceMsgBusClient>(m_bus.get());
    const int rc = connectAndRun(m_bus.get());
    if (rc == 0) m_bus->disconnect();
    // A walk still busy past the quit's deadline (a hung mount) uses the
    // endpoint and the folder logic: the process ends without freeing them.
    if (endpoint->folderLogic()->StopIndexing() != 0) {
        KX_LOG_WARNING("%s - indexing is still busy; the service ends without waiting for it\n", "KXProcessMediaFolder::doWork");
        std::_Exit(rc);
    }
    endpoint.reset();
    // Without a broker the service has nothing to do: it ends quietly. A port argument that is
    // not a port still ends with its own code.
    return rc == kExitNoBroker ? 0 : rc;
}

int KXProcessMediaFolder::doStop() { return stopBus(m_bus.get()); }

int mediaFolderServiceMain(int argc, char** argv) {
    auto* process = new KXProcessMediaFolder();  // the shell ends the process; see KXProcess::main
    process->setProcessName(KXProcessMediaFolder::kProcessName);
    const int rc = process->main(argc, argv);
    delete process;
    return rc;
}
