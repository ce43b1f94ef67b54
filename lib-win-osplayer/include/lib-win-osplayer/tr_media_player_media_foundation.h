#pragma once
// The OS player's playback session: one medium (an https or http address or an
// absolute local path) played by one GStreamer playbin into a native X11 window.
// GStreamer reports on its own threads to Invoke, which only hands the message
// on to the event window; the event window's thread gives it back to
// HandleEvent. A command issued while another is in progress is queued (one
// deep) and runs when the pipeline reports the first one done.
//
// Threads: every operation may be called from any thread. One recursive lock
// (m_lock, a gcore mutex) guards the session's members; GStreamer's threads
// touch only m_state and m_generation (atomics), the event window (under
// m_postLock) and the close event (a gcore auto-reset event). The playbin
// builds its own graph: the topology's stream branches, source and output
// nodes, and the new presentations of the other platform's session have no
// counterpart here. Reference counted: Create hands out one reference.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "lib-win-osplayer/if_media_player_media_foundation_logger.h"
#include "lib-win-osplayer/os_player_event.h"
#include "lib-win-osplayer/os_player_result.h"
#include "sdk-core/gcore/sync.h"
#include "sdk-core/gcore/thread.h"

typedef struct _GstElement GstElement;
class OSPlayerEventWindow;
class OSPlayerPipeline;
struct OSPlayerPipelineSetup;

// Session settings, fixed for the object's life.
struct OSPlayerOptions {
    // CA certificates (PEM) that https servers are checked against instead of the
    // system's store; empty: the system's store. Verification is always on.
    std::string caFile;
    // Sinks for each open (each returns a new floating element); empty: the X11
    // video sink on the video window (glimagesink, else ximagesink) and the
    // default audio output. Tests put fake sinks here.
    std::function<GstElement*()> videoSink;
    std::function<GstElement*()> audioSink;
};

class TRMediaPlayerMediaFoundation {
public:
    enum State : int { kClosed = 0, kReady = 1, kOpenPending = 2, kStarted = 3, kPaused = 4, kStopped = 5, kClosing = 6 };
    // Session capability bits.
    enum Capability : uint32_t { kCanStart = 0x1, kCanSeek = 0x2, kCanPause = 0x4, kNoNetwork = 0x40 };

    // videoWindow: the X11 window id the video is drawn into (0: the sink's own
    // window). eventWindow must outlive the object's Shutdown. logger may be null
    // and is not owned.
    static osplayer::Result Create(unsigned long videoWindow, OSPlayerEventWindow* eventWindow,
                                   TRMediaPlayerMediaFoundation** out, IFMediaPlayerMediaFoundationLogger* logger,
                                   const OSPlayerOptions& options = {});

    uint32_t AddRef();
    uint32_t Release();  // deletes the object at 0

    // Opens the address and returns once its source answers (first bytes read) or
    // failed; the topology-ready event follows. Refuses other schemes than https,
    // http and absolute local paths (kUnsupportedScheme).
    osplayer::Result OpenURL(const char* url, bool autoplay, bool playFirstFrame);
    osplayer::Result Play();
    osplayer::Result Pause();
    osplayer::Result Stop();
    osplayer::Result SetPosition(uint32_t milliseconds);
    osplayer::Result GetCurrentPosition(int64_t* milliseconds);
    // Fraction (0..1) of the stream downloaded up to the end of the range holding
    // the play position; kNoCacheData for sources without a download cache.
    osplayer::Result GetNormCurrentCachePosition(float* fraction);
    osplayer::Result Repaint();
    // The picture's rectangle in the video window, each side clamped to 0..65535.
    osplayer::Result ResizeVideo(int width, int height);
    osplayer::Result SetFullscreen(bool fullscreen);
    osplayer::Result GetFullscreen(bool* fullscreen);
    osplayer::Result SetVolume(float volume);  // clamped to 0..1
    osplayer::Result GetVolume(float* volume);
    // Closes the session and asks the event window's pump to end.
    osplayer::Result Shutdown();
    // Duration of the open medium (kNoClock before the topology is ready).
    osplayer::Result GetDuration(int64_t* milliseconds);
    // Capability bits as read when the topology became ready.
    uint32_t GetCapabilities();
    int state() const { return m_state.load(); }

