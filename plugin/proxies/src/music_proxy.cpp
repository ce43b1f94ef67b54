/*
 * Links a music service on the message bus to a KXMusicServiceCallback. Once the bus connects, the
 * proxy subscribes to the answer topics; each message that arrives is then matched by topic, read
 * into its typed message and handed to the callback as plain values. In the other direction, the
 * request methods fill a message and pass it through send, which publishes it and returns nothing.
 * Answers come back later through the callback, so a request method does not wait for one.
 */
#include "plugin/proxies/music_proxy.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "sdk-core/gcore/logger.h"

using namespace KXMessageBus::MusicService;

namespace {
// onConnect subscribes to these names and onMessageReceipt compares against them, so a new topic
// has to be added in both places or its messages are never delivered or fall through unread.
constexpr const char* kReady = "kavex/music/command/ready";
constexpr const char* kCatalog = "kavex/music/command/catalogresponse";
constexpr const char* kTemplate = "kavex/music/command/songtemplateresponse";
constexpr const char* kDefaultSong = "kavex/music/command/defaultsongresponse";
constexpr const char* kWaveform = "kavex/music/command/waveformdataresponse";
constexpr const char* kSongInfo = "kavex/music/command/songinfoupdate";
constexpr const char* kDownloading = "kavex/music/command/songdownloading";
constexpr const char* kVideoCatalog = "kavex/music/command/videocatalogresponse";
}  // namespace

MusicServiceMsgBusProxy::MusicServiceMsgBusProxy(KXMsgBus* bus, KXMusicServiceCallback* callback)
    : KXServiceProxyClient(bus), m_callback(callback) {}

// Detaching here, while the derived part still exists, matters because a virtual call made after
// this body ends no longer reaches this class's onMessageReceipt.
MusicServiceMsgBusProxy::~MusicServiceMsgBusProxy() { detach(); }

void MusicServiceMsgBusProxy::onConnect(int) {
    for (const char* t : {kReady, kCatalog, kTemplate, kDefaultSong, kWaveform, kSongInfo, kDownloading, kVideoCatalog})
        subscribe(t, 2);
}

// With no callback a message is logged and dropped. A payload that readMessage rejects also ends
// quietly: the callback is skipped, so it never sees a half-filled message.
void MusicServiceMsgBusProxy::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    KX_LOG_INFO("%s - topic: %s\n", "MusicServiceMsgBusProxy::onMessageReceipt", topic.c_str());
    if (!m_callback)
        return;
    if (topic == kReady) {
        // The arrival of the message is the whole signal: its payload is not looked at.
        m_callback->serviceReady();
    } else if (topic == kCatalog) {
        KXMusicCatalogResponseMsg m;
        if (readMessage(message, m))
            m_callback->musicCatalogReceived(m.getMusicCatalog());
    } else if (topic == kTemplate) {
        KXSongTemplateResponseMsg m;
        if (readMessage(message, m))
            m_callback->songTemplateReceived(std::to_string(m.getSongId()), m.getSongFilePath(), m.getSongTemplate());
    } else if (topic == kDefaultSong) {
        KXDefaultSongResponseMsg m;
        if (readMessage(message, m))
            m_callback->defaultSongReceived(std::to_string(m.getSongId()), m.getSongFilePath(), m.getDefaultSong());
    } else if (topic == kWaveform) {
        KXWaveformDataResponseMsg m;
        if (readMessage(message, m))
            m_callback->waveformDataReceived(std::to_string(m.getSongId()), static_cast<uint32_t>(m.getDurationSecs()),
                                             static_cast<uint32_t>(m.getNumSamples()),
                                             static_cast<uint32_t>(m.getOffsetStartKey()),
                                             static_cast<uint32_t>(m.getOffsetDurationKey()), m.getWaveformDataKey());
    } else if (topic == kSongInfo) {
        KXSongUpdateMsg m;
        if (readMessage(message, m))
            m_callback->songInfoUpdated(m.getSongId(), m.getSongInfoJSON());
    } else if (topic == kDownloading) {
        KXSongDownloadingMsg m;
        if (readMessage(message, m))
            m_callback->songDownloading(m.getSongId());
    } else if (topic == kVideoCatalog) {
        KXMusicVideoCatalogResponseMsg m;
        if (readMessage(message, m))
            m_callback->videoCatalogReceived(m.getVideoCatalogKey());
    }
}

void MusicServiceMsgBusProxy::send(KXMessageBus::KXMsgBase& message, bool retain) {
    // The id is set from the message's own default topic on every send, so the request methods
    // need not set it.
    message.setId(message.getDefaultTopic());
    // The bus logs a publish that fails.
    publishMessage(&message, retain, 2);
}

bool MusicServiceMsgBusProxy::readInt(const std::string& text, int* value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so an old ERANGE would make a good number
    // look bad.
    errno = 0;
    const long v = std::strtol(begin, &end, 10);
    // The INT range is tested apart from ERANGE because long can be wider than int: with a 64-bit
    // long, "3000000000" converts without error but exceeds 2147483647 and is refused. Empty text
    // leaves end at begin and is refused too. On refusal *value stays untouched.
    if (end == begin || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    *value = static_cast<int>(v);
    return true;
}

void MusicServiceMsgBusProxy::requestMusicCatalog() {
    KXMusicCatalogRequestMsg m;
    send(m, true);
}

void MusicServiceMsgBusProxy::requestSongTemplate(uint32_t songId) {
    KXSongTemplateRequestMsg m;
    m.setSongId(static_cast<int>(songId));
    send(m, false);
}

void MusicServiceMsgBusProxy::requestDefaultSong() {
    KXDefaultSongRequestMsg m;
    send(m, false);
}

// The four texts are converted before any message is built, so one bad value means nothing is
// published. The first bad one is named in the log and gives false. True means the request was
// handed to send, not that the publish succeeded.
bool MusicServiceMsgBusProxy::requestWaveformData(uint32_t songId, const std::string& durationSecs,
                                                  const std::string& numSamples, const std::string& offsetStart,
                                                  const std::string& offsetDuration) {
    int values[4];
    // texts, kNames and values share one index order; the setters below rely on it, with values[2]
    // being the offset start.
    const std::string* texts[4] = {&durationSecs, &numSamples, &offsetStart, &offsetDuration};
    static const char* const kNames[4] = {"duration", "sample count", "offset start", "offset duration"};
    for (int i = 0; i < 4; ++i) {
        if (!readInt(*texts[i], &values[i])) {
            KX_LOG_ERROR("MusicServiceMsgBusProxy::requestWaveformData failed: bad %s \"%s\"\n", kNames[i],
                         texts[i]->c_str());
            return false;
        }
    }
    KXWaveformDataRequestMsg m;
    m.setSongId(static_cast<int>(songId));
    m.setDurationSecs(values[0]);
    m.setNumSamples(values[1]);
    m.setOffsetStartKey(values[2]);
    m.setOffsetDurationKey(values[3]);
    send(m, false);
    return true;
}

void MusicServiceMsgBusProxy::requestVideoCatalog() {
    KXMusicVideoCatalogRequestMsg m;
    send(m, true);
}
