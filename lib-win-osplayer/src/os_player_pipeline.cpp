/*
 * Wraps one GStreamer playbin behind plain calls and hands its bus messages, read into reports, to
 * a listener. An owner creates the object, configures it once, then sets it going with setState;
 * the source is made during that state change, so its signal handlers have to be connected before
 * it. Streaming threads meet a thread blocked in waitForSource through flags under m_openLock,
 * which answer() sets and broadcasts. The remaining methods query or adjust the running playbin
 * directly and take no lock here.
 */
#include "os_player_pipeline.h"

#include <gst/gst.h>
#include <gst/video/videooverlay.h>

#include <chrono>

using osplayer::Result;

namespace {

// playbin's flags: video, audio and the download cache; no text. Streams of
// other kinds are left unplayed rather than failing the open: camera MP4s
// carry data and text tracks, and refusing them would refuse the cloud videos
// this player exists for.
constexpr guint kPlayFlagVideo = 0x1, kPlayFlagAudio = 0x2, kPlayFlagText = 0x4, kPlayFlagDownload = 0x80;
// Names the empty structure inside the closed message. postClosed writes it and isClosedReport
// compares it, which tells this message from application messages of other names.
const char* kClosedName = "kz-session-closed";

// Sinks and sources come from different plug-ins and differ in their properties, so optional ones
// are looked up before they are set. A null object simply has none.
bool hasProperty(gpointer object, const char* name) {
    return object && g_object_class_find_property(G_OBJECT_GET_CLASS(object), name) != nullptr;
}

// Converts by number alone, as setState does in the other direction: the report's State values
// have to stay equal to GstState's.
OSPlayerBusReport::State state(GstState s) { return OSPlayerBusReport::State(int(s)); }

}  // namespace

std::unique_ptr<OSPlayerPipeline> OSPlayerPipeline::create(Listener* listener) {
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    if (!playbin)
        return nullptr;
    // The factory hands out a floating reference; sinking it makes it this object's own, which the
    // destructor gives back.
    return std::unique_ptr<OSPlayerPipeline>(new OSPlayerPipeline(GST_ELEMENT(gst_object_ref_sink(playbin)), listener));
}

OSPlayerPipeline::OSPlayerPipeline(GstElement* playbin, Listener* listener) : m_playbin(playbin), m_listener(listener) {
    GstBus* bus = gst_element_get_bus(m_playbin);
    // A sync handler runs on whichever thread posts the message, so no main loop is needed. The
    // bus keeps a bare pointer to this object, hence the removal in the destructor.
    gst_bus_set_sync_handler(bus, GstBusSyncHandler(&OSPlayerPipeline::busSync), this, nullptr);
    gst_object_unref(bus);
}

OSPlayerPipeline::~OSPlayerPipeline() {
    // NULL stops every streaming thread: no handler runs after this.
    gst_element_set_state(m_playbin, GST_STATE_NULL);
    // Others may still hold references to the playbin, so the final unref need not destroy it. Its
    // signals and its bus must therefore forget this object first.
    g_signal_handlers_disconnect_by_data(m_playbin, this);
    GstBus* bus = gst_element_get_bus(m_playbin);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(m_playbin);
}

GstElement* OSPlayerPipeline::makeX11VideoSink(unsigned long window) {
    // Xvfb has no XVideo: plain X11 drawing where GL does not work on the display.
    GstElement* sink = gst_element_factory_make("glimagesink", nullptr);
    if (sink) {
        gst_object_ref_sink(sink);
        // Making the element proves only that the plug-in is installed. A sink opens its device on
        // the way to READY, so that step shows whether the display can serve it.
        const bool works = gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
        // Back to NULL in both cases: an element may not be disposed of in a higher state, and a
        // working sink is handed out unstarted.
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
    // Given before playback, the handle keeps the sink from opening a window of its own.
    if (sink && GST_IS_VIDEO_OVERLAY(sink))
        gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), guintptr(window));
    return sink;
}

bool OSPlayerPipeline::demoteWebViewSource() {
    // The web view's source loads through the web view's network stack on the
    // GUI thread, the very thread an open waits on, and knows nothing of the
    // TLS settings here. Pages here play no media, so nothing else needs it.
    GstPluginFeature* feature = gst_registry_lookup_feature(gst_registry_get(), "webkitwebsrc");
    if (!feature)
        return false;
    // Rank NONE keeps the element out of automatic selection for the whole process. A second call
    // finds the rank already lowered and returns false, so the caller logs the change once.
    const bool demoted = gst_plugin_feature_get_rank(feature) > GST_RANK_NONE;
    if (demoted)
        gst_plugin_feature_set_rank(feature, GST_RANK_NONE);
    gst_object_unref(feature);
    return demoted;
}

