#pragma once
// Polls an authorisation endpoint on its own QThread until the page stops it
// or about a minute's worth of polls is used up. Answers leave as signals, so
// receivers on the GUI thread get them queued there.
//
// Threads: setPollParameters, startPolling and requestStop on the owner's
// thread (parameters only while no run is in progress); doWork on the polling
// thread. m_mutex guards the flags; m_wake cuts the pause short on a stop.
#include <QMutex>
#include <QObject>
#include <QString>
#include <QWaitCondition>
#include <functional>
#include <string>

#include "plugin/share_auth.h"

class QtShareServicePollAuthWorker : public QObject {
    Q_OBJECT
public:
    // One poll: the answer JSON (with "dest" added) when it is Answered.
    using PollFunction = std::function<ShareAuthFlows::PollAnswer(const std::string& dest, const std::string& url,
                                                                  const std::string& form, std::string* json)>;

    explicit QtShareServicePollAuthWorker(PollFunction poll, QObject* parent = nullptr);

    void setPollParameters(const QString& destination, const QString& url, const QString& formBody, int intervalMs);
    void startPolling();
    void requestStop();
    bool isRunning();
    // Polls of a run with this interval: a minute's worth, at least one;
    // 12 when the interval is under a second.
    static int pollCount(int intervalMs);

signals:
    void workRequested();
    void valueChanged(QString value);
    void finished();
    void authorizationReady(QString jsonResult);
    void stopPolling();

public slots:
    void doWork();

private:
    bool stopAsked();
    void endRun();

    PollFunction m_poll;
    QMutex m_mutex;
    QWaitCondition m_wake;
    bool m_stop = false;
    bool m_running = false;
    QString m_destination;
    QString m_url;
    QString m_formBody;
    int m_intervalMs = 0;
};
