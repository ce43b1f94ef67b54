#include "lib-win-osplayer/os_player_message_loop.h"

#include <QDebug>
#include <QSemaphore>

#include <cerrno>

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

std::unique_ptr<OSPlayerEventWindow> OSPlayerMessageLoop::createEventWindow() {
    auto window = std::make_unique<OSPlayerEventWindow>();
    if (window->isValid())
        return window;
    if (m_trace)
        qDebug().noquote().nospace() << "KavexSimpleMFQtPlayer: Create window class failed with error code: " << errno;
    return nullptr;
}

void OSPlayerMessageLoop::run() {
    const auto tid = reinterpret_cast<quintptr>(QThread::currentThreadId());
    std::unique_ptr<OSPlayerEventWindow> window = createEventWindow();
    TRMediaPlayerMediaFoundation* playback = nullptr;
    if (window && !osplayer::failed(TRMediaPlayerMediaFoundation::Create(m_videoWindow, window.get(), &playback,
                                                                         m_player, m_options))) {
        // The thread's own reference: the bridge lets go of the session at its
        // Shutdown while the pump still holds the events posted before it.
        playback->AddRef();
        m_playback->store(playback);
        releaseCreator();
        if (m_trace)
            qDebug().noquote() << "Start messages pump from thread" << tid << "on handle" << window.get();
        window->run([&](OSPlayerEventPtr event) { handle(playback, std::move(event)); });
    }
    if (m_trace)
        qDebug().noquote() << "Exit messages pump from thread" << tid << "on handle" << window.get();
    releaseCreator();
    if (playback)
        playback->Release();
}

void OSPlayerMessageLoop::handle(TRMediaPlayerMediaFoundation* playback, OSPlayerEventPtr event) {
    // Once the bridge has let go of this session, its events reach neither the session nor the page: the
    // pump only runs on to the quit the session's Shutdown posted.
    if (m_playback->load() != playback)
        return;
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
        // The line end is the log line's: the logger adds none.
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
