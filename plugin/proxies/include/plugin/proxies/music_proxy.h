#pragma once
// The bus side of the music service for the storyteller's pages: catalogue,
// song template, default song, waveform and video catalogue requests, and
// their answers through the callback. Answers are not matched to requests.
//
// Threads: requests from any thread; receipt and callbacks on the event thread.
#include <cstdint>
#include <string>

#include "plugin/proxies/service_proxy.h"
#include "sdk-core/messages/music.h"

class KXMusicServiceCallback {
public:
    virtual void serviceReady() {}
    virtual void musicCatalogReceived(const std::string& /*catalog*/) {}
    virtual void songTemplateReceived(const std::string& /*songId*/, const std::string& /*path*/,
                                      const std::string& /*songTemplate*/) {}
    virtual void defaultSongReceived(const std::string& /*songId*/, const std::string& /*path*/,
                                     const std::string& /*song*/) {}
    virtual void waveformDataReceived(const std::string& /*songId*/, uint32_t /*durationSecs*/,
                                      uint32_t /*numSamples*/, uint32_t /*offsetStart*/, uint32_t /*offsetDuration*/,
                                      const std::string& /*waveform*/) {}
    virtual void songInfoUpdated(int /*songId*/, const std::string& /*songInfo*/) {}
    virtual void songDownloading(int /*songId*/) {}
    virtual void videoCatalogReceived(const std::string& /*catalog*/) {}

protected:
    ~KXMusicServiceCallback() = default;
};

class MusicServiceMsgBusProxy : public KXServiceProxyClient {
public:
    // callback is not owned and must outlive the proxy.
    MusicServiceMsgBusProxy(KXMsgBus* bus, KXMusicServiceCallback* callback);
    ~MusicServiceMsgBusProxy() override;
    MusicServiceMsgBusProxy(const MusicServiceMsgBusProxy&) = delete;
    MusicServiceMsgBusProxy& operator=(const MusicServiceMsgBusProxy&) = delete;

    void onConnect(int resultCode) override;
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

    // Retained, so a music service that starts later still gets it.
    virtual void requestMusicCatalog();
    virtual void requestSongTemplate(uint32_t songId);
    virtual void requestDefaultSong();
    // The four texts are base-10 integers (white space and a sign allowed
    // before the digits). A text without digits, out of range or negative
    // sends nothing: false.
    virtual bool requestWaveformData(uint32_t songId, const std::string& durationSecs, const std::string& numSamples,
                                     const std::string& offsetStart, const std::string& offsetDuration);
    virtual void requestVideoCatalog();

    // strtol-style base-10 reading; false without digits or outside int.
    static bool readInt(const std::string& text, int* value);

private:
    void send(KXMessageBus::KXMsgBase& message, bool retain);
    KXMusicServiceCallback* m_callback;
};
