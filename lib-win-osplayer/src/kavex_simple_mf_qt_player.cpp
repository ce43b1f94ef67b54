#include "lib-win-osplayer/kavex_simple_mf_qt_player.h"

#include <QDebug>
#include <QSemaphore>

#include "lib-win-osplayer/os_player_message_loop.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/msgbus/json.h"

using osplayer::Result;

// No window class is registered, and none logged: the event window is a GLib context that the event thread
// makes and pumps (OSPlayerMessageLoop::createEventWindow).
KavexSimpleMFQtPlayer::KavexSimpleMFQtPlayer(QWebFrame* frame) : KavexJSInteropQt(frame, "KavexOSPlayer") {}

KavexSimpleMFQtPlayer::~KavexSimpleMFQtPlayer() {
    if (TRMediaPlayerMediaFoundation* playback = m_playback.exchange(nullptr)) {
        playback->Shutdown();
        playback->Release();
    }
    // The pump has its quit once the session shut down; the thread ends before the object goes.
    if (m_messageLoop)
        m_messageLoop->wait();
}

int KavexSimpleMFQtPlayer::CreatePlayer(unsigned long videoWindow) {
    if (m_playback.load())
        return kSuccess;
    if (m_messageLoop) {
        // The thread of a session shut down earlier: its pump has its quit.
        m_messageLoop->wait();
        m_messageLoop->deleteLater();
    }
    QSemaphore semaphore(0);
    m_messageLoop = new OSPlayerMessageLoop(this, &m_playback, &semaphore, videoWindow, m_options);
    // The pump's own debug lines are always on; the player's follow its switch.
    m_messageLoop->setTrace(true);
    m_messageLoop->start(QThread::InheritPriority);
    semaphore.acquire();
    return m_playback.load() ? kSuccess : kPlayerFailed;
}

void KavexSimpleMFQtPlayer::log(const char* text, int level) {
    gcore::Logger* logger = gcore::Logger::getInstance();
    if (!logger)
        return;
    switch (level) {
    case kError:
        gcore::Logger::print(logger, gcore::kLogCategory, gcore::kLogError, "  [ERROR]: %s\n", text);
        break;
    case kWarning:
        gcore::Logger::print(logger, gcore::kLogCategory, gcore::kLogWarning, "[WARNING]: %s\n", text);
        break;
    case kInformation:
        gcore::Logger::print(logger, gcore::kLogCategory, gcore::kLogInfo, "   [INFO]: %s\n", text);
        break;
    default:
        gcore::Logger::print(logger, gcore::kLogCategory, gcore::kLogNoise, "  [NOISE]: %s\n", text);
        break;
    }
}

void KavexSimpleMFQtPlayer::MockFunction(const QString& arg) {
    if (m_trace)
        qDebug().noquote() << "#### KavexSimpleMFQtPlayer MockFunction called from JS with arg = " + arg;
}

int KavexSimpleMFQtPlayer::OpenUrl(const QString& path, bool bAutoplay, bool bPlayFirstFrame) {
    TRMediaPlayerMediaFoundation* p = m_playback.load();
    if (!p)
        return kNoPlayer;
    // A local file named as the bus carries it opens by its own bytes.
    return answer(p->OpenURL(KXMessageBus::jsonWireBytes(path.toStdString()).c_str(), bAutoplay, bPlayFirstFrame));
}

int KavexSimpleMFQtPlayer::Pause() {
    TRMediaPlayerMediaFoundation* p = m_playback.load();
    return p ? answer(p->Pause()) : kNoPlayer;
}

int KavexSimpleMFQtPlayer::Play() {
    TRMediaPlayerMediaFoundation* p = m_playback.load();
    return p ? answer(p->Play()) : kNoPlayer;
}

int KavexSimpleMFQtPlayer::Stop() {
    TRMediaPlayerMediaFoundation* p = m_playback.load();
    return p ? answer(p->Stop()) : kNoPlayer;
}

int KavexSimpleMFQtPlayer::Shutdown() {
    TRMediaPlayerMediaFoundation* p = m_playback.exchange(nullptr);
    if (!p)
        return kNoPlayer;
    const Result r = p->Shutdown();
    p->Release();
    return answer(r);
}

int KavexSimpleMFQtPlayer::ResizeVideo(int width, int height) {
    TRMediaPlayerMediaFoundation* p = m_playback.load();
    return p ? answer(p->ResizeVideo(width, height)) : kNoPlayer;
}

int KavexSimpleMFQtPlayer::Repaint() {
    TRMediaPlayerMediaFoundation* p = m_playback.load();
    return p ? answer(p->Repaint()) : kNoPlayer;
}

float KavexSimpleMFQtPlayer::GetNormCachePos() {
    TRMediaPlayerMediaFoundation* p = m_playback.load();
    float fraction = 0.0f;
    if (!p || osplayer::failed(p->GetNormCurrentCachePosition(&fraction)))
        return 0.0f;
    return fraction;
}

unsigned int KavexSimpleMFQtPlayer::currentTime() {
    TRMediaPlayerMediaFoundation* p = m_playback.load();
    int64_t ms = 0;
    if (!p || osplayer::failed(p->GetCurrentPosition(&ms)) || ms < 0)
        return 0;
    return static_cast<unsigned int>(ms / 1000);
}

void KavexSimpleMFQtPlayer::setCurrentTime(unsigned int seconds) {
    TRMediaPlayerMediaFoundation* p = m_playback.load();
    // Past about 49 days the milliseconds would wrap: the end of the range is as far as it goes.
    const uint32_t ms = seconds > UINT32_MAX / 1000u ? UINT32_MAX : seconds * 1000u;
    if (p && !osplayer::failed(p->SetPosition(ms)))
        emit currentTimeChanged();
}

float KavexSimpleMFQtPlayer::volume() {
    TRMediaPlayerMediaFoundation* p = m_playback.load();
    float v = 0.0f;
    if (!p || osplayer::failed(p->GetVolume(&v)))
        return 0.0f;
    return v;
}

void KavexSimpleMFQtPlayer::setVolume(float v) {
    if (TRMediaPlayerMediaFoundation* p = m_playback.load())
        p->SetVolume(v);
}

float KavexSimpleMFQtPlayer::fullscreen() {
    TRMediaPlayerMediaFoundation* p = m_playback.load();
    bool on = false;
    if (!p || osplayer::failed(p->GetFullscreen(&on)))
        return 0.0f;
    return on ? 1.0f : 0.0f;
}

void KavexSimpleMFQtPlayer::setFullscreen(float on) {
    if (TRMediaPlayerMediaFoundation* p = m_playback.load())
        p->SetFullscreen(on != 0.0f);
}