    // GStreamer's threads, through the bus's synchronous handler: takes a
    // reference and posts the message, with what it says, to the event window;
    // nothing else but signalling the close event.
    osplayer::Result Invoke(GstMessage* message, const OSPlayerBusReport& report);
    // The event window's thread: reads the event (setting its type) and acts on it.
    osplayer::Result HandleEvent(OSPlayerEvent* event);

private:
    TRMediaPlayerMediaFoundation(unsigned long videoWindow, OSPlayerEventWindow* eventWindow,
                                 IFMediaPlayerMediaFoundationLogger* logger, const OSPlayerOptions& options);
    ~TRMediaPlayerMediaFoundation();
    TRMediaPlayerMediaFoundation(const TRMediaPlayerMediaFoundation&) = delete;
    TRMediaPlayerMediaFoundation& operator=(const TRMediaPlayerMediaFoundation&) = delete;

    osplayer::Result Initialize();
    osplayer::Result CreateSession();
    osplayer::Result CreateMediaSource(const char* url, OSPlayerPipelineSetup* setup);
    osplayer::Result CreatePlaybackTopology(OSPlayerPipelineSetup* setup);
    osplayer::Result CreateRendererActivate(OSPlayerPipelineSetup* setup);
    osplayer::Result SetTopology(bool* sourceFailed);
    osplayer::Result CloseSession();
    osplayer::Result SetPositionInternal(int64_t position);
    osplayer::Result StartSession();
    osplayer::Result PauseSession();
    osplayer::Result StopSession();
    void RunPendingCommand(int completedCommand);
    void Translate(OSPlayerEvent* event);
    void TranslateBuffering(OSPlayerEvent* event, int percent);
    osplayer::Result HandleTopologyReady(OSPlayerEvent* event);
    osplayer::Result HandleSessionEvent(int type);
    osplayer::Result HandleError(OSPlayerEvent* event);
    void Post(OSPlayerEventPtr event);
    void PostOwn(int type);  // an event the session reports itself, for the current open
    void ReleaseServices();
    void Log(int level, int place, const char* format, ...) __attribute__((format(printf, 4, 5)));

    class Listener;

    std::atomic<uint32_t> m_refCount{1};
    gcore::Mutex m_lock;  // recursive
    std::unique_ptr<Listener> m_listener;  // the pipelines' reports go to Invoke through it
    // The session: one playbin per open. Shared with an open that waits for its
    // source without the lock, while the event thread may close it.
    std::shared_ptr<OSPlayerPipeline> m_pipeline;
    bool m_videoDisplay = false;  // the topology is ready and has video
    bool m_audioVolume = false;   // the topology has audio
    bool m_clock = false;         // the topology is ready: positions can be read
    bool m_cacheControl = false;  // an HTTP source with playbin's download cache
    unsigned long m_videoWindow;
    OSPlayerEventWindow* m_eventWindow;  // null after Shutdown
    gcore::Mutex m_postLock;             // guards m_eventWindow for GStreamer's threads
    std::atomic<int> m_state{kClosed};
    gcore::AutoResetEvent m_closeEvent;  // signalled by the closed report
    uint32_t m_capabilities = 0;
    bool m_autoplay = false;
    bool m_playFirstFrame = false;
    uint32_t m_pending = 0;  // 1 a command is in progress, 2 a seek is in progress
    int m_currentCommand = 1;  // 1 stop, 2 start, 3 pause, 4 seek
    int64_t m_currentPosition = 0;  // 100-ns units
    int m_requestedCommand = 0;
    int64_t m_requestedPosition = 0;
    bool m_fullscreen = false;
    // Buffering: a started pipeline is held paused while its cache refills.
    bool m_buffering = false;
    bool m_hold = false;
    int m_heldPauses = 0;  // pause reports of the hold still to come
    std::atomic<uint32_t> m_generation{0};  // counts opens
    bool m_shutdown = false;
    IFMediaPlayerMediaFoundationLogger* m_logger = nullptr;
    const OSPlayerOptions m_options;
};
