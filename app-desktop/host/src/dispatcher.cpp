#include "app-desktop/host/dispatcher.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

#include "app-desktop/host/service_table.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/launcher.h"
#include "sdk-core/msgbus/worker_messages.h"
#include "sdk-core/service/process_executor.h"

using KXMessageBus::Worker::KXMsgJobDispatch;
using KXMessageBus::Worker::KXMsgJobDispatched;

namespace {

// Heap order: the entry that must run first is the heap's top.
bool runsLater(const DispatcherMsgBusClient::Entry& a, const DispatcherMsgBusClient::Entry& b) {
    if (a.priority != b.priority) return a.priority > b.priority;
    return a.stamp > b.stamp;
}

}  // namespace

DispatcherMsgBusClient::DispatcherMsgBusClient(KXMsgBus* bus, bool cleanLeftovers)
    : KXMsgBusClient(bus, ""), m_counter([](const std::string& p) { return static_cast<int>(listRunProcesses(p).size()); }) {
    if (cleanLeftovers) m_killerThread = std::thread(&DispatcherMsgBusClient::killLeftoverWorkers, this);
}

DispatcherMsgBusClient::~DispatcherMsgBusClient() {
    stopThread();
    if (m_dispatchThread.joinable()) m_dispatchThread.join();
    if (m_killerThread.joinable()) m_killerThread.join();
    detach();
}

void DispatcherMsgBusClient::setProcessCounter(ProcessCounter counter) {
    std::lock_guard<std::mutex> g(m_waitLock);
    m_counter = std::move(counter);
}

void DispatcherMsgBusClient::setRetryIntervals(int afterAdmitMs, int afterRefusalMs) {
    std::lock_guard<std::mutex> g(m_waitLock);
    m_afterAdmitMs = afterAdmitMs;
    m_afterRefusalMs = afterRefusalMs;
}

void DispatcherMsgBusClient::startThread() {
    if (m_dispatchThread.joinable()) return;
    m_dispatchThread = std::thread(&DispatcherMsgBusClient::dispatchThread, this);
}

void DispatcherMsgBusClient::stopThread() {
    {
        std::lock_guard<std::mutex> g(m_waitLock);
        m_stop = true;
        m_signalled = true;
    }
    m_wake.notify_all();
}

void DispatcherMsgBusClient::signal() {
    {
        std::lock_guard<std::mutex> g(m_waitLock);
        m_signalled = true;
    }
    m_wake.notify_all();
}

void DispatcherMsgBusClient::onConnect(int) { subscribe("kavex/jobDispatcher/command/#", 2); }

void DispatcherMsgBusClient::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    if (topic != kDispatchTopic || !message) return;
    if (takeRequest(message->getPayload())) signal();
}

bool DispatcherMsgBusClient::takeRequest(const std::string& payload) {
    KXMsgJobDispatch request;
    // Our own announcements carry another msgGUID and do not read.
    if (!request.deserialize(payload)) return false;
    Entry e;
    e.component = request.getComponent();
    e.jobId = request.getJobId();
    e.priority = request.getJobPriority();
    e.id = request.getId();
    e.replyTopic = request.getReplyTopic();
    e.sender = request.getSender();
    if (host::serviceProgram(e.component).empty()) {
        refuse(e, "no program for the component");
        return false;
    }
    if (!host::isValidJobId(e.jobId)) {
        refuse(e, "job id refused");
        return false;
    }
    enqueueJob(std::move(e));
    return true;
}

void DispatcherMsgBusClient::refuse(const Entry& entry, const std::string& why) {
    KX_LOG_ERROR("DispatcherMsgBusClient::takeRequest dropped a dispatch request: %s\n", why.c_str());
    if (entry.replyTopic.empty() || entry.replyTopic.find_first_of("+#") != std::string::npos) return;
    // The launcher's answer to a start it could not make: the job's component and why.
    KXMessageBus::Launcher::KXMsgLaunchServicesResp answer;
    answer.setId(entry.id);
    answer.setService(entry.component);
    answer.fieldReturnCode().setCode(-1);
    answer.fieldReturnCode().setDebugMessage(why);
    publish(entry.replyTopic, KXMsgBusMessage(answer.serialize(), 2, 0));
}

void DispatcherMsgBusClient::enqueueJob(Entry entry) {
    std::lock_guard<std::mutex> g(m_queueLock);
    if (entry.stamp == 0) entry.stamp = m_nextStamp++;
    m_queue.push_back(std::move(entry));
    std::push_heap(m_queue.begin(), m_queue.end(), runsLater);
}

bool DispatcherMsgBusClient::dequeueJob(Entry* entry) {
    std::lock_guard<std::mutex> g(m_queueLock);
    if (m_queue.empty()) return false;
    std::pop_heap(m_queue.begin(), m_queue.end(), runsLater);
    *entry = std::move(m_queue.back());
    m_queue.pop_back();
    return true;
}

size_t DispatcherMsgBusClient::queued() {
    std::lock_guard<std::mutex> g(m_queueLock);
    return m_queue.size();
}

void DispatcherMsgBusClient::dispatchThread() {
    pthread_setname_np(pthread_self(), "dispatcher_main");
    std::unique_lock<std::mutex> g(m_waitLock);
    while (!m_stop) {
        m_signalled = false;
        int waitMs = 0;
        Entry e;
        ProcessCounter counter = m_counter;
        int afterAdmit = m_afterAdmitMs, afterRefusal = m_afterRefusalMs;
        g.unlock();
        bool have = dequeueJob(&e);
        if (have) {
            int count = counter(host::serviceProgram(e.component));
            if (count < 1 || (count == 1 && e.priority <= kAdmitBesideOne)) {
                KXMsgJobDispatched announce;
                announce.setComponent(e.component);
                announce.setJobId(e.jobId);
                announce.setJobPriority(e.priority);
                announce.setReplyTopic(e.replyTopic);
                announce.setId(e.id);
                publishMessage(&announce, false, 2);
                waitMs = queued() > 0 ? afterAdmit : 0;
            } else {
                enqueueJob(std::move(e));
                waitMs = afterRefusal;
            }
        }
        g.lock();
        if (m_stop || m_signalled) continue;
        if (waitMs == 0)
            m_wake.wait(g, [this] { return m_stop || m_signalled; });
        else
            m_wake.wait_for(g, std::chrono::milliseconds(waitMs), [this] { return m_stop || m_signalled; });
    }
}

void DispatcherMsgBusClient::killLeftoverWorkers() {
    pthread_setname_np(pthread_self(), "killer_thread");
    const std::string program = host::serviceProgram("exporter_worker");
    // Bounded: a worker that cannot be ended is not chased for ever.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::vector<int> left = listRunProcesses(program);
        if (left.empty()) return;
        const int pid = left.front();
        KX_LOG_INFO("DispatcherMsgBusClient::killLeftoverWorkers: terminating left-over worker %d\n", pid);
        if (terminateProcessById(pid) != 0) return;
    }
}
