#pragma once
// The thumbnail thread ("KavexThumbnailGenerator" on the page): renders single
// frames of registered play lists into images on a thread of its own, in the
// order of a priority queue, and hands each finished image to the receiver.
//
// Thread-safety: the page calls every slot on the main thread; the run loop
// is the thread itself. One mutex guards the play lists, the queue, the
// default size, the stop flag and the handle counter, and the run loop holds
// it for the whole of one request, rendering included: a slot called during
// a render waits until that thumbnail is done, and a play list is never taken
// away while it renders. The lock and the wake-up are the standard library's,
// whose hand-overs thread checkers can follow.
#include <QString>
#include <QThread>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>

#include "lib-desktop-veduviruvuz/thumbnail_playlist.h"

class QImage;

class AppThumbnailPlaylistThread : public QThread {
    Q_OBJECT

public:
    // Connects issueThumbnailImageReady to the receiver's slot
    // acceptThumbnailGenerationReady(QString, QImage*) (queued when the
    // receiver lives on another thread). The receiver may be null.
    AppThumbnailPlaylistThread(QObject* receiver, int defaultWidth, int defaultHeight);
    // Stops the thread when it still runs, releases every play list and the
    // render controller they share.
    ~AppThumbnailPlaylistThread() override;

    int defaultWidth() const;
    int defaultHeight() const;

signals:
    // A finished thumbnail: the page's request id and a new image that the
    // receiver takes over.
    void issueThumbnailImageReady(QString thumbnailRequestHandle, QImage* image);

public slots:
    // A size other than the default one clears everything, then becomes the default.
    void setThumbnailResolution(int width, int height);
    // Empties the queue, stops the run loop and waits until it has ended.
    void stopThumbnailGeneration();
    // The media file at the default size, stored under its file name.
    void addPlaylistSource(QString filename);
    // An edit-list document stored under the key, at width x height when both
    // are non-zero, else at the default size. A play list that fails to build
    // is stored as an empty entry, whose requests give nothing.
    void addPlaylist(QString playlistJSON, QString playlistKey, int height = 0, int width = 0);
    // Releases the key's play list and drops its queued requests.
    void remove(QString keyOrFilename);
    // Empties the queue, releases every play list, restarts handles at 0.
    void clear();
    // Mode 2 goes in front of the whole queue; mode 1 behind the mode-2 and
    // earlier mode-1 requests at the front; any other mode at the back.
    // Answers the request's handle.
    int queueThumbnailPixmapRequest(QString requestId, QString keyOrFilename, int frameIndex, int priorityMode);
    // Drops the request while it is still queued.
    void cancelThumbnailRequest(int thumbnailRequestHandle);
    void clearThumbnailQueue();

protected:
    void run() override;

    // How play lists are made; tests give doubles. Called without the lock, and
    // a replaced play list is released after it, for speed: reading a media file
    // or taking a play list down need not wait for a render in progress, and
    // only the map and the queue, which are guarded, are seen by the run loop.
    virtual std::unique_ptr<ThumbnailPlaylist> makeDocumentPlaylist(const QString& document, int width, int height);
    virtual std::unique_ptr<ThumbnailPlaylist> makeSourcePlaylist(const QString& filename, int width, int height);

private:
    struct Request {
        QString key;
        int frameIndex = 0;
        int handle = 0;
        QString requestId;
        int priorityMode = 0;
    };

    // Stores the play list under the key; the one it replaces is released
    // after the lock is left.
    void store(const QString& key, std::unique_ptr<ThumbnailPlaylist> playlist);
    // Empties queue and map under the held lock; the caller releases what it got.
    std::map<QString, std::unique_ptr<ThumbnailPlaylist>> takeEverything();

    mutable std::mutex m_lock;
    std::condition_variable m_wakeUp;
    int m_defaultWidth;
    int m_defaultHeight;
    std::map<QString, std::unique_ptr<ThumbnailPlaylist>> m_playlists;
    std::list<Request> m_requests;
    bool m_stop = false;
    QObject* m_receiver;
    int m_nextHandle = 0;
};

// A thumbnail as the page shows it: JPEG at the default quality, in Base64.
QString thumbnailJpegBase64(const QImage& image);
