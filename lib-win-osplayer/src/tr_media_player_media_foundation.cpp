#include "lib-win-osplayer/tr_media_player_media_foundation.h"

#include <gst/gst.h>
#include <gst/video/videooverlay.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <new>

#include "lib-win-osplayer/os_player_cache.h"
#include "lib-win-osplayer/os_player_event_window.h"

using namespace osplayer;

namespace {

// playbin's flags: video, audio, soft volume and the download cache; no text.
constexpr guint kPlayFlagVideo = 0x1, kPlayFlagAudio = 0x2, kPlayFlagText = 0x4, kPlayFlagDownload = 0x80;
constexpr int kCloseWaitMs = 5000;
// The source's first answer over a slow network: as long as a page would wait.
constexpr int kSourceWaitMs = 30000;
const char* kClosedMessage = "kz-session-closed";

enum Command { kNoCommand = 0, kCommandStop = 1, kCommandStart = 2, kCommandPause = 3, kCommandSeek = 4 };
enum Pending : uint32_t { kCommandPending = 1, kSeekPending = 2 };

bool hasProperty(GstElement* e, const char* name) {
    return e && g_object_class_find_property(G_OBJECT_GET_CLASS(e), name) != nullptr;
}

bool startsWith(const char* s, const char* prefix) { return g_ascii_strncasecmp(s, prefix, strlen(prefix)) == 0; }

GstBusSyncReply busSync(GstBus*, GstMessage* message, gpointer self) {
    static_cast<TRMediaPlayerMediaFoundation*>(self)->Invoke(message);
    return GST_BUS_DROP;
}

// A web view in the same process registers its own HTTP source above
// GStreamer's; it loads through the web view's main-thread network stack, which
// waits on the very thread that opens here, and knows nothing of our TLS
// settings. Pages here play no media, so it goes back to the pages' own use only.
bool demoteWebViewSource() {
    GstPluginFeature* feature = gst_registry_lookup_feature(gst_registry_get(), "webkitwebsrc");
    if (!feature)
        return false;
    const bool demoted = gst_plugin_feature_get_rank(feature) > GST_RANK_NONE;
    if (demoted)
        gst_plugin_feature_set_rank(feature, GST_RANK_NONE);
    gst_object_unref(feature);
    return demoted;
}

bool initGStreamer() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = gst_init_check(nullptr, nullptr, nullptr); });
    return ok;
}

}  // namespace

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
    : m_videoWindow(videoWindow), m_eventWindow(eventWindow), m_logger(logger), m_options(options) {}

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
    std::lock_guard<std::recursive_mutex> lock(m_lock);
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
    std::unique_lock<std::recursive_mutex> lock(m_lock);
    LOG_INFO("OpenURL called with Autoplay = %d, PlayFirstFrame = %d", int(autoplay), int(playFirstFrame));
    if (m_shutdown) {
        LOG_ERROR("OpenURL called after Shutdown");
        return kUnexpected;
    }
    m_autoplay = autoplay;
    m_playFirstFrame = playFirstFrame;
    const char* failure = nullptr;
    Result r = CreateSession();
    if (failed(r)) {
        failure = "CreateSession failed";
    } else if (failed(r = CreateMediaSource(url))) {
        failure = "CreateMediaSource failed";
    } else {
        m_state = kOpenPending;
        GstElement* pipeline = GST_ELEMENT(gst_object_ref(m_pipeline));
        const uint32_t generation = m_generation.load();
        if (gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
            r = kFail;
        } else {
            // The source's answer may take a while over the network: the lock is
            // let go meanwhile, so that the event thread can go on.
            lock.unlock();
            r = WaitForSource(pipeline);
            lock.lock();
            // A failure reported to the event thread meanwhile may have closed this open already.
            if (!failed(r) && (m_pipeline != pipeline || m_generation.load() != generation))
                r = kFail;
        }
        gst_object_unref(pipeline);
        if (failed(r))
            failure = "SetTopology failed";
    }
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
    GstElement* pipeline = gst_element_factory_make("playbin", nullptr);
    if (!pipeline) {
        LOG_ERROR("MFCreateMediaSession call failed");
        return kFail;
    }
    m_pipeline = GST_ELEMENT(gst_object_ref_sink(pipeline));
    m_generation.fetch_add(1);
    {
        std::lock_guard<std::mutex> open(m_openLock);
        m_sourceAnswered = m_sourceFailed = false;
    }
    m_httpSource = false;
    GstBus* bus = gst_element_get_bus(m_pipeline);
    gst_bus_set_sync_handler(bus, &busSync, this, nullptr);
    gst_object_unref(bus);
    m_state = kReady;
    return kOk;
}

