#pragma once
// The page object "KavexOSPlayer" of the OS player plug-in: the page opens,
// plays, seeks and resizes one medium through it and hears back when the
// source is loaded, buffering starts and stops, the video ended and the volume
// changed. Owns one playback session and the thread that pumps its events; it
// is the session's logger too, writing into the program log.
//
// Lives on the GUI thread: every call comes from there. Its signals are emitted
// on the message loop's thread and reach the page queued.
#include <QObject>
#include <QString>
#include <QtPlugin>
#include <atomic>

#include "lib-win-osplayer/if_media_player_media_foundation_logger.h"
#include "lib-win-osplayer/tr_media_player_media_foundation.h"
#include "plugin/kavex_js_interop.h"

Q_DECLARE_INTERFACE(IFMediaPlayerMediaFoundationLogger, "IFMediaPlayerMediaFoundationLogger")

class OSPlayerMessageLoop;

class KavexSimpleMFQtPlayer : public KavexJSInteropQt, public IFMediaPlayerMediaFoundationLogger {
    Q_OBJECT
    Q_INTERFACES(IFMediaPlayerMediaFoundationLogger)
    Q_PROPERTY(unsigned int currentTime READ currentTime WRITE setCurrentTime NOTIFY currentTimeChanged)
    Q_PROPERTY(float volume READ volume WRITE setVolume NOTIFY volumeChanged)
    Q_PROPERTY(float fullscreen READ fullscreen WRITE setFullscreen NOTIFY fullscreenChanged)
    Q_PROPERTY(bool playerExist READ playerExist)

public:
    // Results of the int methods.
    enum Answer { kSuccess = 0, kPlayerFailed = 5, kNoPlayer = 15 };

    explicit KavexSimpleMFQtPlayer(QWebFrame* frame);
    ~KavexSimpleMFQtPlayer() override;

    // For the plug-in: makes the session drawing into the native window (an X11
    // window id) and its event thread, unless a session exists. 0 when one
    // exists afterwards, 5 when making it failed.
    int CreatePlayer(unsigned long videoWindow);
    // Settings of the sessions CreatePlayer makes from now on (CA file, sinks).
    void setOptions(const OSPlayerOptions& options) { m_options = options; }
    // The trace switch: extra debug lines of the bridge and its thread.
    void setTrace(bool on) { m_trace = on; }
    bool trace() const { return m_trace; }

    unsigned int currentTime();
    void setCurrentTime(unsigned int seconds);
    float volume();
    void setVolume(float volume);
    float fullscreen();
    void setFullscreen(float on);
    bool playerExist() const { return m_playback.load() != nullptr; }

    void log(const char* text, int level) override;

signals:
    void onOSPlayerSourceLoaded();
    void onOSPlayerBufferingStatus(bool status);
    void onOSPlayerVideoEnded();
    void currentTimeChanged();
    void volumeChanged();
    void fullscreenChanged();

public slots:
    void MockFunction(const QString& arg);
    int OpenUrl(const QString& path, bool bAutoplay = false, bool bPlayFirstFrame = true);
    int Pause();
    int Play();
    int Stop();
    int Shutdown();
    int ResizeVideo(int width, int height);
    int Repaint();
    float GetNormCachePos();

private:
    friend class OSPlayerMessageLoop;
    static int answer(osplayer::Result r) { return osplayer::failed(r) ? kPlayerFailed : kSuccess; }

    // Written by the message loop's thread before it lets the creator go on;
    // atomic so that the hand-over is seen as one.
    std::atomic<TRMediaPlayerMediaFoundation*> m_playback{nullptr};
    OSPlayerMessageLoop* m_messageLoop = nullptr;
    bool m_trace = false;
    OSPlayerOptions m_options;
};
