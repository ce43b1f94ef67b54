/*
 * Plays page documents and single media files through one engine controller, and passes gauge
 * edits on to m_gauges. A document becomes two cached lists: the main list plays, and the
 * frame-extraction list gives the picture at rest. For documents, m_playState tells which one the
 * controller holds, and SetPlaySpeed swaps them and carries the play head across. Playback is
 * stopped before lists or outputs are changed. Engine callbacks arrive on the controller's threads
 * and reach the page as signals on the bridge's own thread.
 */
#include "lib-desktop-veduviruvuz/kavex_edit_qt_player.h"

#include <QDebug>
#include <QFile>
#include <QMutexLocker>

#include "engine/entries/entry_audio_file.h"
#include "engine/entries/entry_silence.h"
#include "engine/entries/entry_video.h"
#include "engine/playlist/format_suggestion.h"
#include "engine/playlist/play_list_storyboard.h"
#include "engine/import/audiblizer.h"
#include "engine/render/player_controller.h"
#include "engine/render/visualizer_opengl.h"
#include "engine/render/renderinfo/listeners.h"
#include "kavex_edit_qt_player_loader.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_audiblizer.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_visualizer.h"
#include "plugin/page_signal.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/msgbus/json.h"

// The two lists built from one document; the cache owns them.
struct KavexEditQtPlayer::CacheRecord {
    // m_mainList and m_frameList are borrowed from a record, so the controller has to let go of a
    // list before it is destroyed here. A record first made by SetVideoEntryFilePath has a main
    // list only.
    std::unique_ptr<TRMediaPlayerPlayList> main;
    std::unique_ptr<TRMediaPlayerPlayList> frameExtraction;
};

KavexEditQtPlayer::KavexEditQtPlayer(QWebFrame* frame, const QString& overridePlayListFile)
    : KavexJSInteropQt(frame, "KavexEditPlayer"),
      m_hasFrame(frame != nullptr),
      m_controller(std::make_unique<TRMediaPlayerController>()),
      m_overridePlayListFile(overridePlayListFile),
      m_gauges(this) {
    // The controller starts its command thread when it is made.
    if (!m_controller->isInitialized()) {
        // A null controller marks an engine that did not start. The methods that need it test for
        // null and return 1, zero or an empty result; a new method has to test before it calls
        // stopPlayback, which does not.
        m_controller.reset();
        return;
    }
    m_controller->setResolution(m_resolution);
    m_controller->setJPEGImportResolution(m_stillImport);
    // The controller keeps clones; they call back on its threads.
    const PlaybackStoppedInternallyCallback stopped(this, [this] { emitNaturalEnd(); });
    // The listener keeps the controller itself: the bridge's pointer to it is
    // cleared on the main thread while the listener may still run.
    TRMediaPlayerController* engine = m_controller.get();
    // The page hears both on the main thread, the index read here, with its location.
    const NormalizedPlayHeadLocation playhead(this, [this, engine](double location) {
        uint32_t index = 0;
        const bool indexed = engine->getFrameIndexPlayheadLocation(&index) == kTROk;
        kxpage::emitOnOwnThread(this, &KavexEditQtPlayer::NormalizedPlayheadLocation, location);
        if (indexed) kxpage::emitOnOwnThread(this, &KavexEditQtPlayer::FrameIndexPlayheadLocation, uint(index));
    });
    m_controller->addPlaybackStoppedInternallyListener(&stopped);
    m_controller->addNormalizedPlayheadLocationListener(&playhead);
}

KavexEditQtPlayer::~KavexEditQtPlayer() {
    if (m_controller) {
        // The callbacks go before the stop, which reports the play head: nothing is posted to a bridge on its
        // way out (a call under way is waited for).
        m_controller->removeAllNormalizedPlayheadLocationListeners();
        m_controller->removeAllPlaybackStoppedInternallyListeners();
        m_controller->sendCommandAndWait(0);
    }
    // Its threads end and its listener clones go before the lists do.
    m_controller.reset();
    m_mainList = nullptr;
    m_frameList = nullptr;
    m_cache.clear();
}