Result TRMediaPlayerMediaFoundation::CreateMediaSource(const char* url) {
    if (!url || !*url)
        return kPointer;
    gchar* uri = nullptr;
    if (url[0] == '/') {
        uri = gst_filename_to_uri(url, nullptr);
    } else if (startsWith(url, "https://") || startsWith(url, "http://")) {
        if (demoteWebViewSource())
            LOG_INFO("HTTP addresses are read by GStreamer's own source, not the web view's");
        uri = g_strdup(url);
    } else {
        // Only what the media service hands out: no other protocol handler is reachable from a page.
        LOG_ERROR("OpenURL refused an address that is not https, http or an absolute local path");
        return kUnsupportedScheme;
    }
    if (!uri)
        return kFail;
    g_object_set(m_pipeline, "uri", uri, nullptr);
    g_free(uri);

    GstElement* video = MakeVideoSink();
    GstElement* audio = m_options.audioSink ? m_options.audioSink() : nullptr;
    if ((m_options.videoSink || m_videoWindow) && !video) {
        if (audio)
            gst_object_unref(gst_object_ref_sink(audio));
        LOG_ERROR("CreatePlaybackTopology failed");
        return kFail;
    }
    if (video) {
        // Without the first-frame wish nothing is drawn until playback starts.
        if (hasProperty(video, "show-preroll-frame"))
            g_object_set(video, "show-preroll-frame", gboolean(m_playFirstFrame), nullptr);
        g_object_set(m_pipeline, "video-sink", video, nullptr);
    }
    if (audio)
        g_object_set(m_pipeline, "audio-sink", audio, nullptr);
    guint flags = 0;
    g_object_get(m_pipeline, "flags", &flags, nullptr);
    flags = (flags & ~kPlayFlagText) | kPlayFlagVideo | kPlayFlagAudio | kPlayFlagDownload;
    g_object_set(m_pipeline, "flags", flags, nullptr);
    g_signal_connect(m_pipeline, "source-setup", G_CALLBACK(&TRMediaPlayerMediaFoundation::OnSourceSetup), this);
    g_signal_connect(m_pipeline, "notify::volume", G_CALLBACK(&TRMediaPlayerMediaFoundation::OnVolumeNotify), this);
    return kOk;
}

GstElement* TRMediaPlayerMediaFoundation::MakeVideoSink() {
    if (m_options.videoSink)
        return m_options.videoSink();
    if (!m_videoWindow)
        return nullptr;
    // glimagesink where GL works on the display, else plain X11 drawing (Xvfb has no XVideo).
    GstElement* sink = gst_element_factory_make("glimagesink", nullptr);
    if (sink) {
        gst_object_ref_sink(sink);
        const bool works = gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
        gst_element_set_state(sink, GST_STATE_NULL);
        if (!works) {
            gst_object_unref(sink);
            sink = nullptr;
        }
    }
    if (!sink) {
        sink = gst_element_factory_make("ximagesink", nullptr);
        if (sink)
            gst_object_ref_sink(sink);
    }
    if (!sink)
        return nullptr;
    if (GST_IS_VIDEO_OVERLAY(sink))
        gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), guintptr(m_videoWindow));
    return sink;
}

void TRMediaPlayerMediaFoundation::OnSourceSetup(GstElement*, GstElement* source, void* self_) {
    // GStreamer's thread (or the caller's, inside a state change): options are
    // fixed and m_httpSource is atomic, so no lock is taken here.
    auto* self = static_cast<TRMediaPlayerMediaFoundation*>(self_);
    if (hasProperty(source, "ssl-strict")) {
        self->m_httpSource = true;
        g_object_set(source, "ssl-strict", TRUE, nullptr);
        if (!self->m_options.caFile.empty() && hasProperty(source, "ssl-ca-file"))
            g_object_set(source, "ssl-ca-file", self->m_options.caFile.c_str(), "ssl-use-system-ca-file", FALSE,
                         nullptr);
    }
    if (GstPad* pad = gst_element_get_static_pad(source, "src")) {
        gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          GstPadProbeCallback(&TRMediaPlayerMediaFoundation::OnSourceData), self, nullptr);
        gst_object_unref(pad);
    }
}

