#pragma once
// "KavexMusicService": the music catalogue, song templates, waveforms and
// default videos for the storyteller's pages. Signals come from the music
// proxy's event thread.
#include <QString>
#include <memory>

#include "plugin/kavex_js_interop.h"
#include "plugin/proxies/music_proxy.h"

class QWebFrame;

class QtMusicServiceMsgBusProxy : public KavexJSInteropQt, public KXMusicServiceCallback {
    Q_OBJECT
public:
    QtMusicServiceMsgBusProxy(QWebFrame* frame, KXMsgBus* bus);
    ~QtMusicServiceMsgBusProxy() override;

    MusicServiceMsgBusProxy* busProxy() { return m_proxy.get(); }

    void serviceReady() override;
    void musicCatalogReceived(const std::string& catalog) override;
    void songTemplateReceived(const std::string& songId, const std::string& path,
                              const std::string& songTemplate) override;
    void defaultSongReceived(const std::string& songId, const std::string& path, const std::string& song) override;
    void waveformDataReceived(const std::string& songId, uint32_t durationSecs, uint32_t numSamples,
                              uint32_t offsetStart, uint32_t offsetDuration, const std::string& waveform) override;
    void songInfoUpdated(int songId, const std::string& songInfo) override;
    void songDownloading(int songId) override;
    void videoCatalogReceived(const std::string& catalog) override;

signals:
    void ServiceReady();
    void MusicCatalogResponse(QString jsonResult);
    void SongTemplateResponse(QString jsonResult);
    void DefaultSongResponse(QString jsonResult);
    void WaveformDataResponse(QString jsonResult);
    void UpdateSongInfo(QString jsonResult);
    void DownloadingSong(QString jsonResult);
    void VideoCatalogResponse(QString jsonResult);

public slots:
    void MusicCatalogRequest();
    void SongTemplateRequest(QString songId);
    void DefaultSongRequest();
    void WaveformDataRequest(QString songId, QString durationSecs, QString numSamples, QString offsetStart,
                             QString offsetDuration);
    void VideoCatalogRequest();

private:
    std::unique_ptr<MusicServiceMsgBusProxy> m_proxy;
};
