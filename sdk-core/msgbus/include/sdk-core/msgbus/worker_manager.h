#pragma once
// The requesting side of worker jobs: starts jobs (dispatch request plus a
// retained doWork), forwards pause/resume/cancel, reports status and progress
// to a callback on the manager's event thread, and clears the job's retained
// topics once it is over. The job maps are guarded by m_jobMutex; callbacks
// are called without it.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "sdk-core/msgbus/msgbus_client.h"
#include "sdk-core/msgbus/worker_messages.h"

class WorkerCallbackInterface {
public:
    virtual void onJobProgress(const std::string& jobId, double numerator, double denominator) = 0;
    virtual void onJobStatus(const std::string& jobId, int status) = 0;

protected:
    ~WorkerCallbackInterface() = default;
};

class KXMsgBusClientWorkerManager : public KXMsgBusClient {
public:
    KXMsgBusClientWorkerManager(KXMsgBus* bus, const std::string& name);
    ~KXMsgBusClientWorkerManager() override;

    // Runs with the new job id before anything of the job is published.
    using JobStartHook = std::function<void(const std::string& jobId)>;

    // Starts a job; returns its id ("<manager address>_<counter>"), or "" when the component or
    // command is not a valid topic token or a publication failed. beforePublish
    // lets the caller record the job under its id first; a non-null callback is
    // registered and the job's status topics subscribed before publishing, so no
    // report of the job can come before its caller knows it. When "" is returned
    // after the hook ran, the caller drops what the hook recorded; the callback
    // is forgotten again.
    std::string doWork(const std::string& component, const std::string& payload,
                       const std::string& command = "doWork", int priority = 100,
                       WorkerCallbackInterface* callback = nullptr, const JobStartHook& beforePublish = {});
    // Watches the job (replaces an earlier callback); always 0. The status
    // topics are subscribed only for a job this manager started.
    int addJobCallback(const std::string& jobId, WorkerCallbackInterface* callback);
    void subscribeJob(const std::string& jobId);
    // -1 for an empty or unknown job id; otherwise the publish result.
    int pauseWork(const std::string& jobId);
    int resumeWork(const std::string& jobId);
    int cancelWork(const std::string& jobId);
    // Stops watching: later reports of the job are ignored. The job stays known
    // (commands still reach it) and what it left retained stays on the broker.
    // 0 when the job had a callback, -1 otherwise.
    int removeJob(const std::string& jobId);

    void onConnect(int resultCode) override;
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

private:
    std::string statusFilter(const std::string& component, const std::string& jobId) const;
    void cleanUp(const std::string& component, const std::string& jobId, const std::string& command, int status);

    gcore::Mutex m_jobMutex;
    std::string m_idPrefix;
    uint64_t m_jobCounter;
    std::map<std::string, WorkerCallbackInterface*> m_callbacks;
    std::map<std::string, std::string> m_components;
    std::map<std::string, std::string> m_commands;
};