int TRMediaPlayerMediaFoundation::OnSourceData(GstPad*, void*, void* self_) {
    auto* self = static_cast<TRMediaPlayerMediaFoundation*>(self_);
    {
        std::lock_guard<std::mutex> lock(self->m_openLock);
        self->m_sourceAnswered = true;
    }
    self->m_openSignal.notify_all();
    return GST_PAD_PROBE_REMOVE;
}

void TRMediaPlayerMediaFoundation::OnVolumeNotify(GstElement*, void*, void* self_) {
    auto* self = static_cast<TRMediaPlayerMediaFoundation*>(self_);
    self->Post(OSPlayerEventPtr(new OSPlayerEvent(nullptr, self->m_generation.load(), kEventVolumeChanged)));
}

Result TRMediaPlayerMediaFoundation::WaitForSource(GstElement* pipeline) {
    std::unique_lock<std::mutex> lock(m_openLock);
    const bool done = m_openSignal.wait_for(lock, std::chrono::milliseconds(kSourceWaitMs),
                                            [&] { return m_sourceAnswered || m_sourceFailed; });
    if (!done)
        return kTimedOut;
    return m_sourceFailed ? kFail : kOk;
}

Result TRMediaPlayerMediaFoundation::CloseSession() {
    Result r = kOk;
    if (m_pipeline) {
        m_state = kClosing;
        // The closed report passes through Invoke like every report, which
        // signals the close event; the pipeline stops its threads in NULL.
        GstMessage* closed = gst_message_new_application(GST_OBJECT(m_pipeline), gst_structure_new_empty(kClosedMessage));
        if (!gst_element_post_message(m_pipeline, closed)) {
            LOG_ERROR("Closing session failed");
            r = kFail;
        } else {
            std::unique_lock<std::mutex> lock(m_closeLock);
            m_closeSignal.wait_for(lock, std::chrono::milliseconds(kCloseWaitMs), [&] { return m_closed; });
            m_closed = false;
        }
        if (gst_element_set_state(m_pipeline, GST_STATE_NULL) == GST_STATE_CHANGE_FAILURE)
            LOG_ERROR("Shutting down session failed");
        g_signal_handlers_disconnect_by_data(m_pipeline, this);
        GstBus* bus = gst_element_get_bus(m_pipeline);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(m_pipeline);
        m_pipeline = nullptr;
    }
    ReleaseServices();
    m_httpSource = false;
    // A command still in progress belongs to the closed session; the next open starts afresh.
    m_pending = 0;
    m_currentCommand = kCommandStop;
    m_requestedCommand = kNoCommand;
    m_buffering = m_hold = false;
    m_heldPauses = 0;
    m_state = kClosed;
    return r;
}

void TRMediaPlayerMediaFoundation::ReleaseServices() {
    if (m_videoDisplay) {
        gst_object_unref(m_videoDisplay);
        m_videoDisplay = nullptr;
    }
    m_audioVolume = m_clock = m_cacheControl = false;
}

Result TRMediaPlayerMediaFoundation::StartSession() {
    // A start while the cache refills is held until it is full again; the
    // session reports it started at once, as the pipeline would.
    if (m_buffering) {
        m_hold = true;
        Post(OSPlayerEventPtr(new OSPlayerEvent(nullptr, m_generation.load(), kEventSessionStarted)));
        return kOk;
    }
    return gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE ? kFail : kOk;
}

Result TRMediaPlayerMediaFoundation::Play() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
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
    std::lock_guard<std::recursive_mutex> lock(m_lock);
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
    GstState current = GST_STATE_VOID_PENDING;
    gst_element_get_state(m_pipeline, &current, nullptr, 0);
    if (gst_element_set_state(m_pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE)
        return kFail;
    // A pipeline not playing yet (held for buffering, or still coming back from
    // a seek) reports no pause: the session does, so the command completes.
    if (current != GST_STATE_PLAYING)
        Post(OSPlayerEventPtr(new OSPlayerEvent(nullptr, m_generation.load(), kEventSessionPaused)));
    m_hold = false;
    m_state = kPaused;
    m_currentCommand = kCommandPause;
    m_pending = kCommandPending;
    return kOk;
}

Result TRMediaPlayerMediaFoundation::Stop() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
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
    if (gst_element_set_state(m_pipeline, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE)
        return kFail;
    m_state = kStopped;
    m_currentCommand = kCommandStop;
    m_pending = kCommandPending;
    return kOk;
}

