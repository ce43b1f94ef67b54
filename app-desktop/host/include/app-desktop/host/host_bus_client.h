#pragma once
// The host's own subscriptions on its connection "zmr": quit requests, the
// identity service's credentials-stored status, and the readiness of the
// media, media-folder and exporter services, after which a first run's
// existing offload folder is indexed once. Handlers run on the client's event
// thread and only post to the main thread or wake the identity wait.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "sdk-core/msgbus/msgbus_client.h"

class HostBusClient : public KXMsgBusClient {
public:
    struct Handlers {
        std::function<void()> quitRequested;
        std::function<void(bool)> credentialsStored;
        std::function<void()> mediaReady;     // the media service announced itself
        std::function<void()> exporterReady;  // the exporter announced itself
    };
    HostBusClient(KXMsgBus* bus, Handlers handlers);
    ~HostBusClient() override;

    void onConnect(int resultCode) override;
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

    // The folder to index once all three services are ready (set before connecting).
    void indexOffloadFolderOnce(const std::string& folder);

private:
    void indexWhenReady();
    Handlers m_handlers;
    std::atomic<bool> m_mediaReady{false}, m_mediaFolderReady{false}, m_exporterReady{false};
    std::mutex m_indexLock;  // guards m_indexFolder
    std::string m_indexFolder;
};
