#include "lib-win-osplayer/tr_media_player_media_foundation.h"

#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>

#include "lib-win-osplayer/os_player_cache.h"
#include "lib-win-osplayer/os_player_event_window.h"
#include "os_player_pipeline.h"

using namespace osplayer;
using Kind = OSPlayerBusReport::Kind;
using GstStateNumber = OSPlayerBusReport::State;

namespace {

constexpr int kCloseWaitMs = 5000;
// The source's first answer over a slow network: as long as a page would wait.
constexpr int kSourceWaitMs = 30000;

enum Command { kNoCommand = 0, kCommandStop = 1, kCommandStart = 2, kCommandPause = 3, kCommandSeek = 4 };
enum Pending : uint32_t { kCommandPending = 1, kSeekPending = 2 };

bool startsWith(const char* s, const char* prefix) { return g_ascii_strncasecmp(s, prefix, strlen(prefix)) == 0; }

bool initGStreamer() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = gst_init_check(nullptr, nullptr, nullptr); });
    return ok;
}

}  // namespace

class TRMediaPlayerMediaFoundation::Listener : public OSPlayerPipeline::Listener {
public:
    explicit Listener(TRMediaPlayerMediaFoundation* session) : m_session(session) {}
    void onBusMessage(GstMessage* message, const OSPlayerBusReport& report) override {
        m_session->Invoke(message, report);
    }
    void onVolumeChanged() override { m_session->PostOwn(kEventVolumeChanged); }

private:
    TRMediaPlayerMediaFoundation* m_session;
};

Result TRMediaPlayerMediaFoundation::Create(unsigned long videoWindow, OSPlayerEventWindow* eventWindow,
                                            TRMediaPlayerMediaFoundation** out,
                                            IFMediaPlayerMediaFoundationLogger* logger,
                                            const OSPlayerOptions& options) {
    if (!out)
        return kPointer;
    *out = nullptr;
    auto* player = new (std::nothrow) TRMediaPlayerMediaFoundation(videoWindow, eventWindow, nullptr, options);
    if (!player)
        return kOutOfMemory;
    const Result r = player->Initialize();
    if (failed(r)) {
        player->Release();
        return r;
    }
    player->m_logger = logger;
    player->Log(IFMediaPlayerMediaFoundationLogger::kInformation, __LINE__, "OS Player created and initialized");
    *out = player;
    return kOk;
}

TRMediaPlayerMediaFoundation::TRMediaPlayerMediaFoundation(unsigned long videoWindow, OSPlayerEventWindow* eventWindow,
                                                           IFMediaPlayerMediaFoundationLogger* logger,
                                                           const OSPlayerOptions& options)
    : m_listener(new Listener(this)), m_videoWindow(videoWindow), m_eventWindow(eventWindow), m_logger(logger),
      m_options(options) {}

TRMediaPlayerMediaFoundation::~TRMediaPlayerMediaFoundation() {
    if (!m_shutdown)
        Shutdown();
}

uint32_t TRMediaPlayerMediaFoundation::AddRef() { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32_t TRMediaPlayerMediaFoundation::Release() {
    const uint32_t left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0)
        delete this;
    return left;
}

Result TRMediaPlayerMediaFoundation::Initialize() {
    if (!initGStreamer())
        return kFail;
    // The close event and the lock are made with the object: one that could not be made fails the creation.
    if (!m_closeEvent.isInitialised() || !m_lock.native() || !m_postLock.native())
        return kFail;
    gcore::AutoLock lock(m_lock);
    m_state = kClosed;
    m_currentCommand = kCommandStop;
    m_requestedCommand = kNoCommand;
    return kOk;
}