OSPlayerBusReport OSPlayerPipeline::read(GstMessage* message, bool fromPipeline) {
    using Kind = OSPlayerBusReport::Kind;
    OSPlayerBusReport r;
    r.fromPipeline = fromPipeline;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ASYNC_DONE:
        r.kind = Kind::AsyncDone;
        break;
    case GST_MESSAGE_STATE_CHANGED: {
        GstState from, to, pending;
        gst_message_parse_state_changed(message, &from, &to, &pending);
        r.kind = Kind::StateChanged;
        r.from = state(from);
        r.to = state(to);
        r.pending = state(pending);
        break;
    }
    case GST_MESSAGE_EOS:
        r.kind = Kind::EndOfStream;
        break;
    case GST_MESSAGE_BUFFERING:
        r.kind = Kind::Buffering;
        gst_message_parse_buffering(message, &r.percent);
        break;
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        // The parsed error is a copy that belongs to the caller, so its text is taken over before
        // it is freed.
        gst_message_parse_error(message, &error, nullptr);
        r.kind = Kind::Error;
        r.error = error ? error->message : "unknown";
        if (error)
            g_error_free(error);
        break;
    }
    case GST_MESSAGE_DURATION_CHANGED:
        r.kind = Kind::DurationChanged;
        break;
    case GST_MESSAGE_CLOCK_LOST:
        r.kind = Kind::ClockLost;
        break;
    case GST_MESSAGE_APPLICATION:
        // An application message with another name keeps the report's initial kind.
        if (isClosedReport(message))
            r.kind = Kind::Closed;
        break;
    default:
        break;
    }
    return r;
}

int OSPlayerPipeline::busSync(GstBus*, GstMessage* message, void* self_) {
    auto* self = static_cast<OSPlayerPipeline*>(self_);
    // Compared, not looked into: the element belongs to another thread.
    const OSPlayerBusReport report = read(message, GST_MESSAGE_SRC(message) == GST_OBJECT(self->m_playbin));
    // An error from any element fails the open, but only the playbin's own ASYNC_DONE counts as an
    // answer, since elements inside it post theirs too. Waking the waiter comes before the
    // listener is told.
    if (report.kind == OSPlayerBusReport::Kind::Error)
        self->answer(true, report.error.c_str());
    else if (report.kind == OSPlayerBusReport::Kind::AsyncDone && report.fromPipeline)
        self->answer(false, nullptr);
    self->m_listener->onBusMessage(message, report);
    // Dropped messages never reach the bus's queue, which nothing here reads.
    return GST_BUS_DROP;
}

// Both flags stay set once raised. The first error text is kept: if "not found" is followed by
// "stream stopped", the waiter gets "not found", the likelier cause.
void OSPlayerPipeline::answer(bool failed, const char* error) {
    gcore::AutoLock lock(m_openLock);
    if (failed && !m_failed && error)
        m_error = error;
    (failed ? m_failed : m_answered) = true;
    m_openSignal.broadcast();
}

void OSPlayerPipeline::configure(const OSPlayerPipelineSetup& setup) {
    {
        // sourceSetup may read the path on another thread, so it is written under the same lock.
        gcore::AutoLock lock(m_openLock);
        m_caFile = setup.caFile;
    }
    g_object_set(m_playbin, "uri", setup.uri.c_str(), nullptr);
    if (setup.videoSink) {
        if (hasProperty(setup.videoSink, "show-preroll-frame"))
            g_object_set(setup.videoSink, "show-preroll-frame", gboolean(setup.showFirstFrame), nullptr);
        g_object_set(m_playbin, "video-sink", setup.videoSink, nullptr);
    }
    if (setup.audioSink)
        g_object_set(m_playbin, "audio-sink", setup.audioSink, nullptr);
    guint flags = 0;
    g_object_get(m_playbin, "flags", &flags, nullptr);
    // The flags are read first so that bits not named here survive. For example 0x17 loses text
    // (0x13) and gains the download bit, giving 0x93.
    flags = (flags & ~kPlayFlagText) | kPlayFlagVideo | kPlayFlagAudio | kPlayFlagDownload;
    g_object_set(m_playbin, "flags", flags, nullptr);
    // A second configure on the same object would connect both handlers twice.
    g_signal_connect(m_playbin, "source-setup", G_CALLBACK(&OSPlayerPipeline::sourceSetup), this);
    g_signal_connect(m_playbin, "notify::volume", G_CALLBACK(&OSPlayerPipeline::volumeNotify), this);
}