void KavexEditQtPlayer::emitNaturalEnd() {
    kxpage::emitOnOwnThread(this, &KavexEditQtPlayer::PlaybackStoppedInternally,
                            QStringLiteral("{\"event\":\"natural_end_of_playlist\"}"));
}

// Speed 0 is the stop command. The wait matters: callers go on to change lists or outputs that a
// running playback would still be using.
int KavexEditQtPlayer::stopPlayback() { return int(m_controller->sendCommandAndWait(0)); }

// Results ignored. The controller's freePlayListCache is what empties its render queues.
void KavexEditQtPlayer::closeFilesAndFlush() {
    m_controller->closeAllFiles();
    m_controller->freePlayListCache();
}

// The controller lets go first. If it refuses, the pointers and the play state stay as they were,
// because it may still hold the lists.
int KavexEditQtPlayer::detach() {
    if (!m_mainList && !m_frameList) return 0;
    if (TRStatus s = m_controller->setPlayList(nullptr)) return int(s);
    m_mainList = nullptr;
    m_frameList = nullptr;
    m_playState = 0;
    return 0;
}

// Makes a record's lists the current ones, with the main list in the controller. SetPlayList has
// already detached, so the repeated detach returns at once. If the controller refuses the list,
// the state stays 0 and stateList gives null.
int KavexEditQtPlayer::attach(const std::shared_ptr<CacheRecord>& record) {
    if (int s = stopPlayback()) return s;
    closeFilesAndFlush();
    if (int s = detach()) return s;
    m_mainList = record->main.get();
    m_frameList = record->frameExtraction.get();
    const TRStatus s = m_controller->setPlayList(m_mainList);
    if (s == kTROk) m_playState = 3;
    return int(s);
}

// State 1 is the frame-extraction list at rest, 3 the main list, and 0 neither. A freshly loaded
// document is in state 3 though it is not playing yet; SetPlaySpeed(0) moves it to state 1.
TRMediaPlayerPlayList* KavexEditQtPlayer::stateList() const {
    return m_playState == 1 ? m_frameList : m_playState == 3 ? m_mainList : nullptr;
}

// ---- play list and cache

int KavexEditQtPlayer::SetPlayList(QString playlist) {
    // The override file is read again on each call, so its present text is loaded. The page's
    // document is used only when the file cannot be opened or is empty.
    if (!m_overridePlayListFile.isEmpty()) {
        QFile file(m_overridePlayListFile);
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            const QString text = QString::fromUtf8(file.readAll());
            if (!text.isEmpty())
                return SetPlayList(QString::fromStdString(m_currentKey), text, false, 16, 9);
        }
    }
    return SetPlayList(playlist, false, 16, 9);
}

int KavexEditQtPlayer::SetPlayList(QString playlist, bool swapAspectRatioDimensions) {
    return SetPlayList(playlist, swapAspectRatioDimensions, 16, 9);
}

// Calls without a key use the current key, which the keyed overload loads anew each time. A
// changed document sent this way therefore never brings back the lists of the earlier text.
int KavexEditQtPlayer::SetPlayList(QString playlist, bool swapAspectRatioDimensions, uint frameAspectWidth,
                                   uint frameAspectHeight) {
    return SetPlayList(QString::fromStdString(m_currentKey), playlist, swapAspectRatioDimensions, frameAspectWidth,
                       frameAspectHeight);
}

