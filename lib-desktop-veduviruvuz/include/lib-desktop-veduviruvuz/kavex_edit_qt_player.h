#pragma once
// The page's handle on the playback engine, "KavexEditPlayer": it owns one
// player controller, turns edit-list documents into play lists (kept in a
// cache keyed by text), plays the main list and rests on a frame-extraction
// list while stopped, attaches the video and audio outputs, publishes the
// export and preview formats the engine recommends, reports the play head
// and the natural end of the play list, and forwards the gauge slots.
//
// Results are the engine's status codes: 0 success, 1 no controller or not
// initialised, 2 bad argument (also an object of the wrong kind), 4 refused,
// 5 failed or not found, 13 refused while playing.
//
// Thread-safety: every slot runs on the main thread, and the bridge's own
// members (lists, state, cache) are touched only there. The play-head and
// end-of-list events come on the controller's threads; their signals are
// queued to the main thread, with copies of the values, and emitted there.
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "lib-desktop-veduviruvuz/kavex_edit_qt_player_gauges.h"
#include "plugin/kavex_js_interop.h"

class QWebFrame;
class TRMediaPlayerController;
class TRMediaPlayerPlayList;

namespace Kavex {
namespace Analytics {
namespace Desktop {
class AnalyticsMsgBusProxy;
}
}  // namespace Analytics
}  // namespace Kavex

class KavexEditQtPlayer : public KavexJSInteropQt, private KavexEditQtPlayerGaugeHost {
    Q_OBJECT
    Q_PROPERTY(QString m_playlistSrc READ getPlayListSrc)
    Q_PROPERTY(uint exportPropertyFrameRate READ ExportPropertyFrameRate)
    Q_PROPERTY(uint exportPropertyFrameScale READ ExportPropertyFrameScale)
    Q_PROPERTY(uint exportPropertyFrameWidth READ ExportPropertyFrameWidth)
    Q_PROPERTY(uint exportPropertyFrameHeight READ ExportPropertyFrameHeight)
    Q_PROPERTY(uint exportPropertyAudioSampleRate READ ExportPropertyAudioSampleRate)
    Q_PROPERTY(uint frameExtractionPropertyFrameRate READ FrameExtractionPropertyFrameRate)
    Q_PROPERTY(uint frameExtractionPropertyFrameScale READ FrameExtractionPropertyFrameScale)
    Q_PROPERTY(uint frameExtractionPropertyWidth READ FrameExtractionPropertyWidth)
    Q_PROPERTY(uint frameExtractionPropertyHeight READ FrameExtractionPropertyHeight)
    Q_PROPERTY(uint frameExtractionPropertyAudioSampleRate READ FrameExtractionPropertyAudioSampleRate)
    Q_PROPERTY(uint highestResVisualPropertyFrameRate READ HighestResVisualPropertyFrameRate)
    Q_PROPERTY(uint highestResVisualPropertyFrameScale READ HighestResVisualPropertyFrameScale)
    Q_PROPERTY(uint highestResVisualPropertyFrameWidth READ HighestResVisualPropertyFrameWidth)
    Q_PROPERTY(uint highestResVisualPropertyFrameHeight READ HighestResVisualPropertyFrameHeight)
    Q_PROPERTY(uint highestResVisualPropertyAudioSampleRate READ HighestResVisualPropertyAudioSampleRate)

public:
    // A five-member format: rate and scale (one frame lasts rate/scale
    // seconds), frame size and audio sample rate.
    struct Properties {
        uint32_t rate = 1001, scale = 30000, width = 1920, height = 1080, audioSampleRate = 48000;
    };

    // frame null: a bridge without a page, which previews at an eighth of the
    // recommended size. overridePlayListFile: a document file that the
    // one-argument SetPlayList plays instead of its argument (empty: none).
    explicit KavexEditQtPlayer(QWebFrame* frame, const QString& overridePlayListFile = QString());
    ~KavexEditQtPlayer() override;

    // Not owned; no slot reports through it.
    void setAnalyticsProxy(Kavex::Analytics::Desktop::AnalyticsMsgBusProxy* proxy) { m_analytics = proxy; }

