/*
 * Builds the messages that a job's requester, its worker and the dispatcher exchange, and the
 * topic each one travels on. Messages about one job carry component and job id in the topic, so a
 * body alone does not tell which job it belongs to. The dispatch pair shares one fixed topic for
 * all jobs and therefore carries both ids in its body. A concrete class supplies its GUID and,
 * where it has a body, lists its value objects in messageFields.
 */
#pragma once
// Messages of the worker-job protocol. Topics (all qos 2):
//   kavex/jobDispatcher/command/dispatch           KXMsgJobDispatch, KXMsgJobDispatched
//   kavex/<component>/<jobId>/command/<command>    doWork (retained), cancel (retained), pause, resume
//   kavex/<component>/<jobId>/status/progress      KXMsgProgressStatus
//   kavex/<component>/<jobId>/status/jobStatus     KXMsgJobStatus (retained)
#include <string>
#include <vector>

#include "sdk-core/msgbus/msg_base.h"

namespace KXMessageBus {
namespace Worker {

// These numbers travel as the integer member "jobStatus", so renumbering one changes its meaning
// for every peer and for statuses retained on the broker.
enum JobStatus : int {
    kJobSucceeded = 0,
    kJobCancelled = 1,
    kJobInProgress = 2,
    kJobFailed = 3,
};

// Names the final states one by one, so a number outside the enum, such as 7 or -1, counts as not
// final, just like kJobInProgress.
inline bool isFinalJobStatus(int status) {
    return status == kJobSucceeded || status == kJobCancelled || status == kJobFailed;
}

// Job ids and components that go into topics, paths or argv: [A-Za-z0-9_]{1,64}.
bool isValidJobToken(const std::string& text);

// Component and job id only build the topic; they are not written.
class KXMsgWorkerBase : public KXMsgBase {
public:
    // Neither text is checked here. A component "a/b" would add a topic level and miss the
    // intended subscriber, so callers pass texts that meet isValidJobToken.
    KXMsgWorkerBase(std::string component, std::string jobId)
        : m_component(std::move(component)), m_jobId(std::move(jobId)) {}
    std::string getComponent() const { return m_component; }
    std::string getJobId() const { return m_jobId; }

private:
    std::string m_component;
    std::string m_jobId;
};

class KXMsgWorkCommand : public KXMsgWorkerBase {
public:
    KXMsgWorkCommand(std::string component, std::string jobId, std::string command)
        : KXMsgWorkerBase(std::move(component), std::move(jobId)), m_command(std::move(command)) {}
    // Component "scan", job "5_1" and command "pause" give "kavex/scan/5_1/command/pause". With
    // the empty default ids the levels are empty, so such an object can be filled by reading but
    // has no usable topic to publish on.
    std::string getDefaultTopic() const override {
        return "kavex/" + getComponent() + "/" + getJobId() + "/command/" + m_command;
    }
    std::string getCommand() const { return m_command; }

private:
    std::string m_command;
};

class KXMsgDoWork : public KXMsgWorkCommand {
public:
    // A different command changes the last topic level alone; the GUID stays that of doWork, so a
    // receiver recognises the message whatever the command is called.
    KXMsgDoWork(std::string component = std::string(), std::string jobId = std::string(),
                std::string command = "doWork")
        : KXMsgWorkCommand(std::move(component), std::move(jobId), std::move(command)) {}
    std::string getMsgGUID() const override { return "Worker::KXMsgDoWork"; }
    std::string getPayload() const { return m_payload.getValue(); }
    void setPayload(std::string payload) { m_payload.setValue(std::move(payload)); }

protected:
    // The pointers lead to members of this very object, so the list must not outlive the message.
    std::vector<SerializableObj*> messageFields() override { return {&m_payload}; }

private:
    StringValueObj m_payload{"payload"};
};

// Adds no field of its own: the order is expressed by the last topic level and the GUID.
class KXMsgCancelWork : public KXMsgWorkCommand {
public:
    KXMsgCancelWork(std::string component = std::string(), std::string jobId = std::string())
        : KXMsgWorkCommand(std::move(component), std::move(jobId), "cancel") {}
    std::string getMsgGUID() const override { return "Worker::KXMsgCancelWork"; }
};

class KXMsgPauseWork : public KXMsgWorkCommand {
public:
    KXMsgPauseWork(std::string component = std::string(), std::string jobId = std::string())
        : KXMsgWorkCommand(std::move(component), std::move(jobId), "pause") {}
    std::string getMsgGUID() const override { return "Worker::KXMsgPauseWork"; }
};

class KXMsgResumeWork : public KXMsgWorkCommand {
public:
    KXMsgResumeWork(std::string component = std::string(), std::string jobId = std::string())
        : KXMsgWorkCommand(std::move(component), std::move(jobId), "resume") {}
    std::string getMsgGUID() const override { return "Worker::KXMsgResumeWork"; }
};

class KXMsgJobStatus : public KXMsgWorkerBase {
public:
    KXMsgJobStatus(std::string component = std::string(), std::string jobId = std::string())
        : KXMsgWorkerBase(std::move(component), std::move(jobId)) {}
    std::string getMsgGUID() const override { return "Worker::KXMsgJobStatus"; }
    std::string getDefaultTopic() const override {
        return "kavex/" + getComponent() + "/" + getJobId() + "/status/jobStatus";
    }
    // Gives 0 when the member was never set, which equals kJobSucceeded. Ask hasJobStatus first,
    // or a body without a status reads as success.
    int getJobStatus() const { return m_jobStatus.getValue(); }
    bool hasJobStatus() const { return m_jobStatus.isSet(); }
    void setJobStatus(int status) { m_jobStatus.setValue(status); }

protected:
    std::vector<SerializableObj*> messageFields() override { return {&m_jobStatus}; }

private:
    IntValueObj m_jobStatus{"jobStatus"};
};

class KXMsgProgressStatus : public KXMsgWorkerBase {
public:
    KXMsgProgressStatus(std::string component = std::string(), std::string jobId = std::string())
        : KXMsgWorkerBase(std::move(component), std::move(jobId)) {}
    std::string getMsgGUID() const override { return "Worker::KXMsgProgressStatus"; }
    std::string getDefaultTopic() const override {
        return "kavex/" + getComponent() + "/" + getJobId() + "/status/progress";
    }
    // Hands out the member itself, so a sender fills it in place and the reference ends with the
    // message.
    KXMsgProgress& progress() { return m_progress; }
    const KXMsgProgress& progress() const { return m_progress; }

protected:
    std::vector<SerializableObj*> messageFields() override { return {&m_progress}; }

private:
    KXMsgProgress m_progress{"progress"};
};

// The job's body "priority" (smaller runs first) is not the header's; being
// the first "priority" of the text, a job priority of exactly 1 is urgent.
class KXMsgJobDispatch : public KXMsgBase {
public:
    std::string getMsgGUID() const override { return "Worker::KXMsgJobDispatch"; }
    std::string getDefaultTopic() const override { return "kavex/jobDispatcher/command/dispatch"; }
    std::string getComponent() const { return m_component.getValue(); }
    void setComponent(std::string c) { m_component.setValue(std::move(c)); }
    std::string getJobId() const { return m_jobId.getValue(); }
    void setJobId(std::string id) { m_jobId.setValue(std::move(id)); }
    // Gives 0 when no priority was set, a smaller number than any positive priority.
    int getJobPriority() const { return m_jobPriority.getValue(); }
    void setJobPriority(int p) { m_jobPriority.setValue(p); }

protected:
    std::vector<SerializableObj*> messageFields() override { return {&m_component, &m_jobId, &m_jobPriority}; }

private:
    StringValueObj m_component{"component"};
    StringValueObj m_jobId{"jobId"};
    IntValueObj m_jobPriority{"priority"};
};

// Inherits topic and fields, so a subscriber of the dispatch topic receives both kinds and can
// tell them apart by the GUID alone.
class KXMsgJobDispatched : public KXMsgJobDispatch {
public:
    std::string getMsgGUID() const override { return "Worker::KXMsgJobDispatched"; }
};

}  // namespace Worker
}  // namespace KXMessageBus
