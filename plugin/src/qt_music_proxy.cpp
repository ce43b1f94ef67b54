#include "plugin/qt_music_proxy.h"

#include "plugin/proxies/service_proxy.h"
#include "qt_text.h"
#include "plugin/page_signal.h"

using qttext::q;

namespace {

// A song id as the page gives it: the whole text read as a decimal number, 0 when it is not one.
uint32_t songIdOf(const QString& text) {
    bool ok = false;
    const uint value = text.toUInt(&ok, 10);
    return ok ? value : 0;
}
}  // namespace

QtMusicServiceMsgBusProxy::QtMusicServiceMsgBusProxy(QWebFrame* frame, KXMsgBus* bus)
    : KavexJSInteropQt(frame, "KavexMusicService"), m_proxy(std::make_unique<MusicServiceMsgBusProxy>(bus, this)) {}

QtMusicServiceMsgBusProxy::~QtMusicServiceMsgBusProxy() { m_proxy.reset(); }

void QtMusicServiceMsgBusProxy::serviceReady() {
    kxpage::emitOnOwnThread(this, &QtMusicServiceMsgBusProxy::ServiceReady);
}

void QtMusicServiceMsgBusProxy::musicCatalogReceived(const std::string& catalog) {
    kxpage::emitOnOwnThread(this, &QtMusicServiceMsgBusProxy::MusicCatalogResponse, q(catalog));
}

void QtMusicServiceMsgBusProxy::songTemplateReceived(const std::string& songId, const std::string& path,
                                                     const std::string& songTemplate) {
    kxpage::emitOnOwnThread(this, &QtMusicServiceMsgBusProxy::SongTemplateResponse,
        q(KXJsonObjectText().add("song_id", songId).add("song_file_path", path).add("song_data", songTemplate).str()));
}

void QtMusicServiceMsgBusProxy::defaultSongReceived(const std::string& songId, const std::string& path,
                                                    const std::string& song) {
    kxpage::emitOnOwnThread(this, &QtMusicServiceMsgBusProxy::DefaultSongResponse,
        q(KXJsonObjectText().add("song_id", songId).add("song_file_path", path).add("song_data", song).str()));
}

void QtMusicServiceMsgBusProxy::waveformDataReceived(const std::string& songId, uint32_t durationSecs,
                                                     uint32_t numSamples, uint32_t offsetStart,
                                                     uint32_t offsetDuration, const std::string& waveform) {
    kxpage::emitOnOwnThread(this, &QtMusicServiceMsgBusProxy::WaveformDataResponse, q(KXJsonObjectText()
                                    .add("song_id", songId)
                                    .addInt("duration_secs", durationSecs)
                                    .addInt("num_samples", numSamples)
                                    .addInt("offset_start", offsetStart)
                                    .addInt("offset_duration", offsetDuration)
                                    .add("waveform_data", waveform)
                                    .str()));
}

void QtMusicServiceMsgBusProxy::songInfoUpdated(int songId, const std::string& songInfo) {
    kxpage::emitOnOwnThread(this, &QtMusicServiceMsgBusProxy::UpdateSongInfo,
        q(KXJsonObjectText().add("song_id", std::to_string(songId)).add("song_info", songInfo).str()));
}

void QtMusicServiceMsgBusProxy::songDownloading(int songId) {
    kxpage::emitOnOwnThread(this, &QtMusicServiceMsgBusProxy::DownloadingSong,
        q(KXJsonObjectText().add("song_id", std::to_string(songId)).str()));
}

void QtMusicServiceMsgBusProxy::videoCatalogReceived(const std::string& catalog) {
    kxpage::emitOnOwnThread(this, &QtMusicServiceMsgBusProxy::VideoCatalogResponse, q(catalog));
}

void QtMusicServiceMsgBusProxy::MusicCatalogRequest() { m_proxy->requestMusicCatalog(); }
void QtMusicServiceMsgBusProxy::SongTemplateRequest(QString songId) { m_proxy->requestSongTemplate(songIdOf(songId)); }
void QtMusicServiceMsgBusProxy::DefaultSongRequest() { m_proxy->requestDefaultSong(); }
void QtMusicServiceMsgBusProxy::VideoCatalogRequest() { m_proxy->requestVideoCatalog(); }

void QtMusicServiceMsgBusProxy::WaveformDataRequest(QString songId, QString durationSecs, QString numSamples,
                                                    QString offsetStart, QString offsetDuration) {
    m_proxy->requestWaveformData(songIdOf(songId), durationSecs.toStdString(), numSamples.toStdString(),
                                 offsetStart.isEmpty() ? std::string("0") : offsetStart.toStdString(),
                                 offsetDuration.isEmpty() ? std::string("0") : offsetDuration.toStdString());
}