int KavexEditQtPlayer::SetPlayList(QString key, QString playlist, bool swapAspectRatioDimensions,
                                   uint frameAspectWidth, uint frameAspectHeight) {
    m_playListSource = playlist;
    if (!m_controller) return 1;
    // The old lists leave the controller before the new document is read, because a rebuild under
    // the same key destroys them. A load that fails below leaves nothing attached.
    if (int s = stopPlayback()) return s;
    closeFilesAndFlush();
    if (int s = detach()) return s;

    const std::string cacheKey = key.toStdString();
    auto found = m_cache.find(cacheKey);
    std::shared_ptr<CacheRecord> record;
    // A new key is loaded and stored, and the current key is loaded again into its record. With
    // "a" current and "b" cached, a call for "a" reads the document, while one for "b" ignores the
    // text, aspect and swap it was given.
    if (found == m_cache.end() || cacheKey == m_currentKey) {
        kz::vdv::PlayerLoadSettings settings;
        settings.swapAspect = swapAspectRatioDimensions;
        settings.aspectWidth = frameAspectWidth;
        settings.aspectHeight = frameAspectHeight;
        settings.resolution = m_resolution;
        settings.stillImport = m_stillImport;
        settings.verbose = m_verbose;
        settings.eighthSize = !m_hasFrame;
        kz::vdv::PlayerLists lists;
        // Loading fills a local pair first. On failure the cache is untouched: a new key gets no
        // record and an existing record keeps its lists.
        if (uint32_t s = kz::vdv::loadPlayerDocument(playlist.toStdString(), settings, &lists)) return int(s);
        record = found == m_cache.end() ? m_cache.emplace(cacheKey, std::make_shared<CacheRecord>()).first->second
                                        : found->second;
        record->main = std::move(lists.main);
        record->frameExtraction = std::move(lists.frameExtraction);
    } else {
        // A cached key other than the current one keeps the lists it was built with.
        record = found->second;
    }
    if (int s = attach(record)) return s;
    updateProperties();

    // Without a frame-extraction list the call reports 5, but the main list stays attached and the
    // export properties are already set.
    if (!m_frameList) {
        gcore::printIfVerbose(m_verbose, "Error - creating frame extraction playlist\n");
        return 5;
    }
    uint32_t w = 0, h = 0, rate = 0, scale = 0, sampleRate = 0;
    if (uint32_t s = m_frameList->GetFrameDimensions(&w, &h)) return int(s);
    if (uint32_t s = m_frameList->GetFrameRateAndScale(&rate, &scale)) return int(s);
    if (uint32_t s = m_frameList->GetAudioSampleRate(&sampleRate)) return int(s);
    m_frameExtraction = Properties{rate, scale, w, h, sampleRate};
    return 0;
}

// Needs m_mainList set, as attach leaves it. The divisor and still mode are fixed at 1 instead of
// following m_resolution and m_stillImport. A failed query resets its property, so values of an
// earlier document do not linger.
void KavexEditQtPlayer::updateProperties() {
    PlayListFormatOptions options;
    options.resolutionDivisor = 1;
    options.stillImportMode = 1;
    PlayListFormat f;
    if (m_mainList->SuggestConstrainedPlayListFormat(m_aspectWidth, m_aspectHeight, m_minWidth, m_minHeight, m_minRate,
                                                     m_minScale, m_maxWidth, m_maxHeight, m_maxRate, m_maxScale, &f,
                                                     options) == 0)
        m_export = Properties{f.rate, f.scale, f.width, f.height, f.audioSampleRate};
    else
        m_export = Properties();
    PlayListFormat largest;
    if (m_mainList->GetLargestSourceFormat(&largest) == 0)
        m_highestRes = Properties{largest.rate, largest.scale, largest.width, largest.height, largest.audioSampleRate};
    else
        m_highestRes = Properties();
}

// Drops the records of documents that are neither current nor attached; a dropped key is loaded
// again when next asked for. erase returns the following entry, so only the branch that keeps a
// record steps the iterator.
void KavexEditQtPlayer::FreePlayListCache() {
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        // The lists the controller holds stay until another document replaces them: destroyed, they would
        // leave the controller drawing from freed lists.
        const bool inUse = it->second->main.get() == m_mainList && m_mainList;
        if (it->first == m_currentKey || inUse)
            ++it;
        else
            it = m_cache.erase(it);
    }
}