Result TRMediaPlayerMediaFoundation::SetPosition(uint32_t milliseconds) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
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
    const GstSeekType type = position < 0 ? GST_SEEK_TYPE_NONE : GST_SEEK_TYPE_SET;
    const gint64 at = position < 0 ? 0 : position * 100;
    if (!gst_element_seek(m_pipeline, 1.0, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                          type, at, GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE))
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
    std::lock_guard<std::recursive_mutex> lock(m_lock);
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
        gint64 ns = 0;
        if (!gst_element_query_position(m_pipeline, GST_FORMAT_TIME, &ns))
            return kFail;
        position = ns / 100;
    }
    *milliseconds = position / 10000;
    return kOk;
}

Result TRMediaPlayerMediaFoundation::GetDuration(int64_t* milliseconds) {
    if (!milliseconds)
        return kPointer;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_clock || !m_pipeline)
        return kNoClock;
    gint64 ns = 0;
    if (!gst_element_query_duration(m_pipeline, GST_FORMAT_TIME, &ns) || ns < 0)
        return kFail;
    *milliseconds = ns / GST_MSECOND;
    return kOk;
}

uint32_t TRMediaPlayerMediaFoundation::GetCapabilities() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_capabilities;
}

Result TRMediaPlayerMediaFoundation::GetNormCurrentCachePosition(float* fraction) {
    if (!fraction)
        return kPointer;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_state != kStarted && m_state != kPaused) {
        LOG_WARNING("GetNormCurrentCachePosition called in a wrong state");
        return kInvalidRequest;
    }
    if (!m_cacheControl || !m_pipeline)
        return kNoCacheData;
    // The cache's ranges come in parts of the stream's length; the play position
    // is put on the same scale.
    GstQuery* query = gst_query_new_buffering(GST_FORMAT_PERCENT);
    const bool answered = gst_element_query(m_pipeline, query);
    std::vector<CachedRange> ranges;
    if (answered) {
        for (guint i = 0, n = gst_query_get_n_buffering_ranges(query); i < n; ++i) {
            gint64 start = 0, stop = 0;
            if (gst_query_parse_nth_buffering_range(query, i, &start, &stop))
                ranges.push_back({start, stop});
        }
    }
    gst_query_unref(query);
    if (!answered)
        return kFail;
    gint64 position = 0, duration = 0;
    if (!ranges.empty() && (!gst_element_query_position(m_pipeline, GST_FORMAT_TIME, &position) ||
                            !gst_element_query_duration(m_pipeline, GST_FORMAT_TIME, &duration) || duration <= 0))
        return kFail;
    const int64_t at = int64_t(double(position) / double(duration) * GST_FORMAT_PERCENT_MAX);
    switch (cachedFraction(at, GST_FORMAT_PERCENT_MAX, ranges, fraction)) {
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
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_state != kStarted && m_state != kPaused) {
        LOG_WARNING("Repaint called in a wrong state");
        return kInvalidRequest;
    }
    if (!m_videoDisplay) {
        LOG_WARNING("Repaint called without VideoDisplay");
        return kOk;
    }
    if (GST_IS_VIDEO_OVERLAY(m_videoDisplay))
        gst_video_overlay_expose(GST_VIDEO_OVERLAY(m_videoDisplay));
    return kOk;
}

Result TRMediaPlayerMediaFoundation::ResizeVideo(int width, int height) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_videoDisplay) {
        LOG_WARNING("ResizeVideo called without VideoDisplay");
        return kOk;
    }
    m_rectWidth = std::clamp(width, 0, 65535);
    m_rectHeight = std::clamp(height, 0, 65535);
    // An empty rectangle has nothing to draw into; the overlay takes none.
    if (m_rectWidth > 0 && m_rectHeight > 0 && GST_IS_VIDEO_OVERLAY(m_videoDisplay))
        gst_video_overlay_set_render_rectangle(GST_VIDEO_OVERLAY(m_videoDisplay), 0, 0, m_rectWidth, m_rectHeight);
    return kOk;
}

Result TRMediaPlayerMediaFoundation::SetFullscreen(bool fullscreen) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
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
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_videoDisplay) {
        LOG_WARNING("GetFullscreen called without VideoDisplay");
        return kOk;
    }
    *fullscreen = m_fullscreen;
    return kOk;
}

