#pragma once
// The OS player's event thread: it makes the session's event window and the
// session, lets its creator go on, then hands every session event to the
// session's HandleEvent and tells the page through the bridge's signals,
// until the session's Shutdown quits the pump.
#include <QThread>
#include <atomic>
#include <memory>

#include "lib-win-osplayer/tr_media_player_media_foundation.h"

class QSemaphore;
class KavexSimpleMFQtPlayer;
class OSPlayerEventWindow;

class OSPlayerMessageLoop : public QThread {
    Q_OBJECT
public:
    // playback: where the new session is stored; semaphore: released once the
    // session exists or making it failed (the creator waits on it).
    OSPlayerMessageLoop(KavexSimpleMFQtPlayer* player, std::atomic<TRMediaPlayerMediaFoundation*>* playback,
                        QSemaphore* semaphore, unsigned long videoWindow, const OSPlayerOptions& options);

    void setTrace(bool on) { m_trace = on; }

protected:
    void run() override;

private:
    // The session's event target, pumped by this thread; null when it cannot be made.
    std::unique_ptr<OSPlayerEventWindow> createEventWindow();
    void handle(TRMediaPlayerMediaFoundation* playback, OSPlayerEventPtr event);
    // Lets the creator go on: exactly once, whichever path gets here first.
    void releaseCreator();

    KavexSimpleMFQtPlayer* m_player;
    std::atomic<TRMediaPlayerMediaFoundation*>* m_playback;
    std::atomic<QSemaphore*> m_semaphore;
    unsigned long m_videoWindow;
    std::atomic<bool> m_trace{false};
    const OSPlayerOptions m_options;
};