    // For the plug-in and tests: the controller (null when it could not be
    // made), the play state (0 nothing attached, 3 main list, 1 frame-
    // extraction list), the current key, the lists attached last, and the
    // number of cached records.
    TRMediaPlayerController* controller() const { return m_controller.get(); }
    int32_t playState() const { return m_playState; }
    const std::string& currentKey() const { return m_currentKey; }
    TRMediaPlayerPlayList* mainPlayList() const { return m_mainList; }
    TRMediaPlayerPlayList* frameExtractionPlayList() const { return m_frameList; }
    size_t cachedPlayListCount() const { return m_cache.size(); }
    int32_t resolutionOption() const { return m_resolution; }
    int32_t stillImportOption() const { return m_stillImport; }

signals:
    void PlaybackStoppedInternally(QString jsonArg);
    void NormalizedPlayheadLocation(double value);
    void FrameIndexPlayheadLocation(uint value);
    void PlayablePlayListFrameCount(uint value);
    void TelemetryEntryUpdated(QString json);
    void OnGetGaugeTemplatesResponse(QString json);
    void OnGetGaugeNamesFromTemplateResponse(QString json);

public slots:
    // ---- play list and cache
    int SetPlayList(QString playlist);
    int SetPlayList(QString playlist, bool swapAspectRatioDimensions);
    int SetPlayList(QString playlist, bool swapAspectRatioDimensions, uint frameAspectWidth, uint frameAspectHeight);
    // The full form; the others use the current key ("DEFAULT"). A key not
    // cached is loaded and kept, the current key is loaded again, any other
    // cached key plays the lists it was built with (the text is only kept as
    // the source). Loader messages go to standard output when verbose.
    int SetPlayList(QString key, QString playlist, bool swapAspectRatioDimensions, uint frameAspectWidth,
                    uint frameAspectHeight);
    // Keeps the current key's record, and the record whose lists are attached.
    void FreePlayListCache();
    int SetVideoEntryFilePath(QString videoEntryFilePath, bool swapAspectRatioDimensions = false,
                              uint frameAspectWidth = 16, uint frameAspectHeight = 9);
    QString getPlayListSrc() const { return m_playListSource; }
    QString GetMPlaylistSrc() const { return m_playListSource; }
    int SetMetaData(int trackIndex, int entryIndex, QString metaData);
    QString getMetaData() const { return m_metaData; }
    int VerboseErrors(bool value);

    // ---- playback and play head
    int SetPlaySpeed(int speed);
    int GetPlaySpeed();
    int SetNormalizedPlayheadLocation(double value);
    double GetNormalizedPlayheadLocation();
    int SetFrameIndexPlayheadLocation(uint value);
    uint GetFrameIndexPlayheadLocation();
    int GetTotalNumberOfPlayablePlayListFrames();
    int GetPlayListFrameRate();
    int GetPlayListFrameScale();
    int SetPlayHeadLocationNotificationPeriodMilliseconds(int periodMS);
    int RefreshVideo();
    int RefreshAudio();
    int ClearVideo();
    int CloseAllFiles();
    int RemoveAllNormalizedPlayheadLocationListeners();
    int RemoveAllPlaybackStoppedInternallyListeners();
    int getNumDroppedFrames();
    QString GetNormalizedAudioWaveformJSONString(QString pathName, uint32_t granularity);

    // ---- outputs and engine settings
    int AddVisualizer(QObject* visualizer);
    int RemoveVisualizer(QObject* visualizer);
    int SetAudiblizer(QObject* audiblizer);
    int RemoveAudiblizer();
    int SetAsyncRenderPipelineQueueDepth(uint depth);
    int SetAsyncRenderPipelinePrerollTimeoutMilliseconds(uint timeoutMS);
    int SetResolution(int value);
    int SetJPEGImportResolution(int value);
    void AnalyticsReportAddLumitag(QString mediaID);
    void AnalyticsReportViewStart();
    void AnalyticsReportViewStop();
    void AnalyticsReportClipStart();
    void AnalyticsReportClipStop();

    // ---- export limits (used by the next SetPlayList) and the formats
    int SetExportPropertyMaxFrameRate(uint rate, uint scale);
    int SetExportPropertyMaxFrameDimensions(uint width, uint height);
    int SetExportPropertyMinFrameRate(uint rate, uint scale);
    int SetExportPropertyMinFrameDimensions(uint width, uint height);
    int SetExportPropertyFrameAspectRatio(uint width, uint height);
    uint ExportPropertyFrameRate() const { return m_export.rate; }
    uint ExportPropertyFrameScale() const { return m_export.scale; }
    uint ExportPropertyFrameWidth() const { return m_export.width; }
    uint ExportPropertyFrameHeight() const { return m_export.height; }
    uint ExportPropertyAudioSampleRate() const { return m_export.audioSampleRate; }
    uint GetExportPropertyFrameRate() const { return m_export.rate; }
    uint GetExportPropertyFrameScale() const { return m_export.scale; }
    uint GetExportPropertyFrameWidth() const { return m_export.width; }
    uint GetExportPropertyFrameHeight() const { return m_export.height; }
    uint GetExportPropertyAudioSampleRate() const { return m_export.audioSampleRate; }
    uint FrameExtractionPropertyFrameRate() const { return m_frameExtraction.rate; }
    uint FrameExtractionPropertyFrameScale() const { return m_frameExtraction.scale; }
    uint FrameExtractionPropertyWidth() const { return m_frameExtraction.width; }
    uint FrameExtractionPropertyHeight() const { return m_frameExtraction.height; }
    uint FrameExtractionPropertyAudioSampleRate() const { return m_frameExtraction.audioSampleRate; }
    uint GetFrameExtractionPropertyFrameRate() const { return m_frameExtraction.rate; }
    uint GetFrameExtractionPropertyFrameScale() const { return m_frameExtraction.scale; }
    uint GetFrameExtractionPropertyWidth() const { return m_frameExtraction.width; }
    uint GetFrameExtractionPropertyHeight() const { return m_frameExtraction.height; }
    uint GetFrameExtractionPropertyAudioSampleRate() const { return m_frameExtraction.audioSampleRate; }
    uint HighestResVisualPropertyFrameRate() const { return m_highestRes.rate; }
    uint HighestResVisualPropertyFrameScale() const { return m_highestRes.scale; }
    uint HighestResVisualPropertyFrameWidth() const { return m_highestRes.width; }
    uint HighestResVisualPropertyFrameHeight() const { return m_highestRes.height; }
    uint HighestResVisualPropertyAudioSampleRate() const { return m_highestRes.audioSampleRate; }
    uint GetHighestResVisualPropertyFrameRate() const { return m_highestRes.rate; }
    uint GetHighestResVisualPropertyFrameScale() const { return m_highestRes.scale; }
    uint GetHighestResVisualPropertyFrameWidth() const { return m_highestRes.width; }
    uint GetHighestResVisualPropertyFrameHeight() const { return m_highestRes.height; }
    uint GetHighestResVisualPropertyAudioSampleRate() const { return m_highestRes.audioSampleRate; }

