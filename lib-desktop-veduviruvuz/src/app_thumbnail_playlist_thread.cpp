/*
 * Renders thumbnail frames on a worker thread and hands each finished image to a receiver object.
 * Callers register play lists under a string key and queue frame requests against those keys; run
 * takes requests from the front, looks up the play list and emits the image. One mutex, m_lock,
 * guards the queue, the play-list map, the default size and the stop flag, and m_wakeUp tells the
 * sleeping thread of changes. Play lists are built before the lock is taken and destroyed after it
 * is left.
 */
#include "lib-desktop-veduviruvuz/app_thumbnail_playlist_thread.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QMetaMethod>
#include <QMetaType>

#include "sdk-core/gcore/logger.h"

AppThumbnailPlaylistThread::AppThumbnailPlaylistThread(QObject* receiver, int defaultWidth, int defaultHeight)
    : m_defaultWidth(defaultWidth), m_defaultHeight(defaultHeight), m_receiver(receiver) {
    // The image crosses to the receiver's thread as a pointer in a queued call.
    qRegisterMetaType<QImage*>("QImage*");
    // Without a receiver nothing is connected here, and run deletes finished images unless
    // something else connects to the signal.
    if (m_receiver)
        connect(this, SIGNAL(issueThumbnailImageReady(QString, QImage*)), m_receiver,
                SLOT(acceptThumbnailGenerationReady(QString, QImage*)));
}

AppThumbnailPlaylistThread::~AppThumbnailPlaylistThread() {
    // Destroying a running QThread aborts the process.
    if (isRunning()) stopThumbnailGeneration();
    // The play lists go first, so that none kept here still holds the shared controller when it is
    // let go.
    clear();
    releaseThumbnailRenderController();
}

int AppThumbnailPlaylistThread::defaultWidth() const {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_defaultWidth;
}

int AppThumbnailPlaylistThread::defaultHeight() const {
    std::unique_lock<std::mutex> hold(m_lock);
    return m_defaultHeight;
}

// A new size drops all play lists and queued requests, since the lists were built at the old size;
// callers must add them again. Setting the current size again changes nothing.
void AppThumbnailPlaylistThread::setThumbnailResolution(int width, int height) {
    std::map<QString, std::unique_ptr<ThumbnailPlaylist>> released;
    {
        std::unique_lock<std::mutex> hold(m_lock);
        if (width == m_defaultWidth && height == m_defaultHeight) return;
        released = takeEverything();
        m_defaultWidth = width;
        m_defaultHeight = height;
    }
}

void AppThumbnailPlaylistThread::stopThumbnailGeneration() {
    {
        std::unique_lock<std::mutex> hold(m_lock);
        m_requests.clear();
        m_stop = true;
        m_wakeUp.notify_all();
    }
    // Waits with m_lock released: run needs the lock to wake up and see m_stop, so waiting inside
    // the block would deadlock.
    wait();
}

void AppThumbnailPlaylistThread::addPlaylistSource(QString filename) {
    int width, height;
    {
        // Both values are read under one lock, so a concurrent size change cannot pair an old
        // width with a new height.
        std::unique_lock<std::mutex> hold(m_lock);
        width = m_defaultWidth;
        height = m_defaultHeight;
    }
    store(filename, makeSourcePlaylist(filename, width, height));
}

void AppThumbnailPlaylistThread::addPlaylist(QString playlistJSON, QString playlistKey, int height, int width) {
    // One zero replaces both values: height 0 with width 640 gives the default width and height,
    // not 640.
    if (width == 0 || height == 0) {
        std::unique_lock<std::mutex> hold(m_lock);
        width = m_defaultWidth;
        height = m_defaultHeight;
    }
    store(playlistKey, makeDocumentPlaylist(playlistJSON, width, height));
}

// A null play list is stored too; requests for its key then fail in run as image errors.
void AppThumbnailPlaylistThread::store(const QString& key, std::unique_ptr<ThumbnailPlaylist> playlist) {
    std::unique_ptr<ThumbnailPlaylist> replaced;
    std::unique_lock<std::mutex> hold(m_lock);
    std::unique_ptr<ThumbnailPlaylist>& slot = m_playlists[key];
    replaced = std::move(slot);
    slot = std::move(playlist);
    hold.unlock();
}

void AppThumbnailPlaylistThread::remove(QString keyOrFilename) {
    std::unique_ptr<ThumbnailPlaylist> released;
    std::unique_lock<std::mutex> hold(m_lock);
    auto found = m_playlists.find(keyOrFilename);
    if (found == m_playlists.end()) return;
    released = std::move(found->second);
    m_playlists.erase(found);
    m_requests.remove_if([&](const Request& r) { return r.key == keyOrFilename; });
    hold.unlock();
}