void OSPlayerPipeline::sourceSetup(GstElement*, GstElement* source, void* self_) {
    // GStreamer's thread, or the caller's inside a state change: only the open-wait state is touched.
    auto* self = static_cast<OSPlayerPipeline*>(self_);
    // This property doubles as the test for an HTTP source. A file source lacks it, so m_http
    // stays false and the session reports no cache control.
    if (hasProperty(source, "ssl-strict")) {
        std::string caFile;
        {
            gcore::AutoLock lock(self->m_openLock);
            self->m_http = true;
            caFile = self->m_caFile;
        }
        g_object_set(source, "ssl-strict", TRUE, nullptr);
        // With a CA file given, the system's store is switched off and that file alone decides. An
        // empty path leaves the source's defaults in place.
        if (!caFile.empty() && hasProperty(source, "ssl-ca-file"))
            g_object_set(source, "ssl-ca-file", caFile.c_str(), "ssl-use-system-ca-file", FALSE, nullptr);
    }
    // A source without a fixed "src" pad gets no probe; its open is then answered by the playbin's
    // ASYNC_DONE or by an error.
    if (GstPad* pad = gst_element_get_static_pad(source, "src")) {
        gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                          GstPadProbeCallback(&OSPlayerPipeline::sourceData), self, nullptr);
        gst_object_unref(pad);
    }
}

int OSPlayerPipeline::sourceData(GstPad*, void*, void* self) {
    static_cast<OSPlayerPipeline*>(self)->answer(false, nullptr);
    // One piece of data is answer enough. Removing the probe lets this buffer and the later ones
    // pass.
    return GST_PAD_PROBE_REMOVE;
}

void OSPlayerPipeline::volumeNotify(GstElement*, void*, void* self) {
    static_cast<OSPlayerPipeline*>(self)->m_listener->onVolumeChanged();
}

Result OSPlayerPipeline::waitForSource(int timeoutMs, std::string* error) {
    gcore::AutoLock lock(m_openLock);
    // The deadline is fixed once, so a wake-up without an answer does not prolong the wait: with
    // 30000 ms allowed and a wake-up after 12000, 18000 remain.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_answered && !m_failed) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_openSignal.timedWait(m_openLock, int(left.count())) == 1)
            return osplayer::kTimedOut;
    }
    // Failure outranks data: a source may deliver some bytes and fail before the waiter wakes. The
    // error text is written in this case only.
    if (!m_failed)
        return osplayer::kOk;
    *error = m_error;
    return osplayer::kFail;
}

// Meaningful only after the source has been set up; until then it is false.
bool OSPlayerPipeline::httpSource() {
    gcore::AutoLock lock(m_openLock);
    return m_http;
}

OSPlayerPipeline::Change OSPlayerPipeline::setState(OSPlayerBusReport::State to) {
    switch (gst_element_set_state(m_playbin, GstState(to))) {
    case GST_STATE_CHANGE_FAILURE:
        return Change::Failed;
    case GST_STATE_CHANGE_ASYNC:
        return Change::Async;
    // Success and a live source's "no preroll" both count as done. After Async, the end of the
    // change arrives as a bus report.
    default:
        return Change::Done;
    }
}

bool OSPlayerPipeline::isPlaying() {
    GstState current = GST_STATE_VOID_PENDING;
    // A zero timeout asks without waiting: during an unfinished change the state reached so far is
    // returned, so a pipeline still on its way to PLAYING is not playing.
    gst_element_get_state(m_playbin, &current, nullptr, 0);
    return current == GST_STATE_PLAYING;
}

// The session's 1500 ms arrives here as 1500000000 ns. A negative value leaves the start
// unchanged. The flush makes even a paused pipeline preroll again, and the ASYNC_DONE that follows
// is how the session learns the seek is done.
bool OSPlayerPipeline::seek(int64_t ns) {
    // Accurate: the page's position after a seek is the one it asked for.
    return gst_element_seek(m_playbin, 1.0, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                            ns < 0 ? GST_SEEK_TYPE_NONE : GST_SEEK_TYPE_SET, ns < 0 ? 0 : ns, GST_SEEK_TYPE_NONE,
                            GST_CLOCK_TIME_NONE);
}

// Has to come before the change to NULL, because a pipeline going there flushes its bus and a
// flushing bus refuses messages. busSync has run on the calling thread by the time this returns.
bool OSPlayerPipeline::postClosed() {
    return gst_element_post_message(
        m_playbin, gst_message_new_application(GST_OBJECT(m_playbin), gst_structure_new_empty(kClosedName)));
}

bool OSPlayerPipeline::isClosedReport(GstMessage* message) {
    return GST_MESSAGE_TYPE(message) == GST_MESSAGE_APPLICATION && gst_message_has_name(message, kClosedName);
}