    // ---- gauges (see KavexEditQtPlayerGauges)
    int GetSelectedGaugeIndex(int x, int y, int windowWidth, int windowHeight);
    void SetGaugeSelected(int index, bool selected);
    void SetGaugeHighlighted(int index, bool highlighted);
    void MoveGauge(int index, int x, int y, int initialX, int initialY, int windowWidth, int windowHeight);
    void SetGaugeScale(int index, double scalar);
    int GetSelectedResizeHandleIndex(int index, int x, int y, int windowWidth, int windowHeight);
    void CalculateNewGaugeScale(int gaugeIndex, int handleIndex, int mouseX, int mouseY, int windowWidth,
                                int windowHeight);
    QString GetTelemetryEntryJSON();
    void EmitTelemetryEntryUpdated();
    int GetGaugeIndexByName(QString name);
    void SetGaugeVisible(int index, bool visible);
    double GetGaugeAlpha(int index);
    void SetGaugeAlpha(int index, double alpha);
    double GetTelemetryEntryMaxSpeed();
    void GetGaugeTemplates(QString language);
    void GetGaugeNamesFromTemplate(QString language, QString templateName);

private:
    struct CacheRecord;

    int stopPlayback();
    void closeFilesAndFlush();
    int detach();
    int attach(const std::shared_ptr<CacheRecord>& record);
    void updateProperties();
    TRMediaPlayerPlayList* stateList() const;
    void emitNaturalEnd();

    // KavexEditQtPlayerGaugeHost
    TRMediaPlayerPlayList* gaugeActivePlayList() override;
    TRMediaPlayerPlayList* gaugeMainPlayList() override { return m_mainList; }
    TRMediaPlayerPlayList* gaugeFrameExtractionPlayList() override { return m_frameList; }
    bool gaugeOutputSize(int32_t* width, int32_t* height) override;
    bool gaugeMapOutputPoint(double x, double y, uint32_t frameWidth, uint32_t frameHeight, double pixelAspect,
                             double* u, double* v) override;
    void gaugeSignalTelemetryEntryUpdated(const QString& json) override { emit TelemetryEntryUpdated(json); }
    void gaugeSignalTemplates(const QString& json) override { emit OnGetGaugeTemplatesResponse(json); }
    void gaugeSignalNamesFromTemplate(const QString& json) override {
        emit OnGetGaugeNamesFromTemplateResponse(json);
    }

    const bool m_hasFrame;
    std::unique_ptr<TRMediaPlayerController> m_controller;
    TRMediaPlayerPlayList* m_mainList = nullptr;   // owned by the cache
    TRMediaPlayerPlayList* m_frameList = nullptr;  // owned by the cache
    int32_t m_resolution = 1;
    int32_t m_stillImport = 6;
    bool m_verbose = false;
    QString m_playListSource;
    QString m_metaData;
    Kavex::Analytics::Desktop::AnalyticsMsgBusProxy* m_analytics = nullptr;
    uint32_t m_maxRate = 1001, m_maxScale = 30000;
    uint32_t m_maxWidth = 1920, m_maxHeight = 1080;
    uint32_t m_minRate = 1001, m_minScale = 24000;
    uint32_t m_minWidth = 0, m_minHeight = 0;
    uint32_t m_aspectWidth = 0, m_aspectHeight = 0;
    Properties m_export;
    Properties m_frameExtraction;
    Properties m_highestRes;
    int32_t m_playState = 0;
    std::string m_currentKey = "DEFAULT";
    std::map<std::string, std::shared_ptr<CacheRecord>> m_cache;
    QString m_overridePlayListFile;
    KavexEditQtPlayerGauges m_gauges;
};