// The caller must hold m_lock and let the returned map die after unlocking. Handles start again at
// 0, so one kept from before may match a newer request.
std::map<QString, std::unique_ptr<ThumbnailPlaylist>> AppThumbnailPlaylistThread::takeEverything() {
    m_requests.clear();
    m_nextHandle = 0;
    std::map<QString, std::unique_ptr<ThumbnailPlaylist>> taken;
    taken.swap(m_playlists);
    return taken;
}

void AppThumbnailPlaylistThread::clear() {
    std::map<QString, std::unique_ptr<ThumbnailPlaylist>> released;
    std::unique_lock<std::mutex> hold(m_lock);
    released = takeEverything();
    hold.unlock();
}

int AppThumbnailPlaylistThread::queueThumbnailPixmapRequest(QString requestId, QString keyOrFilename, int frameIndex,
                                                            int priorityMode) {
    std::unique_lock<std::mutex> hold(m_lock);
    const int handle = m_nextHandle++;
    Request request{keyOrFilename, frameIndex, handle, requestId, priorityMode};
    // Mode 2 goes to the very front, so the newest comes first; mode 1 goes behind the leading 2s
    // and 1s; others go last. With modes 2, 1, 0 queued, a new 1 lands between the 1 and the 0.
    auto at = m_requests.end();
    if (priorityMode == 2) {
        at = m_requests.begin();
    } else if (priorityMode == 1) {
        at = m_requests.begin();
        while (at != m_requests.end() && (at->priorityMode == 2 || at->priorityMode == 1)) ++at;
    }
    m_requests.insert(at, std::move(request));
    m_wakeUp.notify_all();
    return handle;
}

void AppThumbnailPlaylistThread::cancelThumbnailRequest(int thumbnailRequestHandle) {
    std::unique_lock<std::mutex> hold(m_lock);
    m_requests.remove_if([&](const Request& r) { return r.handle == thumbnailRequestHandle; });
}

void AppThumbnailPlaylistThread::clearThumbnailQueue() {
    std::unique_lock<std::mutex> hold(m_lock);
    m_requests.clear();
}

void AppThumbnailPlaylistThread::run() {
    for (;;) {
        std::unique_lock<std::mutex> hold(m_lock);
        if (m_stop) return;
        if (m_requests.empty()) {
            m_wakeUp.wait(hold);
            if (m_stop) return;
            // A wake-up may be spurious, or the queue may have been emptied again before the lock
            // was regained.
            if (m_requests.empty()) continue;
        }
        const Request request = std::move(m_requests.front());
        m_requests.pop_front();

        // The lock stays held through renderFrame, so no other thread can destroy the play list in
        // mid-frame; callers of the locking methods wait for that frame.
        auto found = m_playlists.find(request.key);
        if (found == m_playlists.end()) {
            KX_LOG_WARNING("error : thumbnail not generated (player/playlist not ready), frame %d\n", request.frameIndex);
            // The request is used up: the receiver gets no signal, and adding the play list later
            // does not retry it.
            continue;
        }
        std::unique_ptr<QImage> image(new QImage);
        if (!found->second || !found->second->renderFrame(request.frameIndex, image.get())) {
            KX_LOG_WARNING("error : thumbnail not generated (get image error), frame %d\n", request.frameIndex);
            continue;
        }
        KX_LOG_INFO("success : thumbnail generated, frame %d ID %s\n", request.frameIndex,
                    request.requestId.toUtf8().constData());
        // Emitted after the lock is left: a receiver on this thread (direct delivery) may call the slots.
        hold.unlock();
        // Nobody would take over an image that no one receives.
        if (isSignalConnected(QMetaMethod::fromSignal(&AppThumbnailPlaylistThread::issueThumbnailImageReady)))
            emit issueThumbnailImageReady(request.requestId, image.release());
    }
}

std::unique_ptr<ThumbnailPlaylist> AppThumbnailPlaylistThread::makeDocumentPlaylist(const QString& document,
                                                                                      int width, int height) {
    // Checked before the cast, where -1 would turn into 4294967295.
    if (width <= 0 || height <= 0) return nullptr;
    return ThumbnailPlaylist::fromDocument(document.toStdString(), uint32_t(width), uint32_t(height));
}

std::unique_ptr<ThumbnailPlaylist> AppThumbnailPlaylistThread::makeSourcePlaylist(const QString& filename, int width,
                                                                                  int height) {
    if (width <= 0 || height <= 0) return nullptr;
    return ThumbnailPlaylist::fromMediaFile(filename.toStdString(), uint32_t(width), uint32_t(height));
}

// An image that cannot be encoded, such as a null one, gives an empty string. JPEG data starting
// FF D8 FF gives text starting "/9j/".
QString thumbnailJpegBase64(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return QString::fromLatin1(bytes.toBase64());
}