// Plays one file without a document: a storyboard with a video entry and its sound is built,
// converted if needed, and stored as the current key's main list. The two aspect arguments have no
// effect.
int KavexEditQtPlayer::SetVideoEntryFilePath(QString videoEntryFilePath, bool swapAspectRatioDimensions,
                                             uint frameAspectWidth, uint frameAspectHeight) {
    Q_UNUSED(frameAspectWidth);
    Q_UNUSED(frameAspectHeight);
    if (!m_controller) return 1;
    if (int s = stopPlayback()) return s;
    closeFilesAndFlush();
    // The controller may hold the main list even in state 0 (an earlier file
    // played here), and the list is destroyed below when it is replaced.
    if (m_mainList || m_frameList) {
        if (TRStatus s = m_controller->setPlayList(nullptr)) return int(s);
    }
    // State 3 named the main list destroyed below; left at 3, the next stop would rest the controller on the
    // frame-extraction list of the document played before, showing its picture for this file.
    if (m_playState == 3) m_playState = 0;
    m_mainList = nullptr;

    // Without a web frame the sizes are cut to an eighth: the storyboard starts at 180 by 90
    // instead of 1440 by 720.
    const uint32_t divisor = m_hasFrame ? 1 : 8;
    std::unique_ptr<TRMediaPlayerPlayListStoryboard> board =
        TRMediaPlayerPlayListStoryboard::create(1440 / divisor, 720 / divisor, 1001, 30000, 48000, 1.0);
    if (!board) return 1;
    // Named as the library carries it: opened by its own bytes.
    const std::string path = KXMessageBus::jsonWireBytes(videoEntryFilePath.toStdString());
    std::unique_ptr<TRMediaPlayerPlayListEntryVisualVideo> video = TRMediaPlayerPlayListEntryVisualVideo::create(path);
    if (!video) return 5;
    uint32_t width = 0, height = 0;
    if (TRStatus s = video->getFrameSize(&width, &height)) return int(s);
    // The swap acts on the size the format is suggested for: a 1920 by 1080 file asks for 1080 by
    // 1920.
    if (swapAspectRatioDimensions) std::swap(width, height);
    std::unique_ptr<TRMediaPlayerPlayListEntryAudible> audio = TRMediaPlayerPlayListEntryAudibleClipAudio::create(path, 0);
    // A file whose sound cannot be opened still plays: silence takes the video's timing and stands
    // in, so that the insert below has an audio entry to attach.
    if (!audio) {
        std::unique_ptr<TRMediaPlayerPlayListEntryAudibleSilence> silence =
            TRMediaPlayerPlayListEntryAudibleSilence::create(48000, 48000);
        if (!silence) return 1;
        if (TRStatus s = video->copyTimingTo(silence.get())) return int(s);
        audio = std::move(silence);
    }
    if (uint32_t s = board->InsertAttachedEntries(video.get(), audio.get(), 0, 0, 0, nullptr, nullptr)) return int(s);

    PlayListFormatOptions options;
    options.resolutionDivisor = uint32_t(kz::vdv::loaderResolution(m_resolution));
    options.stillImportMode = uint32_t(kz::vdv::loaderStillImport(m_stillImport));
    PlayListFormat recommended;
    std::unique_ptr<TRMediaPlayerPlayList> list = std::move(board);
    if (uint32_t s = list->SuggestPlayListFormat(width, height, &recommended, options)) return int(s);
    // The suggestion starts from the file's full size, so the cut is made again here: a suggested
    // 1920 by 1080 becomes 240 by 135.
    if (!m_hasFrame) {
        recommended.width /= 8;
        recommended.height /= 8;
    }
    // An unchanged suggestion needs no conversion. Without a web frame the conversion always runs,
    // because the changed flag was set before the size was cut.
    if (recommended.changed || !m_hasFrame) {
        std::unique_ptr<TRMediaPlayerPlayList> converted = TRMediaPlayerPlayListStoryboard::createFromPlayList(
            list.get(), recommended.width, recommended.height, recommended.rate, recommended.scale,
            recommended.audioSampleRate, 1.0);
        if (!converted) return 5;
        list = std::move(converted);
    }
    // The reference is into the map, so a record made here is stored at once. Assigning main
    // destroys the list it held, and a frame-extraction list already in the record stays.
    std::shared_ptr<CacheRecord>& record = m_cache[m_currentKey];
    if (!record) record = std::make_shared<CacheRecord>();
    record->main = std::move(list);
    m_mainList = record->main.get();
    return int(m_controller->setPlayList(m_mainList));
}

