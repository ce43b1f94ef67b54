#include "lib-win-osplayer/os_player_message_loop.h"

#include <QDebug>
#include <QSemaphore>

#include "lib-win-osplayer/kavex_simple_mf_qt_player.h"
#include "lib-win-osplayer/os_player_event_window.h"
#include "sdk-core/gcore/logger.h"

OSPlayerMessageLoop::OSPlayerMessageLoop(KavexSimpleMFQtPlayer* player,
                                         std::atomic<TRMediaPlayerMediaFoundation*>* playback, QSemaphore* semaphore,
                                         unsigned long videoWindow, const OSPlayerOptions& options)
    : QThread(player), m_player(player), m_playback(playback), m_semaphore(semaphore), m_videoWindow(videoWindow),
      m_options(options) {}

void OSPlayerMessageLoop::releaseCreator() {
    if (QSemaphore* s = m_semaphore.exchange(nullptr))
        s->release();
}

void OSPlayerMessageLoop::run() {
    const auto tid = reinterpret_cast<quintptr>(QThread::currentThreadId());
    OSPlayerEventWindow window;
    TRMediaPlayerMediaFoundation* playback = nullptr;
    const osplayer::Result r =
        TRMediaPlayerMediaFoundation::Create(m_videoWindow, &window, &playback, m_player, m_options);
    if (!osplayer::failed(r)) {
        // The thread's own reference: the bridge may let go of the session while
        // the pump still hands it the events posted before its Shutdown.
        playback->AddRef();
        m_playback->store(playback);
        releaseCreator();
        if (m_trace)
            qDebug().noquote() << "Start messages pump from thread" << tid << "on handle" << &window;
        window.run([&](OSPlayerEventPtr event) { handle(playback, std::move(event)); });
    }
    if (m_trace)
        qDebug().noquote() << "Exit messages pump from thread" << tid << "on handle" << &window;
    releaseCreator();
    if (playback)
        playback->Release();
}

void OSPlayerMessageLoop::handle(TRMediaPlayerMediaFoundation* playback, OSPlayerEventPtr event) {
    playback->HandleEvent(event.get());
    switch (event->type) {
    case osplayer::kEventSessionEnded:
        emit m_player->onOSPlayerVideoEnded();
        break;
    case osplayer::kEventTopologyStatus:
        if (event->topologyStatus == osplayer::kTopologyReady)
            emit m_player->onOSPlayerSourceLoaded();
        break;
    case osplayer::kEventBufferingStarted:
        emit m_player->onOSPlayerBufferingStatus(true);
        KX_LOG_INFO("Buffering started\n");
        if (m_trace)
            qDebug() << "Buffering started.....";
        break;
    case osplayer::kEventBufferingStopped:
        emit m_player->onOSPlayerBufferingStatus(false);
        KX_LOG_INFO("Buffering stoped\n");
        if (m_trace)
            qDebug() << "..... Buffering stopped";
        break;
    case osplayer::kEventVolumeChanged:
        emit m_player->volumeChanged();
        break;
    default:
        break;
    }
}
