#include "app-desktop/host/host_bus_client.h"

#include "sdk-core/messages/media_folder.h"
#include "sdk-core/platform/file_uri.h"

namespace {
const char* kRequestAppQuit = "kavex/zmr/command/requestappquit";
const char* kMediaReady = "kavex/media/command/ready";
const char* kMediaFolderReady = "kavex/mediafolder/status/ready";
const char* kExporterReady = "kavex/exporter/status/ready";
const char* kAnalyticsStatus = "kavex/analytics/status/status";
}  // namespace

HostBusClient::HostBusClient(KXMsgBus* bus, Handlers handlers)
    : KXMsgBusClient(bus, "zmr"), m_handlers(std::move(handlers)) {}

HostBusClient::~HostBusClient() { detach(); }

void HostBusClient::subscribeHostTopics() {
    subscribe(kRequestAppQuit, 2);
    for (const char* t : {kMediaReady, kMediaFolderReady, kExporterReady}) subscribe(t, 2);
    subscribe(kAnalyticsStatus, 2);
}

void HostBusClient::indexOffloadFolderOnce(const std::string& folder) {
    std::lock_guard<std::mutex> g(m_indexLock);
    m_indexFolder = folder;
}

// The folder is the one the settings step found on the first run, handed over before the
// connection: this runs on the bus thread, and the settings object belongs to the main thread.
void HostBusClient::indexOffloadFolder() {
    if (!m_mediaReady || !m_mediaFolderReady || !m_exporterReady) return;
    std::string folder;
    {
        std::lock_guard<std::mutex> g(m_indexLock);
        folder.swap(m_indexFolder);
    }
    if (folder.empty()) return;
    KXMessageBus::MediaFolderService::KXIndexFolderMsg index;
    index.setFolder(makeFileURI(folder));
    index.setPreventZeroAlert(true);
    publishMessage(&index, false, 2);
}

// "true" at the start of the payload counts; "false", JSON or nothing do not.
bool HostBusClient::announcesReady(const std::string& topic, const char* expected, KXMsgBusMessage* message) const {
    return topic == expected && message && message->getLength() >= 4 && std::string(message->data(), 4) == "true";
}

void HostBusClient::onMediaReady(const std::string& topic, KXMsgBusMessage* message) {
    if (!announcesReady(topic, kMediaReady, message)) return;
    m_mediaReady = true;
    if (m_handlers.mediaReady) m_handlers.mediaReady();
    indexOffloadFolder();
}

void HostBusClient::onMediaFolderReady(const std::string& topic, KXMsgBusMessage* message) {
    if (!announcesReady(topic, kMediaFolderReady, message)) return;
    m_mediaFolderReady = true;
    indexOffloadFolder();
}

void HostBusClient::onExporterReady(const std::string& topic, KXMsgBusMessage* message) {
    if (!announcesReady(topic, kExporterReady, message)) return;
    m_exporterReady = true;
    if (m_handlers.exporterReady) m_handlers.exporterReady();
    indexOffloadFolder();
}

void HostBusClient::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    if (topic == kRequestAppQuit) {
        if (m_handlers.quitRequested) m_handlers.quitRequested();
    } else if (topic == kMediaReady) {
        onMediaReady(topic, message);
    } else if (topic == kMediaFolderReady) {
        onMediaFolderReady(topic, message);
    } else if (topic == kExporterReady) {
        onExporterReady(topic, message);
    } else if (topic == kAnalyticsStatus) {
        if (m_handlers.analyticsStatus) m_handlers.analyticsStatus();
    }
}
