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
#include "sdk-core/messages/music_service.h"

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

class MusicServiceMsgBusProxy : public KXServiceProxyClient, public KXMusicServiceInterface {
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
    // The four texts are base-10 integers as strtol reads them (white space and
    // a sign allowed before the digits). A text without digits or outside the
    // int range sends nothing: false.
    virtual bool requestWaveformData(uint32_t songId, const std::string& durationSecs, const std::string& numSamples,
                                     const std::string& offsetStart, const std::string& offsetDuration);
    virtual void requestVideoCatalog();

    // The music service's own operations: nothing here (the bus requests above stand for them).
    void UpdateCatalog(const std::string&) override {}
    void UpdateSongTemplates(const std::string&) override {}
    int32_t GetSongRecordCount() override { return 0; }
    void GetSongList(std::string&, bool) override {}
    void RemoveSongsFromDatabaseByVersion(int32_t) override {}
    bool IsSongInDatabase(int32_t) override { return false; }
    void GetSongInfo(int32_t, std::string&) override {}
    int32_t GetSongVersionNum(int32_t) override { return 0; }
    void RemoveSongFromDatabase(int32_t) override {}
    void GetDefaultSongInfo(int32_t&, std::string&) override {}
    void GetDefaultSongInfo(std::string&) override {}
    bool HasDefaultSong() override { return false; }
    void GetSongTrackData(int32_t&, std::string&, std::string&, bool) override {}
    void AddSongTrackData(int32_t, const std::string&) override {}
    void GetGenreList(std::string&) override {}
    void GetVibeList(std::string&) override {}
    void GetDurationList(std::string&) override {}
    void CreateSongWaveformDatFiles(int32_t, const std::string&) override {}
    void GetSongWaveformData(int32_t, int32_t, int32_t, int32_t, int32_t, std::string&) override {}

    // strtol-style base-10 reading; false without digits or outside int.
    static bool readInt(const std::string& text, int* value);

private:
    void send(KXMessageBus::KXMsgBase& message, bool retain);
    KXMusicServiceCallback* m_callback;
};
