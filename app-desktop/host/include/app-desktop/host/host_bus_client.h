#pragma once
// The host's own subscriptions on its connection "zmr": quit requests, the
// analytics service's status, and the readiness of the media, media-folder and
// exporter services, after which a first run's existing offload folder is
// indexed once. Handlers run on the client's event thread and only post to the
// main thread or report the analytics start. (The identity answer comes through
// the host's identity proxy.)
#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "sdk-core/msgbus/msgbus_client.h"

class HostBusClient : public KXMsgBusClient {
public:
    struct Handlers {
        std::function<void()> quitRequested;
        std::function<void()> mediaReady;     // the media service announced itself
        std::function<void()> exporterReady;  // the exporter announced itself
        std::function<void()> analyticsStatus;  // the analytics service announced its status
    };
    HostBusClient(KXMsgBus* bus, Handlers handlers);
    ~HostBusClient() override;

    // Subscribes the host topics again on every connection.
    void onConnect(int resultCode) override { subscribeHostTopics(); }
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

    // The folder to index once all three services are ready (set before connecting).
    void indexOffloadFolderOnce(const std::string& folder);

    // subscribeHostTopics, onMediaReady, onMediaFolderReady and indexOffloadFolder are
    // the host window's own steps, held by the host's bus client: it receives the
    // announcements, and it is tested without a window.
    void subscribeHostTopics();
    // A "true" announcement of the media or the media folder service; the last
    // of the three readiness announcements indexes the offload folder once.
    void onMediaReady(const std::string& topic, KXMsgBusMessage* message);
    void onMediaFolderReady(const std::string& topic, KXMsgBusMessage* message);
    void onExporterReady(const std::string& topic, KXMsgBusMessage* message);
    // Publishes the index request when all three services are ready, at most once.
    void indexOffloadFolder();

private:
    bool announcesReady(const std::string& topic, const char* expected, KXMsgBusMessage* message) const;
    Handlers m_handlers;
    std::atomic<bool> m_mediaReady{false}, m_mediaFolderReady{false}, m_exporterReady{false};
    std::mutex m_indexLock;  // guards m_indexFolder
    std::string m_indexFolder;
};
