#pragma once
// The job client inside a worker process: subscribes its job's command
// topics, runs the retained doWork on its event thread, acts on cancel, pause
// and resume at once on the network thread (the event thread is busy with the
// job), reports progress and status, and ends its process by publishing quit
// on its own quit topic when the job is over.
#include <string>

#include "sdk-core/msgbus/msgbus_client.h"
#include "sdk-core/msgbus/worker_messages.h"

class KXMsgBusClientWorker : public KXMsgBusClient {
public:
    // A job id that is not [A-Za-z0-9_]{1,64} (e.g. one holding '/', '+' or
    // '#') is refused: nothing is subscribed and isJobIdValid() is false.
    KXMsgBusClientWorker(KXMsgBus* bus, const std::string& name, const std::string& jobId);
    ~KXMsgBusClientWorker() override;

    bool isJobIdValid() const { return m_valid; }
    std::string getJobId() const { return m_jobId; }
    // "kavex/<name>/<jobId>/command/<command>"
    std::string commandTopic(const std::string& command);

    void onConnect(int resultCode) override;
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;
    void queueMessage(const std::string& topic, const KXMsgBusMessage* message, int messageId) override;

    // Network thread; must return promptly. Before doWork has started, cancel
    // makes doWork end at once with status 1.
    virtual void cancelJob() = 0;
    virtual void pauseJob() {}
    virtual void resumeJob() {}
    // Event thread: runs the job to its end, publishing status 2, progress and
    // the final status.
    virtual void doWork(const std::string& payload) = 0;

    int publishProgress(double numerator, double denominator);
    // Retained, so a requester that subscribes late still sees it.
    int publishJobStatus(int status);

private:
    const std::string m_jobId;
    const bool m_valid;
    bool m_jobStarted = false;
};