void TRMediaPlayerMediaFoundation::Log(int level, int place, const char* format, ...) {
    if (!m_logger)
        return;
    char message[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    char text[600];
    std::snprintf(text, sizeof text, "TRMediaPlayerMediaFoundation::%d -- %s", place, message);
    m_logger->log(text, level);
}

#define LOG_ERROR(...) Log(IFMediaPlayerMediaFoundationLogger::kError, __LINE__, __VA_ARGS__)
#define LOG_WARNING(...) Log(IFMediaPlayerMediaFoundationLogger::kWarning, __LINE__, __VA_ARGS__)
#define LOG_INFO(...) Log(IFMediaPlayerMediaFoundationLogger::kInformation, __LINE__, __VA_ARGS__)

Result TRMediaPlayerMediaFoundation::OpenURL(const char* url, bool autoplay, bool playFirstFrame) {
    gcore::AutoLock lock(m_lock);
    LOG_INFO("OpenURL called with Autoplay = %d, PlayFirstFrame = %d", int(autoplay), int(playFirstFrame));
    // After Shutdown the event window is gone: nothing could report this open's events.
    if (m_shutdown) {
        LOG_ERROR("OpenURL called after Shutdown");
        return kUnexpected;
    }
    m_autoplay = autoplay;
    m_playFirstFrame = playFirstFrame;
    const char* failure = nullptr;
    OSPlayerPipelineSetup setup;
    bool sourceFailed = false;
    Result r = CreateSession();
    if (failed(r))
        failure = "CreateSession failed";
    else if (failed(r = CreateMediaSource(url, &setup)))
        failure = "CreateMediaSource failed";
    else if (failed(r = CreatePlaybackTopology(&setup)))
        failure = "CreatePlaybackTopology failed";
    else if (failed(r = SetTopology(&sourceFailed)))
        failure = sourceFailed ? "CreateMediaSource failed" : "SetTopology failed";
    if (failure) {
        LOG_ERROR("%s", failure);
        m_autoplay = false;
        CloseSession();
    }
    return r;
}

Result TRMediaPlayerMediaFoundation::CreateSession() {
    if (failed(CloseSession())) {
        LOG_ERROR("Closing old session failed");
        return kFail;
    }
    m_generation.fetch_add(1);
    m_pipeline = OSPlayerPipeline::create(m_listener.get());
    if (!m_pipeline) {
        LOG_ERROR("MFCreateMediaSession call failed");
        return kFail;
    }
    m_state = kReady;
    return kOk;
}

// The address the playbin's source reads; the source itself answers only once the pipeline runs (SetTopology).
Result TRMediaPlayerMediaFoundation::CreateMediaSource(const char* url, OSPlayerPipelineSetup* setup) {
    if (!url || !*url)
        return kPointer;
    if (url[0] == '/') {
        gchar* uri = gst_filename_to_uri(url, nullptr);
        if (!uri)
            return kFail;
        setup->uri = uri;
        g_free(uri);
    } else if (startsWith(url, "https://") || startsWith(url, "http://")) {
        // Says which reader fetches the address: its failures name that source, not the web view's.
        if (OSPlayerPipeline::demoteWebViewSource())
            LOG_INFO("HTTP addresses are read by GStreamer's own source, not the web view's");
        setup->uri = url;
    } else {
        // Only what the media service hands out: no other protocol handler is reachable from a page.
        LOG_ERROR("OpenURL refused an address that is not https, http or an absolute local path");
        return kUnsupportedScheme;
    }
    setup->caFile = m_options.caFile;
    return kOk;
}

// The playbin builds the streams' branches to its renderers itself: the topology is the renderers it is given.
Result TRMediaPlayerMediaFoundation::CreatePlaybackTopology(OSPlayerPipelineSetup* setup) {
    // Without the first-frame wish nothing is drawn until playback starts.
    setup->showFirstFrame = m_playFirstFrame;
    const Result r = CreateRendererActivate(setup);
    if (failed(r))
        return r;
    m_pipeline->configure(*setup);
    return kOk;
}

// The audio renderer and the video renderer on the video window, for every stream of their kind.
Result TRMediaPlayerMediaFoundation::CreateRendererActivate(OSPlayerPipelineSetup* setup) {
    setup->audioSink = m_options.audioSink ? m_options.audioSink() : nullptr;
    setup->videoSink = m_options.videoSink ? m_options.videoSink()
                       : m_videoWindow    ? OSPlayerPipeline::makeX11VideoSink(m_videoWindow)
                                          : nullptr;
    if ((m_options.videoSink || m_videoWindow) && !setup->videoSink) {
        if (setup->audioSink)
            gst_object_unref(gst_object_ref_sink(setup->audioSink));
        setup->audioSink = nullptr;
        return kFail;
    }
    return kOk;
}

// The pipeline set going towards its first frame. The state is open pending before that: the ready report may
// reach the event thread first. The source's failure to answer is the source's (sourceFailed).
Result TRMediaPlayerMediaFoundation::SetTopology(bool* sourceFailed) {
    m_state = kOpenPending;
    const std::shared_ptr<OSPlayerPipeline> pipeline = m_pipeline;
    const uint32_t generation = m_generation.load();
    if (pipeline->setState(GstStateNumber::kPaused) == OSPlayerPipeline::Change::Failed)
        return kFail;
    // The source's answer may take a while over the network: the lock is
    // let go meanwhile, so that the event thread can go on.
    std::string error;
    m_lock.unlock();
    const Result r = pipeline->waitForSource(kSourceWaitMs, &error);
    m_lock.lock();
    // The source's own reason, which the failed open's code does not carry.
    if (!error.empty())
        LOG_ERROR("The source failed: %s", error.c_str());
    if (failed(r)) {
        *sourceFailed = true;
        return r;
    }
    // A failure reported to the event thread meanwhile may have closed this open already.
    if (m_pipeline != pipeline || m_generation.load() != generation)
        return kFail;
    return kOk;
}

Result TRMediaPlayerMediaFoundation::CloseSession() {
    Result r = kOk;
    if (m_pipeline) {
        m_state = kClosing;
        // The closed report passes through Invoke like every report, which
        // signals the close event; the pipeline stops its threads when it goes.
        // A late report of an earlier close must not end this wait.
        m_closeEvent.reset();
        if (!m_pipeline->postClosed()) {
            LOG_ERROR("Closing session failed");
            r = kFail;
        } else {
            m_closeEvent.timedWait(kCloseWaitMs);
        }
        if (m_pipeline->setState(GstStateNumber::kNull) == OSPlayerPipeline::Change::Failed)
            LOG_ERROR("Shutting down session failed");
        m_pipeline.reset();
    }
    ReleaseServices();
    // A command still in progress belongs to the closed session; the next open starts afresh.
    m_pending = 0;
    m_currentCommand = kCommandStop;
    m_requestedCommand = kNoCommand;
    m_buffering = m_hold = false;
    m_heldPauses = 0;
    m_state = kClosed;
    return r;
}

void TRMediaPlayerMediaFoundation::ReleaseServices() { m_videoDisplay = m_audioVolume = m_clock = m_cacheControl = false; }

Result TRMediaPlayerMediaFoundation::StartSession() {
    // A start while the cache refills is held until it is full again; the
    // session reports it started at once, as the pipeline would.
    if (m_buffering) {
        m_hold = true;
        PostOwn(kEventSessionStarted);
        return kOk;
    }
    return m_pipeline->setState(GstStateNumber::kPlaying) == OSPlayerPipeline::Change::Failed ? kFail : kOk;
}

Result TRMediaPlayerMediaFoundation::Play() {
    gcore::AutoLock lock(m_lock);
    if (m_state != kPaused && m_state != kStopped) {
        LOG_WARNING("Play called in a wrong state");
        return kInvalidRequest;
    }
    if (!m_pipeline) {
        LOG_ERROR("Play called without session or source");
        return kUnexpected;
    }
    if (m_pending) {
        m_requestedCommand = kCommandStart;
        return kOk;
    }
    const Result r = StartSession();
    m_currentCommand = kCommandStart;
    m_pending = kCommandPending;
    return r;
}

Result TRMediaPlayerMediaFoundation::Pause() {
    gcore::AutoLock lock(m_lock);
    if (m_state != kStarted) {
        LOG_WARNING("Pause called in a wrong state");
        return kInvalidRequest;
    }
    if (!m_pipeline) {
        LOG_ERROR("Pause called without session or source");
        return kUnexpected;
    }
    if (m_pending) {
        m_requestedCommand = kCommandPause;
        return kOk;
    }
    return PauseSession();
}

Result TRMediaPlayerMediaFoundation::PauseSession() {
    const bool playing = m_pipeline->isPlaying();
    if (m_pipeline->setState(GstStateNumber::kPaused) == OSPlayerPipeline::Change::Failed)
        return kFail;
    // A pipeline not playing yet (held for buffering, or still coming back from
    // a seek) reports no pause: the session does, so the command completes.
    if (!playing)
        PostOwn(kEventSessionPaused);
    m_hold = false;
    m_state = kPaused;
    m_currentCommand = kCommandPause;
    m_pending = kCommandPending;
    return kOk;
}

Result TRMediaPlayerMediaFoundation::Stop() {
    gcore::AutoLock lock(m_lock);
    if (m_state != kStarted && m_state != kPaused) {
        LOG_WARNING("Stop called in a wrong state");
        return kInvalidRequest;
    }
    if (!m_pipeline)
        return kUnexpected;
    if (m_pending) {
        m_requestedCommand = kCommandStop;
        return kOk;
    }
    return StopSession();
}

Result TRMediaPlayerMediaFoundation::StopSession() {
    m_hold = m_buffering = false;
    if (m_pipeline->setState(GstStateNumber::kReady) == OSPlayerPipeline::Change::Failed)
        return kFail;
    m_state = kStopped;
    m_currentCommand = kCommandStop;
    m_pending = kCommandPending;
    return kOk;
}

Result TRMediaPlayerMediaFoundation::SetPosition(uint32_t milliseconds) {
    gcore::AutoLock lock(m_lock);
    LOG_INFO("Setting new position to %um%us", milliseconds / 60000, milliseconds / 1000 % 60);
    if (m_state != kStarted && m_state != kPaused) {
        LOG_WARNING("SetPosition called in a wrong state");
        return kInvalidRequest;
    }
    if (!m_pipeline) {
        LOG_ERROR("SetPosition called without session or source");
        return kUnexpected;
    }
    const int64_t position = int64_t(milliseconds) * 10000;
    if (m_pending) {
        m_requestedCommand = kCommandSeek;
        m_requestedPosition = position;
        return kOk;
    }
    return SetPositionInternal(position);
}

Result TRMediaPlayerMediaFoundation::SetPositionInternal(int64_t position) {
    LOG_INFO("SetPositionInternal to %lld", static_cast<long long>(position));
    if (!m_pipeline) {
        LOG_WARNING("SetPositionInternal called without session");
        return kInvalidRequest;
    }
    // A negative position seeks to where the pipeline is (no start value).
    if (!m_pipeline->seek(position < 0 ? -1 : position * 100))
        return kFail;
    m_currentCommand = kCommandStart;
    m_currentPosition = position;
    m_pending = kSeekPending;
    return kOk;
}

Result TRMediaPlayerMediaFoundation::GetCurrentPosition(int64_t* milliseconds) {
    if (!milliseconds) {
        LOG_ERROR("GetCurrentPosition called with null pointer");
        return kPointer;
    }
    gcore::AutoLock lock(m_lock);
    if (!m_clock || !m_pipeline)
        return kNoClock;
    int64_t position = 0;
    if (m_requestedCommand == kCommandSeek) {
        position = m_requestedPosition;
    } else if (m_pending & kSeekPending) {
        position = m_currentPosition;
    } else if (m_state == kStopped) {
        position = 0;  // a stopped pipeline has no position; it starts again from the beginning
    } else {
        int64_t ns = 0;
        if (!m_pipeline->position(&ns))
            return kFail;
        position = ns / 100;
    }
    *milliseconds = position / 10000;
    return kOk;
}

Result TRMediaPlayerMediaFoundation::GetDuration(int64_t* milliseconds) {
    if (!milliseconds)
        return kPointer;
    gcore::AutoLock lock(m_lock);
    if (!m_clock || !m_pipeline)
        return kNoClock;
    int64_t ns = 0;
    if (!m_pipeline->duration(&ns))
        return kFail;
    *milliseconds = ns / 1000000;
    return kOk;
}

uint32_t TRMediaPlayerMediaFoundation::GetCapabilities() {
    gcore::AutoLock lock(m_lock);
    return m_capabilities;
}

Result TRMediaPlayerMediaFoundation::GetNormCurrentCachePosition(float* fraction) {
    if (!fraction)
        return kPointer;
    gcore::AutoLock lock(m_lock);
    if (!m_cacheControl || !m_pipeline)
        return kNoCacheData;
    if (m_state != kStarted && m_state != kPaused) {
        LOG_WARNING("GetNormCurrentCachePosition called in a wrong state");
        return kInvalidRequest;
    }
    // The cache's ranges come in parts of the stream's length; the play position
    // is put on the same scale.
    std::vector<CachedRange> ranges;
    if (!m_pipeline->cachedRanges(&ranges))
        return kFail;
    int64_t position = 0, duration = 0;
    if (!ranges.empty() && (!m_pipeline->position(&position) || !m_pipeline->duration(&duration)))
        return kFail;
    const int64_t scale = OSPlayerPipeline::kCacheScale;
    const int64_t at = duration > 0 ? int64_t(double(position) / double(duration) * double(scale)) : 0;
    switch (cachedFraction(at, scale, ranges, fraction)) {
    case CacheLookup::NoRanges:
        LOG_WARNING("No buffering information.");
        break;
    case CacheLookup::Outside:
        LOG_WARNING("No buffering information for current position");
        break;
    case CacheLookup::Found:
        break;
    }
    return kOk;
}

Result TRMediaPlayerMediaFoundation::Repaint() {
    gcore::AutoLock lock(m_lock);
    if (m_state != kStarted && m_state != kPaused) {
        LOG_WARNING("Repaint called in a wrong state");
        return kInvalidRequest;
    }
    if (!m_videoDisplay) {
        LOG_WARNING("Repaint called without VideoDisplay");
        return kOk;
    }
    m_pipeline->expose();
    return kOk;
}

Result TRMediaPlayerMediaFoundation::ResizeVideo(int width, int height) {
    gcore::AutoLock lock(m_lock);
    if (!m_videoDisplay) {
        LOG_WARNING("ResizeVideo called without VideoDisplay");
        return kOk;
    }
    // Taken as 16-bit values, a side above 65535 would wrap round to a small picture: it is clamped instead.
    width = std::clamp(width, 0, 65535);
    height = std::clamp(height, 0, 65535);
    // An empty rectangle has nothing to draw into; the overlay takes none.
    if (width > 0 && height > 0)
        m_pipeline->renderRectangle(width, height);
    return kOk;
}

Result TRMediaPlayerMediaFoundation::SetFullscreen(bool fullscreen) {
    gcore::AutoLock lock(m_lock);
    if (!m_videoDisplay) {
        LOG_WARNING("SetFullscreen called without VideoDisplay");
        return kOk;
    }
    // The plug-in's widget makes the window full screen; the picture follows the window.
    m_fullscreen = fullscreen;
    return kOk;
}

Result TRMediaPlayerMediaFoundation::GetFullscreen(bool* fullscreen) {
    if (!fullscreen)
        return kPointer;
    gcore::AutoLock lock(m_lock);
    if (!m_videoDisplay) {
        LOG_WARNING("GetFullscreen called without VideoDisplay");
        return kOk;
    }
    *fullscreen = m_fullscreen;
    return kOk;
}

Result TRMediaPlayerMediaFoundation::SetVolume(float volume) {
    gcore::AutoLock lock(m_lock);
    if (!m_audioVolume || !m_pipeline) {
        LOG_WARNING("SetVolume called without AudioVolume");
        return kOk;
    }
    m_pipeline->setVolume(std::isnan(volume) ? 0.0 : std::clamp(double(volume), 0.0, 1.0));
    return kOk;
}

Result TRMediaPlayerMediaFoundation::GetVolume(float* volume) {
    if (!volume)
        return kPointer;
    gcore::AutoLock lock(m_lock);
    if (!m_audioVolume || !m_pipeline) {
        LOG_WARNING("GetVolume called without AudioVolume");
        *volume = 0.0f;
        return kOk;
    }
    *volume = float(m_pipeline->volume());
    return kOk;
}

Result TRMediaPlayerMediaFoundation::Shutdown() {
    gcore::AutoLock lock(m_lock);
    // Once: the event window may be gone after the first. GStreamer stays set up for the process (it cannot be
    // set up again once shut down), and the close event goes with the object.
    if (m_shutdown)
        return kOk;
    if (failed(CloseSession()))
        LOG_ERROR("CloseSession failed while shutting down");
    LOG_INFO("Posting WM_QUIT message to hwnd events");
    {
        gcore::AutoLock post(m_postLock);
        if (m_eventWindow)
            m_eventWindow->postQuit();
        m_eventWindow = nullptr;
    }
    m_capabilities = 0;
    m_pending = 0;
    m_state = kClosed;
    m_shutdown = true;
    return kOk;
}

void TRMediaPlayerMediaFoundation::Post(OSPlayerEventPtr event) {
    gcore::AutoLock lock(m_postLock);
    if (m_eventWindow)
        m_eventWindow->postEvent(std::move(event));
}

void TRMediaPlayerMediaFoundation::PostOwn(int type) {
    Post(OSPlayerEventPtr(new OSPlayerEvent(nullptr, m_generation.load(), type)));
}

Result TRMediaPlayerMediaFoundation::Invoke(GstMessage* message, const OSPlayerBusReport& report) {
    switch (report.kind) {
    case Kind::Closed:
        m_closeEvent.signal();
        return kOk;
    case Kind::AsyncDone:
    case Kind::StateChanged:
        // The pipeline's own; its elements' are steps of it.
        if (!report.fromPipeline)
            return kOk;
        break;
    case Kind::Other:
        return kOk;
    default:
        break;
    }
    if (m_state == kClosing)
        return kOk;
    const uint32_t generation = m_generation.load();
    if (report.kind == Kind::EndOfStream) {
        // The end of the stream is two reports: the presentation's end, then the session's.
        Post(OSPlayerEventPtr(new OSPlayerEvent(gst_message_ref(message), generation, kEventEndOfPresentation)));
        Post(OSPlayerEventPtr(new OSPlayerEvent(gst_message_ref(message), generation, kEventSessionEnded)));
        return kOk;
    }
    Post(OSPlayerEventPtr(new OSPlayerEvent(gst_message_ref(message), generation, kEventNone, report)));
    return kOk;
}

void TRMediaPlayerMediaFoundation::Translate(OSPlayerEvent* event) {
    event->type = kEventNone;
    if (event->generation != m_generation.load() || !m_pipeline)
        return;  // a report of an earlier open
    if (!event->message || event->hint != kEventNone) {
        event->type = event->hint;
        return;
    }
    const OSPlayerBusReport& r = event->report;
    switch (r.kind) {
    case Kind::AsyncDone:
        // Prerolled after the open: the topology is ready. After a seek: the seek's start is done.
        if (m_state == kOpenPending) {
            event->type = kEventTopologyStatus;
            event->topologyStatus = kTopologyReady;
        } else if (m_pending & kSeekPending) {
            event->type = kEventSessionStarted;
        }
        break;
    case Kind::StateChanged:
        // Steps on the way to another state (PAUSED on the way to READY) are no reports.
        if (r.from == r.to || r.pending != GstStateNumber::kVoid)
            break;
        if (r.to == GstStateNumber::kPlaying) {
            // A seek while playing ends with the pipeline playing again; the seek itself is done at ASYNC_DONE.
            if (!(m_pending & kSeekPending))
                event->type = kEventSessionStarted;
        } else if (r.from == GstStateNumber::kPlaying && r.to == GstStateNumber::kPaused) {
            if (m_heldPauses > 0)
                --m_heldPauses;
            else
                event->type = kEventSessionPaused;
        } else if (r.to == GstStateNumber::kReady) {
            event->type = kEventSessionStopped;
        }
        break;
    case Kind::Buffering:
        TranslateBuffering(event, r.percent);
        break;
    case Kind::Error:
        // The pipeline's own reason; the page only learns that playback failed.
        LOG_ERROR("Playback error: %s", r.error.c_str());
        event->type = kEventError;
        event->status = kFail;
        break;
    case Kind::DurationChanged:
        event->type = kEventCapabilitiesChanged;
        break;
    case Kind::ClockLost:
        // The pipeline picks a new clock when it is set playing again.
        if (m_state == kStarted && !m_hold) {
            ++m_heldPauses;
            m_pipeline->setState(GstStateNumber::kPaused);
            m_pipeline->setState(GstStateNumber::kPlaying);
        }
        break;
    default:
        break;
    }
}

void TRMediaPlayerMediaFoundation::TranslateBuffering(OSPlayerEvent* event, int percent) {
    if (percent < 100) {
        if (!m_buffering)
            event->type = kEventBufferingStarted;
        m_buffering = true;
        // A playing pipeline waits, paused, until the cache has caught up.
        if (m_state == kStarted && !m_pending && !m_hold) {
            m_hold = true;
            ++m_heldPauses;
            m_pipeline->setState(GstStateNumber::kPaused);
        }
        return;
    }
    if (m_buffering)
        event->type = kEventBufferingStopped;
    m_buffering = false;
    if (m_hold) {
        m_hold = false;
        if (m_state == kStarted)
            m_pipeline->setState(GstStateNumber::kPlaying);
    }
}

Result TRMediaPlayerMediaFoundation::HandleEvent(OSPlayerEvent* event) {
    if (!event)
        return kPointer;
    gcore::AutoLock lock(m_lock);
    Translate(event);
    if (event->type == kEventNone)
        return kOk;
    if (failed(event->status))
        return HandleError(event);
    switch (event->type) {
    case kEventTopologyStatus:
        LOG_INFO("HandleEvent MESessionTopologyStatus");
        return HandleTopologyReady(event);
    case kEventEndOfPresentation:
        LOG_INFO("HandleEvent MEEndOfPresentation");
        // Stopped at the end, as after Stop: Play starts again from the beginning.
        m_pipeline->setState(GstStateNumber::kReady);
        m_hold = m_buffering = false;
        // Commands in progress ended with the presentation.
        m_pending = 0;
        m_requestedCommand = kNoCommand;
        m_state = kStopped;
        return kOk;
    default:
        return HandleSessionEvent(event->type);
    }
}

Result TRMediaPlayerMediaFoundation::HandleError(OSPlayerEvent* event) {
    // An open that fails after its source answered (a file that is no medium)
    // leaves the object closed and ready for another open.
    if (m_state == kOpenPending) {
        m_autoplay = false;
        CloseSession();
    }
    return event->status;
}

Result TRMediaPlayerMediaFoundation::HandleTopologyReady(OSPlayerEvent* event) {
    if (event->topologyStatus != kTopologyReady)
        return kOk;
    ReleaseServices();
    int videos = 0, audios = 0;
    m_pipeline->streams(&videos, &audios);
    m_videoDisplay = videos > 0 && m_pipeline->hasVideoSink();
    if (!m_videoDisplay)
        LOG_ERROR("Getting MR_VIDEO_RENDER_SERVICE failed.");
    m_audioVolume = audios > 0;
    if (!m_audioVolume)
        LOG_ERROR("Getting MR_POLICY_VOLUME_SERVICE failed.");
    const bool http = m_pipeline->httpSource();
    bool seekable = false;
    if (m_pipeline->seekable(&seekable))
        m_capabilities = kCanStart | kCanPause | (seekable ? uint32_t(kCanSeek) : 0u) | (http ? 0u : uint32_t(kNoNetwork));
    else
        LOG_ERROR("GetSessionCapabilities failed.");
    m_clock = true;
    m_cacheControl = http;
    Result cache = kOk;
    if (!m_cacheControl) {
        LOG_ERROR("Getting CacheControl2 interface failed.");
        cache = kNoCacheData;
    }
    // From now on a seek while paused shows its frame.
    m_pipeline->showPrerollFrames(true);
    if (m_autoplay)
        return StartSession();
    // Prerolled, the pipeline has shown the first frame already when asked to.
    m_state = kPaused;
    return cache;
}

Result TRMediaPlayerMediaFoundation::HandleSessionEvent(int type) {
    switch (type) {
    case kEventSessionStarted: {
        LOG_INFO("Handle session event MESessionStarted");
        // A seek while paused leaves the pipeline paused, as the session wants it.
        const bool stayPaused = m_state == kPaused && m_pending == kSeekPending;
        RunPendingCommand(kCommandStart);
        if (!stayPaused)
            m_state = kStarted;
        break;
    }
    case kEventSessionPaused:
        LOG_INFO("Handle session event MESessionPaused");
        RunPendingCommand(kCommandPause);
        m_state = kPaused;
        break;
    case kEventSessionStopped:
        LOG_INFO("Handle session event MESessionStopped");
        // The stop is done: without this a command after it would wait for ever.
        RunPendingCommand(kCommandStop);
        m_state = kStopped;
        break;
    case kEventSessionEnded:
        LOG_INFO("Handle session event MESessionEnded");
        break;
    case kEventCapabilitiesChanged: {
        LOG_INFO("Handle session event MESessionCapabilitiesChanged");
        bool seekable = false;
        if (m_clock && m_pipeline->seekable(&seekable))
            m_capabilities = (m_capabilities & ~uint32_t(kCanSeek)) | (seekable ? uint32_t(kCanSeek) : 0u);
        break;
    }
    default:
        LOG_INFO("Unhandled event received. Type = %d", type);
        break;
    }
    return kOk;
}

void TRMediaPlayerMediaFoundation::RunPendingCommand(int completedCommand) {
    gcore::AutoLock lock(m_lock);
    if (!m_pending || completedCommand != m_currentCommand)
        return;
    m_pending = 0;
    const int requested = m_requestedCommand;
    m_requestedCommand = kNoCommand;
    // The queued command runs as it was accepted, whatever state the completed one left.
    switch (requested) {
    case kCommandStop:
        StopSession();
        break;
    case kCommandStart:
        StartSession();
        break;
    case kCommandPause:
        PauseSession();
        break;
    case kCommandSeek:
        SetPositionInternal(m_requestedPosition);
        break;
    default:
        break;
    }
}