Result TRMediaPlayerMediaFoundation::SetVolume(float volume) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_audioVolume || !m_pipeline) {
        LOG_WARNING("SetVolume called without AudioVolume");
        return kOk;
    }
    const double v = std::isnan(volume) ? 0.0 : std::clamp(double(volume), 0.0, 1.0);
    g_object_set(m_pipeline, "volume", v, nullptr);
    return kOk;
}

Result TRMediaPlayerMediaFoundation::GetVolume(float* volume) {
    if (!volume)
        return kPointer;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_audioVolume || !m_pipeline) {
        LOG_WARNING("GetVolume called without AudioVolume");
        *volume = 0.0f;
        return kOk;
    }
    double v = 0;
    g_object_get(m_pipeline, "volume", &v, nullptr);
    *volume = float(v);
    return kOk;
}

Result TRMediaPlayerMediaFoundation::Shutdown() {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_shutdown)
        return kOk;
    if (failed(CloseSession()))
        LOG_ERROR("CloseSession failed while shutting down");
    LOG_INFO("Posting quit message to the events loop");
    {
        std::lock_guard<std::mutex> post(m_postLock);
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
    std::lock_guard<std::mutex> lock(m_postLock);
    if (m_eventWindow)
        m_eventWindow->postEvent(std::move(event));
}

Result TRMediaPlayerMediaFoundation::Invoke(GstMessage* message) {
    GstObject* src = GST_MESSAGE_SRC(message);
    const bool fromPipeline = src && GST_IS_PIPELINE(src);
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_APPLICATION:
        if (gst_message_has_name(message, kClosedMessage)) {
            {
                std::lock_guard<std::mutex> lock(m_closeLock);
                m_closed = true;
            }
            m_closeSignal.notify_all();
        }
        return kOk;
    case GST_MESSAGE_ERROR:
    case GST_MESSAGE_ASYNC_DONE: {
        const bool error = GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR;
        if (error || fromPipeline) {
            {
                std::lock_guard<std::mutex> lock(m_openLock);
                (error ? m_sourceFailed : m_sourceAnswered) = true;
            }
            m_openSignal.notify_all();
        }
        if (!error && !fromPipeline)
            return kOk;
        break;
    }
    case GST_MESSAGE_STATE_CHANGED:
    case GST_MESSAGE_DURATION_CHANGED:
        if (!fromPipeline)
            return kOk;
        break;
    case GST_MESSAGE_EOS:
    case GST_MESSAGE_BUFFERING:
    case GST_MESSAGE_CLOCK_LOST:
        break;
    default:
        return kOk;
    }
    if (m_state == kClosing)
        return kOk;
    const uint32_t generation = m_generation.load();
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
        // The end of the stream is two reports: the presentation's end, then the session's.
        Post(OSPlayerEventPtr(new OSPlayerEvent(gst_message_ref(message), generation, kEventEndOfPresentation)));
        Post(OSPlayerEventPtr(new OSPlayerEvent(gst_message_ref(message), generation, kEventSessionEnded)));
        return kOk;
    }
    Post(OSPlayerEventPtr(new OSPlayerEvent(gst_message_ref(message), generation)));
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
    GstMessage* m = event->message;
    switch (GST_MESSAGE_TYPE(m)) {
    case GST_MESSAGE_ASYNC_DONE:
        // Prerolled after the open: the topology is ready. After a seek: the seek's start is done.
        if (m_state == kOpenPending) {
            event->type = kEventTopologyStatus;
            event->topologyStatus = kTopologyReady;
        } else if (m_pending & kSeekPending) {
            event->type = kEventSessionStarted;
        }
        break;
    case GST_MESSAGE_STATE_CHANGED: {
        GstState from, to, pending;
        gst_message_parse_state_changed(m, &from, &to, &pending);
        // Steps on the way to another state (PAUSED on the way to READY) are no reports.
        if (from == to || pending != GST_STATE_VOID_PENDING)
            break;
        if (to == GST_STATE_PLAYING) {
            // A seek while playing ends with the pipeline playing again; the seek itself is done at ASYNC_DONE.
            if (!(m_pending & kSeekPending))
                event->type = kEventSessionStarted;
        } else if (from == GST_STATE_PLAYING && to == GST_STATE_PAUSED) {
            if (m_heldPauses > 0)
                --m_heldPauses;
            else
                event->type = kEventSessionPaused;
        } else if (to == GST_STATE_READY) {
            event->type = kEventSessionStopped;
        }
        break;
    }
    case GST_MESSAGE_BUFFERING: {
        gint percent = 100;
        gst_message_parse_buffering(m, &percent);
        TranslateBuffering(event, percent);
        break;
    }
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gst_message_parse_error(m, &error, nullptr);
        // Only the message: the debug text names the address, with its query.
        LOG_ERROR("Playback error: %s", error ? error->message : "unknown");
        if (error)
            g_error_free(error);
        event->type = kEventError;
        event->status = kFail;
        break;
    }
    case GST_MESSAGE_DURATION_CHANGED:
        event->type = kEventCapabilitiesChanged;
        break;
    case GST_MESSAGE_CLOCK_LOST:
        // The pipeline picks a new clock when it is set playing again.
        if (m_state == kStarted && !m_hold) {
            ++m_heldPauses;
            gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
            gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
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
            gst_element_set_state(m_pipeline, GST_STATE_PAUSED);
        }
        return;
    }
    if (m_buffering)
        event->type = kEventBufferingStopped;
    m_buffering = false;
    if (m_hold) {
        m_hold = false;
        if (m_state == kStarted)
            gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
    }
}

