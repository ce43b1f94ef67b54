#include "sdk-core/msgbus/worker_manager.h"

#include <mosquitto.h>

#include <cinttypes>
#include <cstdio>
#include <chrono>
#include <vector>

#include "sdk-core/gcore/logger.h"

namespace KXMessageBus {
namespace Worker {

bool isValidJobToken(const std::string& text) {
    if (text.empty() || text.size() > 64)
        return false;
    for (unsigned char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    return true;
}

}  // namespace Worker
}  // namespace KXMessageBus

using namespace KXMessageBus;
using namespace KXMessageBus::Worker;

namespace {

// The topic's levels by the library's own tokeniser (an empty level is given
// as null); none when it cannot split the topic.
std::vector<std::string> splitTopic(const std::string& topic) {
    std::vector<std::string> levels;
    char** tokens = nullptr;
    int count = 0;
    if (mosquitto_sub_topic_tokenise(topic.c_str(), &tokens, &count) != MOSQ_ERR_SUCCESS)
        return levels;
    for (int i = 0; i < count; ++i)
        levels.emplace_back(tokens[i] ? tokens[i] : "");
    mosquitto_sub_topic_tokens_free(&tokens, count);
    return levels;
}

}  // namespace

KXMsgBusClientWorkerManager::KXMsgBusClientWorkerManager(KXMsgBus* bus, const std::string& name)
    : KXMsgBusClient(bus, name) {
    // The manager's address and a counter that starts at the clock (seconds in
    // the high half, microseconds in the low): unique across managers and restarts.
    char address[32];
    std::snprintf(address, sizeof(address), "%p", static_cast<void*>(this));
    m_idPrefix = address;
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(sinceEpoch - seconds);
    m_jobCounter = (uint64_t(seconds.count()) << 32) + uint64_t(micros.count());
}

KXMsgBusClientWorkerManager::~KXMsgBusClientWorkerManager() { detach(); }

std::string KXMsgBusClientWorkerManager::statusFilter(const std::string& component, const std::string& jobId) const {
    return "kavex/" + component + "/" + jobId + "/status/#";
}

std::string KXMsgBusClientWorkerManager::doWork(const std::string& component, const std::string& payload,
                                                const std::string& command, int priority,
                                                WorkerCallbackInterface* callback, const JobStartHook& beforePublish) {
    static const char* fn = "KXMsgBusClientWorkerManager::doWork";
    // Both become topic levels (and the worker's program and arguments): a "/",
    // "+" or "#" in them would address other jobs' topics.
    if (!isValidJobToken(component) || !isValidJobToken(command)) {
        KX_LOG_ERROR("%s() component or command is not a valid topic level\n", fn);
        return std::string();
    }
    std::string jobId;
    {
        gcore::AutoLock lock(m_jobMutex);
        jobId = m_idPrefix + "_" + std::to_string(m_jobCounter++);
        m_components[jobId] = component;
        m_commands[jobId] = command;
    }
    if (beforePublish)
        beforePublish(jobId);
    if (callback) {
        {
            gcore::AutoLock lock(m_jobMutex);
            m_callbacks[jobId] = callback;
        }
        subscribe(statusFilter(component, jobId), 2);
    }
    KXMsgJobDispatch dispatch;
    dispatch.setComponent(component);
    dispatch.setJobId(jobId);
    dispatch.setJobPriority(priority);
    KXMsgDoWork work(component, jobId, command);
    work.setPayload(payload);
    // A job whose dispatch or doWork did not go out never reports: its id is
    // not handed out as if it had started, which would leave the caller
    // waiting for a status that cannot come.
    int rcDispatch = publishMessage(&dispatch, false, 2);
    int rcWork = rcDispatch == 0 ? publishMessage(&work, true, 2) : 1;
    if (rcDispatch != 0 || rcWork != 0) {
        KX_LOG_ERROR("%s() could not publish job %s for %s\n", fn, jobId.c_str(), component.c_str());
        {
            gcore::AutoLock lock(m_jobMutex);
            m_components.erase(jobId);
            m_commands.erase(jobId);
            m_callbacks.erase(jobId);
        }
        if (callback)
            unsubscribe(statusFilter(component, jobId));
        return std::string();
    }
    return jobId;
}

int KXMsgBusClientWorkerManager::addJobCallback(const std::string& jobId, WorkerCallbackInterface* callback) {
    {
        gcore::AutoLock lock(m_jobMutex);
        m_callbacks[jobId] = callback;
    }
    // Does nothing for a job this manager never started.
    subscribeJob(jobId);
    return 0;
}

void KXMsgBusClientWorkerManager::subscribeJob(const std::string& jobId) {
    std::string component;
    {
        gcore::AutoLock lock(m_jobMutex);
        auto it = m_components.find(jobId);
        if (jobId.empty() || it == m_components.end())
            return;
        component = it->second;
    }
    subscribe(statusFilter(component, jobId), 2);
}

int KXMsgBusClientWorkerManager::pauseWork(const std::string& jobId) {
    std::string component;
    {
        gcore::AutoLock lock(m_jobMutex);
        auto it = m_components.find(jobId);
        if (jobId.empty() || it == m_components.end())
            return -1;
        component = it->second;
    }
    KXMsgPauseWork msg(component, jobId);
    return publishMessage(&msg, false, 2);
}

int KXMsgBusClientWorkerManager::resumeWork(const std::string& jobId) {
    std::string component;
    {
        gcore::AutoLock lock(m_jobMutex);
        auto it = m_components.find(jobId);
        if (jobId.empty() || it == m_components.end())
            return -1;
        component = it->second;
    }
    KXMsgResumeWork msg(component, jobId);
    return publishMessage(&msg, false, 2);
}

int KXMsgBusClientWorkerManager::cancelWork(const std::string& jobId) {
    std::string component;
    {
        gcore::AutoLock lock(m_jobMutex);
        auto it = m_components.find(jobId);
        if (jobId.empty() || it == m_components.end())
            return -1;
        component = it->second;
    }
    // Retained: a worker that has not subscribed yet still sees it.
    KXMsgCancelWork msg(component, jobId);
    return publishMessage(&msg, true, 2);
}

int KXMsgBusClientWorkerManager::removeJob(const std::string& jobId) {
    gcore::AutoLock lock(m_jobMutex);
    return m_callbacks.erase(jobId) > 0 ? 0 : -1;
}

void KXMsgBusClientWorkerManager::onConnect(int) {
    std::vector<std::string> watched;
    {
        gcore::AutoLock lock(m_jobMutex);
        for (const auto& kv : m_callbacks)
            watched.push_back(kv.first);
    }
    for (const std::string& id : watched)
        subscribeJob(id);
}

void KXMsgBusClientWorkerManager::cleanUp(const std::string& component, const std::string& jobId,
                                          const std::string& command, int status) {
    std::string base = "kavex/" + component + "/" + jobId;
    unsubscribe(statusFilter(component, jobId));
    clearRetainedTopic(base + "/command/" + command);
    if (status == kJobCancelled)
        clearRetainedTopic(base + "/command/cancel");
    clearRetainedTopic(base + "/status/jobStatus");
}

void KXMsgBusClientWorkerManager::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    std::vector<std::string> levels = splitTopic(topic);
    if (levels.size() != 5 || levels[0] != "kavex" || levels[3] != "status" || !message)
        return;
    const std::string& component = levels[1];
    const std::string& jobId = levels[2];
    if (component.empty() || jobId.empty())
        return;
    WorkerCallbackInterface* callback;
    std::string command;
    {
        gcore::AutoLock lock(m_jobMutex);
        auto it = m_callbacks.find(jobId);
        // The recorded command names the doWork topic the clean-up clears. A
        // callback added for a job this manager never started has none; no
        // subscription of the manager brings that job's status either.
        auto cmd = m_commands.find(jobId);
        if (it == m_callbacks.end() || cmd == m_commands.end())
            return;
        callback = it->second;
        command = cmd->second;
    }
    if (levels[4] == "progress") {
        KXMsgProgressStatus progress(component, jobId);
        if (progress.deserialize(message->getPayload()) && callback)
            callback->onJobProgress(jobId, progress.progress().getNumerator(), progress.progress().getDenominator());
        return;
    }
    if (levels[4] != "jobStatus")
        return;
    KXMsgJobStatus status(component, jobId);
    // A status without "jobStatus" would read as 0, a success, and end the job.
    if (!status.deserialize(message->getPayload()) || !status.hasJobStatus())
        return;
    if (callback)
        callback->onJobStatus(jobId, status.getJobStatus());
    if (!isFinalJobStatus(status.getJobStatus()))
        return;
    // The callback may have called removeJob; the clean-up happens all the same.
    cleanUp(component, jobId, command, status.getJobStatus());
    // Acted on once: a repeated final status finds the job gone.
    gcore::AutoLock lock(m_jobMutex);
    m_callbacks.erase(jobId);
    m_components.erase(jobId);
    m_commands.erase(jobId);
}
