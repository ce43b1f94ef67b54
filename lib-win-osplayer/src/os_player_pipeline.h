#pragma once
// What the session asks of GStreamer: one playbin with its sinks, its HTTP
// source's TLS set-up, the wait for the source's first answer, the bus and
// volume reports, and the queries. The session's state machine stays in the
// session; this knows only GStreamer.
//
// Threads: the owner calls every method under its own lock, except
// waitForSource, which any thread may call. The bus handler and the volume
// notification run on GStreamer's threads and touch only the open-wait state
// (m_openLock) and immutable members.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib-win-osplayer/os_player_cache.h"
#include "lib-win-osplayer/os_player_event.h"
#include "lib-win-osplayer/os_player_result.h"
#include "sdk-core/gcore/thread.h"

typedef struct _GstElement GstElement;
typedef struct _GstBus GstBus;
typedef struct _GstPad GstPad;

// What one open plays and where: its address, sinks and TLS set-up.
struct OSPlayerPipelineSetup {
    std::string uri;
    GstElement* videoSink = nullptr;  // floating; null: playbin's choice
    GstElement* audioSink = nullptr;
    bool showFirstFrame = true;  // whether the preroll frame is drawn
    std::string caFile;          // empty: the system's CA store
};

class OSPlayerPipeline {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // GStreamer's threads: a report of this pipeline and what it says.
        virtual void onBusMessage(GstMessage* message, const OSPlayerBusReport& report) = 0;
        // Any thread: playbin's volume changed.
        virtual void onVolumeChanged() = 0;
    };

    enum class Change { Failed, Done, Async };

    // Null when playbin is missing.
    static std::unique_ptr<OSPlayerPipeline> create(Listener* listener);
    ~OSPlayerPipeline();  // to NULL, handlers off
    OSPlayerPipeline(const OSPlayerPipeline&) = delete;
    OSPlayerPipeline& operator=(const OSPlayerPipeline&) = delete;

    // glimagesink where GL works on the display, else ximagesink, drawing into the window.
    static GstElement* makeX11VideoSink(unsigned long window);
    // A web view in this process may rank its own HTTP source above GStreamer's; true when it was put back.
    static bool demoteWebViewSource();
    static OSPlayerBusReport read(GstMessage* message, bool fromPipeline);

    void configure(const OSPlayerPipelineSetup& setup);
    Change setState(OSPlayerBusReport::State state);
    bool isPlaying();
    bool seek(int64_t nanoseconds);  // negative: where it is
    // Posts the closed report through the bus (and so through the listener), synchronously.
    bool postClosed();
    static bool isClosedReport(GstMessage* message);

    // The source's first data (kOk), an error (kFail) or nothing in time (kTimedOut).
    osplayer::Result waitForSource(int timeoutMs, std::string* error);
    bool httpSource();

    bool position(int64_t* nanoseconds);
    bool duration(int64_t* nanoseconds);
    bool seekable(bool* seekable);
    bool cachedRanges(std::vector<osplayer::CachedRange>* ranges);  // in parts of the length (0..kCacheScale)
    static constexpr int64_t kCacheScale = 1000000;
    void streams(int* videos, int* audios);
    bool hasVideoSink();
    void showPrerollFrames(bool on);
    void expose();
    void renderRectangle(int width, int height);
    double volume();
    void setVolume(double volume);

private:
    explicit OSPlayerPipeline(GstElement* playbin, Listener* listener);
    static int busSync(GstBus* bus, GstMessage* message, void* self);
    static void sourceSetup(GstElement* playbin, GstElement* source, void* self);
    static int sourceData(GstPad* pad, void* info, void* self);
    static void volumeNotify(GstElement* playbin, void* property, void* self);
    void answer(bool failed, const char* error);

    GstElement* const m_playbin;
    Listener* const m_listener;
    gcore::Mutex m_openLock;  // guards the members below
    std::string m_caFile;
    gcore::Condition m_openSignal;
    bool m_answered = false, m_failed = false, m_http = false;
    std::string m_error;
};
