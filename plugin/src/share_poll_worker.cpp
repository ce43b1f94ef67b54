#include "plugin/share_poll_worker.h"

#include <QMutexLocker>
#include <algorithm>

QtShareServicePollAuthWorker::QtShareServicePollAuthWorker(PollFunction poll, QObject* parent)
    : QObject(parent), m_poll(std::move(poll)) {}

void QtShareServicePollAuthWorker::setPollParameters(const QString& destination, const QString& url,
                                                     const QString& formBody, int intervalMs) {
    QMutexLocker lock(&m_mutex);
    m_destination = destination;
    m_url = url;
    m_formBody = formBody;
    m_intervalMs = std::max(0, intervalMs);
}

void QtShareServicePollAuthWorker::startPolling() {
    {
        QMutexLocker lock(&m_mutex);
        m_stop = false;
        m_running = true;
    }
    emit workRequested();
}

void QtShareServicePollAuthWorker::requestStop() {
    QMutexLocker lock(&m_mutex);
    if (m_running)
        m_stop = true;
    m_wake.wakeAll();
}

bool QtShareServicePollAuthWorker::isRunning() {
    QMutexLocker lock(&m_mutex);
    return m_running;
}

int QtShareServicePollAuthWorker::pollCount(int intervalMs) {
    const int seconds = intervalMs / 1000;
    return seconds > 0 ? std::max(1, 60 / seconds) : 12;
}

bool QtShareServicePollAuthWorker::stopAsked() {
    QMutexLocker lock(&m_mutex);
    return m_stop;
}

void QtShareServicePollAuthWorker::endRun() {
    {
        QMutexLocker lock(&m_mutex);
        m_running = false;
    }
    emit finished();
}

void QtShareServicePollAuthWorker::doWork() {
    std::string dest, url, form;
    int interval = 0;
    {
        QMutexLocker lock(&m_mutex);
        dest = m_destination.toStdString();
        url = m_url.toStdString();
        form = m_formBody.toStdString();
        interval = m_intervalMs;
    }
    const int count = pollCount(interval);
    for (int i = 1;; ++i) {
        if (stopAsked() || !m_poll)
            break;
        std::string json;
        const ShareAuthFlows::PollAnswer answer = m_poll(dest, url, form, &json);
        if (answer == ShareAuthFlows::PollAnswer::NotAnObject || answer == ShareAuthFlows::PollAnswer::NotAllowed)
            break;
        if (answer == ShareAuthFlows::PollAnswer::Answered)
            emit authorizationReady(QString::fromStdString(json));
        {
            QMutexLocker lock(&m_mutex);
            if (m_stop)
                break;
            // The pause ends early when a stop is asked for, so a cancel
            // waits for at most one request; the stop then ends the run at
            // the next poll, after the count below.
            if (interval > 0)
                m_wake.wait(&m_mutex, static_cast<unsigned long>(interval));
        }
        if (i >= count) {
            emit stopPolling();
            break;
        }
    }
    endRun();
}
