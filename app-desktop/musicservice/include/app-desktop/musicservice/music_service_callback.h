#pragma once
// The two interfaces through which the music library reaches back into the
// bus endpoint: its callbacks (downloads, notices) and its publishing helper.
#include <cstdint>
#include <string>

class KXMsgBus;
namespace KXMessageBus {
class KXMsgBase;
}

class KXMusicServiceCallback {
public:
    virtual ~KXMusicServiceCallback() = default;
    // Downloads and unpacks a song package; false once downloads were aborted.
    virtual bool DownloadSongTemplateWithRetries(int32_t songId, const std::string& url, int32_t packageSize,
                                                 const std::string& title, const std::string& downloadId,
                                                 std::string& templateJson) = 0;
    // The pages' side answers through these; the service answers requests directly.
    virtual void SendServiceReady() {}
    virtual void SendMusicCatalog(const std::string&) {}
    virtual void SendSongTemplate(const std::string&, const std::string&, const std::string&) {}
    virtual void SendDefaultSong(const std::string&, const std::string&, const std::string&) {}
    virtual void SendWaveformData(int32_t, int32_t, int32_t, int32_t, int32_t, const std::string&) {}
    virtual void SendSongInfoUpdate(int32_t songId, const std::string& songInfoJson) = 0;
    virtual void SendDownloadingSong(int32_t songId) = 0;
    virtual std::string NewDownloadId() = 0;
    virtual void ResetDownloadCount(const std::string& downloadId) = 0;
    virtual void SendVideoCatalog(const std::string&) {}
};

class KXMusicServiceBusHelper {
public:
    virtual ~KXMusicServiceBusHelper() = default;
    // Publishes on the message's default topic; 1 without a message.
    virtual int PublishMessage(KXMessageBus::KXMsgBase* message, bool retain, int qos, int* messageId) = 0;
    virtual std::string GetClientName() = 0;
    // " <client>: <text>" on "log", qos 0, not retained.
    virtual void PublishLog(const std::string& text) = 0;
    virtual KXMsgBus* GetMessageBus() = 0;
};