Result TRMediaPlayerMediaFoundation::HandleEvent(OSPlayerEvent* event) {
    if (!event)
        return kPointer;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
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
        if (m_pipeline)
            gst_element_set_state(m_pipeline, GST_STATE_READY);
        m_hold = m_buffering = false;
        // Commands in progress ended with the presentation.
        m_pending = 0;
        m_requestedCommand = kNoCommand;
        m_state = kStopped;
        return kOk;
    default:
        return HandleSessionEvent(event, event->type);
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
    gint videos = 0, audios = 0;
    g_object_get(m_pipeline, "n-video", &videos, "n-audio", &audios, nullptr);
    GstElement* sink = nullptr;
    if (videos > 0)
        g_object_get(m_pipeline, "video-sink", &sink, nullptr);
    if (sink)
        m_videoDisplay = sink;
    else
        LOG_ERROR("Getting MR_VIDEO_RENDER_SERVICE failed.");
    m_audioVolume = audios > 0;
    if (!m_audioVolume)
        LOG_ERROR("Getting MR_POLICY_VOLUME_SERVICE failed.");
    GstQuery* seeking = gst_query_new_seeking(GST_FORMAT_TIME);
    if (gst_element_query(m_pipeline, seeking)) {
        gboolean seekable = FALSE;
        gst_query_parse_seeking(seeking, nullptr, &seekable, nullptr, nullptr);
        m_capabilities = kCanStart | kCanPause | (seekable ? uint32_t(kCanSeek) : 0u) | (m_httpSource ? 0u : uint32_t(kNoNetwork));
    } else {
        LOG_ERROR("GetSessionCapabilities failed.");
    }
    gst_query_unref(seeking);
    m_clock = true;
    m_cacheControl = m_httpSource;
    Result cache = kOk;
    if (!m_cacheControl) {
        LOG_ERROR("Getting CacheControl2 interface failed.");
        cache = kNoCacheData;
    }
    // From now on a seek while paused shows its frame.
    if (m_videoDisplay && hasProperty(m_videoDisplay, "show-preroll-frame"))
        g_object_set(m_videoDisplay, "show-preroll-frame", TRUE, nullptr);
    if (m_autoplay)
        return StartSession();
    // Prerolled, the pipeline has shown the first frame already when asked to.
    m_state = kPaused;
    return cache;
}

Result TRMediaPlayerMediaFoundation::HandleSessionEvent(OSPlayerEvent* event, int type) {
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
        GstQuery* seeking = gst_query_new_seeking(GST_FORMAT_TIME);
        if (m_clock && gst_element_query(m_pipeline, seeking)) {
            gboolean seekable = FALSE;
            gst_query_parse_seeking(seeking, nullptr, &seekable, nullptr, nullptr);
            m_capabilities = (m_capabilities & ~uint32_t(kCanSeek)) | (seekable ? uint32_t(kCanSeek) : 0u);
        }
        gst_query_unref(seeking);
        break;
    }
    default:
        LOG_INFO("Unhandled event received. Type = %d", type);
        break;
    }
    (void)event;
    return kOk;
}

void TRMediaPlayerMediaFoundation::RunPendingCommand(int completedCommand) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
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