// Writes the same text to the list that plays and the list shown at rest, so that both carry it
// across a stop or start. Status 1 means a list or the controller is missing, 2 a negative index.
int KavexEditQtPlayer::SetMetaData(int trackIndex, int entryIndex, QString metaData) {
    m_metaData = metaData;
    if (!m_controller) return 1;
    // A negative index would reach the lists as a huge unsigned one.
    if (!m_mainList || !m_frameList || trackIndex < 0 || entryIndex < 0) return !m_mainList || !m_frameList ? 1 : 2;
    const std::string text = metaData.toStdString();
    for (TRMediaPlayerPlayList* list : {m_mainList, m_frameList}) {
        // The main list is written first, so an error from the second list leaves the new text in
        // the first.
        if (uint32_t s = list->SetPlayListEntryVisualMetaData(uint32_t(trackIndex), uint32_t(entryIndex), text.c_str())) {
            qDebug().nospace() << "setMetaData Error: " << s;
            return int(s);
        }
    }
    return 0;
}

int KavexEditQtPlayer::VerboseErrors(bool value) {
    if (!m_controller) return 1;
    m_verbose = value;
    return 0;
}

// ---- playback and play head

int KavexEditQtPlayer::SetPlaySpeed(int speed) {
    if (!m_controller) return 1;
    // With one of the lists missing, neither swap happens and the speed command goes straight to
    // the controller.
    const bool both = m_mainList && m_frameList;
    if (both && m_playState == 1 && speed != 0) {
        // A seek posted just before (the page's play from the start after the end) has to reach the list at
        // rest first: read before, its old play head would be carried over and played from. Stopped, the
        // stop only applies what the command thread holds.
        if (int s = stopPlayback()) return s;
        double location = 0.0;
        m_frameList->GetNormalizedPlayheadLocation(&location);
        // A normalized location is carried, not a frame index, so the place does not depend on how
        // each list counts frames: 0.25 stays a quarter of the way in.
        m_mainList->SetNormalizedPlayheadLocation(location, false);
        if (TRStatus s = m_controller->setPlayList(m_mainList)) return int(s);
        m_playState = 3;
    }
    // The command runs between the two swaps: a start needs the main list in place before it, and
    // a stop has to finish before the play head is read below, or the picture at rest could come
    // from an earlier place.
    if (TRStatus s = m_controller->sendCommandAndWait(speed)) return int(s);
    if (both && m_playState == 3 && speed == 0) {
        double location = 0.0;
        m_mainList->GetNormalizedPlayheadLocation(&location);
        m_frameList->SetNormalizedPlayheadLocation(location, false);
        if (TRStatus s = m_controller->setPlayList(m_frameList)) return int(s);
        m_playState = 1;
    }
    return 0;
}

int KavexEditQtPlayer::GetPlaySpeed() {
    int32_t speed = 0;
    if (!m_controller || m_controller->getPlaySpeed(&speed) != kTROk) return 0;
    return speed;
}

int KavexEditQtPlayer::SetNormalizedPlayheadLocation(double value) {
    if (!m_controller) return 1;
    return int(m_controller->setNormalizedPlayheadLocation(value));
}

double KavexEditQtPlayer::GetNormalizedPlayheadLocation() {
    double location = 0.0;
    if (!m_controller || m_controller->getNormalizedPlayheadLocation(&location) != kTROk) return 0.0;
    return location;
}

int KavexEditQtPlayer::SetFrameIndexPlayheadLocation(uint value) {
    if (!m_controller) return 1;
    return int(m_controller->setFrameIndexPlayheadLocation(value));
}

