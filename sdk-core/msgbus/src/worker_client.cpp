#include "sdk-core/msgbus/worker_client.h"

#include <cassert>

#include "sdk-core/gcore/logger.h"

using namespace KXMessageBus;
using namespace KXMessageBus::Worker;

KXMsgBusClientWorker::KXMsgBusClientWorker(KXMsgBus* bus, const std::string& name, const std::string& jobId)
    : KXMsgBusClient(bus, name), m_jobId(jobId), m_valid(isValidJobToken(jobId) && isValidJobToken(name)) {
    if (!m_valid)
        KX_LOG_ERROR("%s() refusing job: name or job id is not [A-Za-z0-9_]{1,64}\n",
                     "KXMsgBusClientWorker::KXMsgBusClientWorker");
}

KXMsgBusClientWorker::~KXMsgBusClientWorker() {
    assert(!this->isAlive());
    detach();
}

std::string KXMsgBusClientWorker::commandTopic(const std::string& command) {
    return "kavex/" + getName() + "/" + m_jobId + "/command/" + command;
}

void KXMsgBusClientWorker::onConnect(int) {
    if (m_valid)
        subscribe(commandTopic("#"), 2);
}

void KXMsgBusClientWorker::queueMessage(const std::string& topic, const KXMsgBusMessage* message, int messageId) {
    // An empty message is the requester clearing a retained command.
    if (!message || message->getLength() == 0 || !m_valid)
        return;
    if (topic == commandTopic("cancel"))
        cancelJob();
    else if (topic == commandTopic("pause"))
        pauseJob();
    else if (topic == commandTopic("resume"))
        resumeJob();
    else
        KXMsgBusClient::queueMessage(topic, message, messageId);
}

void KXMsgBusClientWorker::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    // Once only: a reconnect brings the retained doWork again, and the job
    // must not run twice.
    if (!message || m_jobStarted || topic != commandTopic("doWork"))
        return;
    m_jobStarted = true;
    KXMsgDoWork work(getName(), m_jobId);
    if (work.deserialize(message->getPayload())) {
        doWork(work.getPayload());
    } else {
        // Nobody would send a second doWork: fail the job instead of waiting forever.
        KX_LOG_ERROR("%s() doWork of job %s does not parse\n", "KXMsgBusClientWorker::onMessageReceipt",
                     m_jobId.c_str());
        publishJobStatus(kJobFailed);
    }
    publishQuitThisTopic();
}

int KXMsgBusClientWorker::publishProgress(double numerator, double denominator) {
    KXMsgProgressStatus msg(getName(), m_jobId);
    msg.progress().setNumerator(numerator);
    msg.progress().setDenominator(denominator);
    return publishMessage(&msg, false, 2);
}

int KXMsgBusClientWorker::publishJobStatus(int status) {
    KXMsgJobStatus msg(getName(), m_jobId);
    msg.setJobStatus(status);
    return publishMessage(&msg, true, 2);
}