bool OSPlayerPipeline::position(int64_t* ns) {
    gint64 v = 0;
    // Zero is a valid position, the beginning; on failure the output is left untouched.
    if (!gst_element_query_position(m_playbin, GST_FORMAT_TIME, &v) || v < 0)
        return false;
    *ns = v;
    return true;
}

bool OSPlayerPipeline::duration(int64_t* ns) {
    gint64 v = 0;
    // Unlike a position, a length of zero counts as unknown.
    if (!gst_element_query_duration(m_playbin, GST_FORMAT_TIME, &v) || v <= 0)
        return false;
    *ns = v;
    return true;
}

// The return value says whether the pipeline answered, the output whether it can seek; without an
// answer the output is false.
bool OSPlayerPipeline::seekable(bool* seekable) {
    GstQuery* query = gst_query_new_seeking(GST_FORMAT_TIME);
    const bool answered = gst_element_query(m_playbin, query);
    gboolean can = FALSE;
    if (answered)
        gst_query_parse_seeking(query, nullptr, &can, nullptr, nullptr);
    gst_query_unref(query);
    *seekable = can;
    return answered;
}

bool OSPlayerPipeline::cachedRanges(std::vector<osplayer::CachedRange>* ranges) {
    static_assert(kCacheScale == GST_FORMAT_PERCENT_MAX, "the cache's scale is GStreamer's percent scale");
    GstQuery* query = gst_query_new_buffering(GST_FORMAT_PERCENT);
    const bool answered = gst_element_query(m_playbin, query);
    // Cleared even when the query fails, so no old ranges remain. True with an empty list means
    // the pipeline answered but has none. A range from 0 to 250000 covers the first quarter of the
    // stream.
    ranges->clear();
    for (guint i = 0, n = answered ? gst_query_get_n_buffering_ranges(query) : 0; i < n; ++i) {
        gint64 start = 0, stop = 0;
        if (gst_query_parse_nth_buffering_range(query, i, &start, &stop))
            ranges->push_back({start, stop});
    }
    gst_query_unref(query);
    return answered;
}

// Both counts are zero until playbin has found the streams, so the session asks only after
// preroll.
void OSPlayerPipeline::streams(int* videos, int* audios) {
    gint v = 0, a = 0;
    g_object_get(m_playbin, "n-video", &v, "n-audio", &a, nullptr);
    *videos = v;
    *audios = a;
}

bool OSPlayerPipeline::hasVideoSink() {
    GstElement* sink = nullptr;
    g_object_get(m_playbin, "video-sink", &sink, nullptr);
    if (!sink)
        return false;
    // Reading an object property yields a new reference, which has to be given back even when only
    // its presence matters.
    gst_object_unref(sink);
    return true;
}

namespace {

// The video sink when it takes a window (GstVideoOverlay), with a reference.
GstVideoOverlay* overlayOf(GstElement* playbin) {
    GstElement* sink = nullptr;
    g_object_get(playbin, "video-sink", &sink, nullptr);
    // The cast returns the same object, so the caller's unref of the overlay releases the
    // reference taken here.
    if (sink && GST_IS_VIDEO_OVERLAY(sink))
        return GST_VIDEO_OVERLAY(sink);
    if (sink)
        gst_object_unref(sink);
    return nullptr;
}

}  // namespace

// Lets the session undo configure's choice after the first preroll, so that a later seek while
// paused draws its frame. Without a sink, or with one lacking the property, nothing happens.
void OSPlayerPipeline::showPrerollFrames(bool on) {
    GstElement* sink = nullptr;
    g_object_get(m_playbin, "video-sink", &sink, nullptr);
    if (!sink)
        return;
    if (hasProperty(sink, "show-preroll-frame"))
        g_object_set(sink, "show-preroll-frame", gboolean(on), nullptr);
    gst_object_unref(sink);
}

void OSPlayerPipeline::expose() {
    if (GstVideoOverlay* overlay = overlayOf(m_playbin)) {
        gst_video_overlay_expose(overlay);
        gst_object_unref(overlay);
    }
}

// The rectangle starts at the window's top left corner. Both sides must be positive; the session's
// ResizeVideo filters out empty ones.
void OSPlayerPipeline::renderRectangle(int width, int height) {
    if (GstVideoOverlay* overlay = overlayOf(m_playbin)) {
        gst_video_overlay_set_render_rectangle(overlay, 0, 0, width, height);
        gst_object_unref(overlay);
    }
}

double OSPlayerPipeline::volume() {
    double v = 0;
    g_object_get(m_playbin, "volume", &v, nullptr);
    return v;
}

// Passes the value on unclamped; the session limits it to 0..1 and turns NaN into 0. The volume
// notification can reach the listener on this thread before the call returns.
void OSPlayerPipeline::setVolume(double v) { g_object_set(m_playbin, "volume", v, nullptr); }