// A successful read also emits the index as a signal, so a mere query reaches whoever is connected
// to it. A failure returns 0 and emits nothing.
uint KavexEditQtPlayer::GetFrameIndexPlayheadLocation() {
    uint32_t frame = 0;
    if (!m_controller || m_controller->getFrameIndexPlayheadLocation(&frame) != kTROk) return 0;
    emit FrameIndexPlayheadLocation(frame);
    return frame;
}

// Counts the frames of the list that the play state names. The signal goes out in each case, with
// 0 when there is no list or its query fails.
int KavexEditQtPlayer::GetTotalNumberOfPlayablePlayListFrames() {
    uint32_t frames = 0;
    TRMediaPlayerPlayList* list = m_controller ? stateList() : nullptr;
    if (list && list->GetNumPlayableFrames(&frames) != 0) frames = 0;
    emit PlayablePlayListFrameCount(frames);
    return int(frames);
}

// Rate is the length of a frame and scale the units in a second, so the two are read as scale over
// rate: 1001 and 30000 make 29.97 frames a second. Without a list the result is 0.
int KavexEditQtPlayer::GetPlayListFrameRate() {
    uint32_t rate = 0, scale = 0;
    TRMediaPlayerPlayList* list = m_controller ? stateList() : nullptr;
    if (!list || list->GetFrameRateAndScale(&rate, &scale) != 0) return 0;
    return int(rate);
}

int KavexEditQtPlayer::GetPlayListFrameScale() {
    uint32_t rate = 0, scale = 0;
    TRMediaPlayerPlayList* list = m_controller ? stateList() : nullptr;
    if (!list || list->GetFrameRateAndScale(&rate, &scale) != 0) return 0;
    return int(scale);
}

int KavexEditQtPlayer::SetPlayHeadLocationNotificationPeriodMilliseconds(int periodMS) {
    if (!m_controller) return 1;
    // A negative period would reach the controller as a period of about 50 days.
    if (periodMS < 0) return 2;
    m_controller->setPlayHeadLocationNotificationPeriodMilliseconds(uint32_t(periodMS));
    return 0;
}

int KavexEditQtPlayer::RefreshVideo() { return m_controller ? int(m_controller->refreshVideo(true)) : 1; }

int KavexEditQtPlayer::RefreshAudio() { return m_controller ? int(m_controller->refreshAudio(true)) : 1; }

int KavexEditQtPlayer::ClearVideo() { return m_controller ? int(m_controller->clearVideo()) : 1; }

int KavexEditQtPlayer::CloseAllFiles() { return m_controller ? int(m_controller->closeAllFiles()) : 1; }

// The constructor's one listener feeds both play head signals, so removing it ends the reports of
// the location and of the frame index together.
int KavexEditQtPlayer::RemoveAllNormalizedPlayheadLocationListeners() {
    return m_controller ? int(m_controller->removeAllNormalizedPlayheadLocationListeners()) : 1;
}

int KavexEditQtPlayer::RemoveAllPlaybackStoppedInternallyListeners() {
    return m_controller ? int(m_controller->removeAllPlaybackStoppedInternallyListeners()) : 1;
}

int KavexEditQtPlayer::getNumDroppedFrames() { return m_controller ? int(m_controller->getNumDroppedFrames()) : 0; }

QString KavexEditQtPlayer::GetNormalizedAudioWaveformJSONString(QString pathName, uint32_t granularity) {
    std::string text;
    // Each failure, an empty answer included, gives the same empty JSON object, so the result can
    // still be parsed.
    if (!m_controller ||
        m_controller->getNormalizedAudioWaveformJSONString(&text, KXMessageBus::jsonWireBytes(pathName.toStdString()),
                                                           granularity) != kTROk ||
        text.empty())
        return QStringLiteral("{ }");
    return QString::fromStdString(text);
}

// ---- outputs and engine settings

