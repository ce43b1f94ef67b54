#include "app-desktop/host/host_bus_client.h"

#include "sdk-core/messages/identity.h"
#include "sdk-core/messages/media_folder.h"
#include "sdk-core/platform/file_uri.h"

namespace {
const char* kRequestAppQuit = "kavex/zmr/command/requestappquit";
const char* kOwnQuit = "kavex/zmr/command/quit";
const char* kCredentialsStored = "kavex/identity/status/isCredentialsStored";
const char* kMediaReady = "kavex/media/command/ready";
const char* kMediaFolderReady = "kavex/mediafolder/status/ready";
const char* kExporterReady = "kavex/exporter/status/ready";
}  // namespace

HostBusClient::HostBusClient(KXMsgBus* bus, Handlers handlers)
    : KXMsgBusClient(bus, "zmr"), m_handlers(std::move(handlers)) {}

HostBusClient::~HostBusClient() { detach(); }

void HostBusClient::onConnect(int) {
    subscribe(kRequestAppQuit, 2);
    subscribe(kOwnQuit, 2);
    subscribe(kCredentialsStored, 2);
    for (const char* t : {kMediaReady, kMediaFolderReady, kExporterReady}) subscribe(t, 2);
}

void HostBusClient::indexOffloadFolderOnce(const std::string& folder) {
    std::lock_guard<std::mutex> g(m_indexLock);
    m_indexFolder = folder;
}

void HostBusClient::indexWhenReady() {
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

void HostBusClient::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    if (topic == kRequestAppQuit || topic == kOwnQuit) {
        if (m_handlers.quitRequested) m_handlers.quitRequested();
    } else if (topic == kMediaReady || topic == kMediaFolderReady || topic == kExporterReady) {
        // "true" at the start of the payload counts; "false", JSON or nothing do not.
        if (!message || message->getLength() < 4 || std::string(message->data(), 4) != "true") return;
        (topic == kMediaReady ? m_mediaReady : topic == kMediaFolderReady ? m_mediaFolderReady : m_exporterReady) = true;
        if (topic == kMediaReady && m_handlers.mediaReady) m_handlers.mediaReady();
        if (topic == kExporterReady && m_handlers.exporterReady) m_handlers.exporterReady();
        indexWhenReady();
    } else if (topic == kCredentialsStored && message) {
        KXMessageBus::Authentication::KXMsgAuthenticationCredentialsStored status;
        if (status.deserialize(message->getPayload()) && m_handlers.credentialsStored)
            m_handlers.credentialsStored(status.getCredentialsStored());
    }
}