int KavexEditQtPlayer::AddVisualizer(QObject* visualizer) {
    // A null object or one of another class fails the cast and gives 2, even when the controller
    // is missing too.
    auto* bridge = qobject_cast<KavexEditQtVisualizer*>(visualizer);
    if (!bridge) return 2;
    if (!m_controller) return 1;
    if (int s = stopPlayback()) return s;
    return int(m_controller->addVisualizer(bridge->videoOutput()));
}

int KavexEditQtPlayer::RemoveVisualizer(QObject* visualizer) {
    auto* bridge = qobject_cast<KavexEditQtVisualizer*>(visualizer);
    if (!bridge) return 2;
    if (!m_controller) return 1;
    if (int s = stopPlayback()) return s;
    return int(m_controller->removeVisualizer(bridge->videoOutput()));
}

int KavexEditQtPlayer::SetAudiblizer(QObject* audiblizer) {
    auto* bridge = qobject_cast<KavexEditQtAudiblizer*>(audiblizer);
    if (!bridge) return 2;
    if (!m_controller) return 1;
    if (int s = stopPlayback()) return s;
    // The bridge's lock is held over the read and the hand-over, so NullifyObject on another
    // thread cannot destroy the output in between. A bridge without an output passes null, as
    // RemoveAudiblizer does.
    QMutexLocker hold(bridge->lock());
    return int(m_controller->setAudiblizer(bridge->audioOutput()));
}

int KavexEditQtPlayer::RemoveAudiblizer() {
    if (!m_controller) return 1;
    if (int s = stopPlayback()) return s;
    return int(m_controller->setAudiblizer(nullptr));
}

int KavexEditQtPlayer::SetAsyncRenderPipelineQueueDepth(uint depth) {
    return m_controller ? int(m_controller->setAsyncRenderPipelineQueueDepth(depth)) : 1;
}

int KavexEditQtPlayer::SetAsyncRenderPipelinePrerollTimeoutMilliseconds(uint timeoutMS) {
    return m_controller ? int(m_controller->setAsyncRenderPipelinePrerollTimeoutMilliseconds(timeoutMS)) : 1;
}

int KavexEditQtPlayer::SetResolution(int value) {
    if (!m_controller) return 1;
    // Kept for later loads as well as told to the controller; lists already built are not rebuilt
    // here.
    m_resolution = value;
    return int(m_controller->setResolution(value));
}

int KavexEditQtPlayer::SetJPEGImportResolution(int value) {
    if (!m_controller) return 1;
    m_stillImport = value;
    return int(m_controller->setJPEGImportResolution(value));
}

void KavexEditQtPlayer::AnalyticsReportAddLumitag(QString) {}
void KavexEditQtPlayer::AnalyticsReportViewStart() {}
void KavexEditQtPlayer::AnalyticsReportViewStop() {}
void KavexEditQtPlayer::AnalyticsReportClipStart() {}
void KavexEditQtPlayer::AnalyticsReportClipStop() {}

// ---- export limits

int KavexEditQtPlayer::SetExportPropertyMaxFrameRate(uint rate, uint scale) {
    // The export setters only store their values and need no controller. updateProperties reads
    // them when SetPlayList has attached a document, so limits have to be set before the document
    // is sent.
    m_maxRate = rate;
    m_maxScale = scale;
    return 0;
}

int KavexEditQtPlayer::SetExportPropertyMaxFrameDimensions(uint width, uint height) {
    m_maxWidth = width;
    m_maxHeight = height;
    return 0;
}

int KavexEditQtPlayer::SetExportPropertyMinFrameRate(uint rate, uint scale) {
    m_minRate = rate;
    m_minScale = scale;
    return 0;
}

int KavexEditQtPlayer::SetExportPropertyMinFrameDimensions(uint width, uint height) {
    m_minWidth = width;
    m_minHeight = height;
    return 0;
}

int KavexEditQtPlayer::SetExportPropertyFrameAspectRatio(uint width, uint height) {
    m_aspectWidth = width;
    m_aspectHeight = height;
    return 0;
}

// ---- gauges

TRMediaPlayerPlayList* KavexEditQtPlayer::gaugeActivePlayList() {
    // Follows the swap in SetPlaySpeed: at rest the frame-extraction list is the one shown. A
    // failed speed query also reads as 0, and the result can be null when no document is loaded.
    return GetPlaySpeed() == 0 ? m_frameList : m_mainList;
}

bool KavexEditQtPlayer::gaugeOutputSize(int32_t* width, int32_t* height) {
    return m_controller && m_controller->getViewSize(width, height) == kTROk;
}

bool KavexEditQtPlayer::gaugeMapOutputPoint(double x, double y, uint32_t frameWidth, uint32_t frameHeight,
                                            double pixelAspect, double* u, double* v) {
    // u and v count only when the result is true; without a controller they are left as the caller
    // had them.
    return m_controller &&
           m_controller->mapViewPointToImage(x, y, frameWidth, frameHeight, pixelAspect, u, v) == kTROk;
}

// The gauge calls from here on hand their arguments unchanged to m_gauges, so the range of an
// index is for it to judge.
int KavexEditQtPlayer::GetSelectedGaugeIndex(int x, int y, int windowWidth, int windowHeight) {
    return m_gauges.GetSelectedGaugeIndex(x, y, windowWidth, windowHeight);
}

void KavexEditQtPlayer::SetGaugeSelected(int index, bool selected) { m_gauges.SetGaugeSelected(index, selected); }

void KavexEditQtPlayer::SetGaugeHighlighted(int index, bool highlighted) {
    m_gauges.SetGaugeHighlighted(index, highlighted);
}

void KavexEditQtPlayer::MoveGauge(int index, int x, int y, int initialX, int initialY, int windowWidth,
                                  int windowHeight) {
    m_gauges.MoveGauge(index, x, y, initialX, initialY, windowWidth, windowHeight);
}

void KavexEditQtPlayer::SetGaugeScale(int index, double scalar) { m_gauges.SetGaugeScale(index, scalar); }

int KavexEditQtPlayer::GetSelectedResizeHandleIndex(int index, int x, int y, int windowWidth, int windowHeight) {
    return m_gauges.GetSelectedResizeHandleIndex(index, x, y, windowWidth, windowHeight);
}

void KavexEditQtPlayer::CalculateNewGaugeScale(int gaugeIndex, int handleIndex, int mouseX, int mouseY,
                                               int windowWidth, int windowHeight) {
    m_gauges.CalculateNewGaugeScale(gaugeIndex, handleIndex, mouseX, mouseY, windowWidth, windowHeight);
}

QString KavexEditQtPlayer::GetTelemetryEntryJSON() { return m_gauges.GetTelemetryEntryJSON(); }

void KavexEditQtPlayer::EmitTelemetryEntryUpdated() { m_gauges.EmitTelemetryEntryUpdated(); }

int KavexEditQtPlayer::GetGaugeIndexByName(QString name) { return m_gauges.GetGaugeIndexByName(name); }

void KavexEditQtPlayer::SetGaugeVisible(int index, bool visible) { m_gauges.SetGaugeVisible(index, visible); }

double KavexEditQtPlayer::GetGaugeAlpha(int index) { return m_gauges.GetGaugeAlpha(index); }

void KavexEditQtPlayer::SetGaugeAlpha(int index, double alpha) { m_gauges.SetGaugeAlpha(index, alpha); }

double KavexEditQtPlayer::GetTelemetryEntryMaxSpeed() { return m_gauges.GetTelemetryEntryMaxSpeed(); }

// Neither this call nor the next returns a value, so the caller learns nothing from the call
// itself.
void KavexEditQtPlayer::GetGaugeTemplates(QString language) { m_gauges.GetGaugeTemplates(language); }

void KavexEditQtPlayer::GetGaugeNamesFromTemplate(QString language, QString templateName) {
    m_gauges.GetGaugeNamesFromTemplate(language, templateName);
}
