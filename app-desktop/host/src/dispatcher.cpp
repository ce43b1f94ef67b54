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
    const int pa = a.request.getJobPriority(), pb = b.request.getJobPriority();
    if (pa != pb) return pa > pb;
    return a.stamp > b.stamp;
}

}  // namespace

DispatcherMsgBusClient::DispatcherMsgBusClient(KXMsgBus* bus, bool cleanLeftovers)
    // Workers of this run only: another run's workers work for another broker.
    : KXMsgBusClient(bus, ""), m_counter([](const std::string& p) { return static_cast<int>(listRunProcesses(p).size()); }) {
    if (cleanLeftovers) {
        m_killerThread = gcore_thread_create(nullptr, &DispatcherMsgBusClient::killerEntry, this, 0, "killer_thread");
        // Without this line nothing would show that earlier workers are left running.
        if (!m_killerThread) KX_LOG_ERROR("DispatcherMsgBusClient: the killer_thread could not be made\n");
    }
}

namespace {
void joinAndFree(gcore_thread*& thread) {
    if (!thread) return;
    pthread_join(thread->handle, nullptr);
    gcore_thread_free(thread);
    thread = nullptr;
}
}  // namespace

DispatcherMsgBusClient::~DispatcherMsgBusClient() {
    stopThread();
    joinAndFree(m_dispatchThread);
    joinAndFree(m_killerThread);
    detach();
}

void* DispatcherMsgBusClient::dispatchEntry(void* self) {
    static_cast<DispatcherMsgBusClient*>(self)->dispatchThread();
    return nullptr;
}

void* DispatcherMsgBusClient::killerEntry(void* self) {
    static_cast<DispatcherMsgBusClient*>(self)->killLeftoverWorkers();
    return nullptr;
}

void DispatcherMsgBusClient::setProcessCounter(ProcessCounter counter) {
    gcore::AutoLock g(m_waitLock);
    m_counter = std::move(counter);
}

void DispatcherMsgBusClient::setRetryIntervals(int afterAdmitMs, int afterRefusalMs) {
    gcore::AutoLock g(m_waitLock);
    m_afterAdmitMs = afterAdmitMs;
    m_afterRefusalMs = afterRefusalMs;
}

void DispatcherMsgBusClient::startThread() {
    if (m_dispatchThread) return;
    m_dispatchThread =
        gcore_thread_create(nullptr, &DispatcherMsgBusClient::dispatchEntry, this, 0, "dispatcher_main_thread");
    // Without this line nothing would show why no export job is ever started.
    if (!m_dispatchThread) KX_LOG_ERROR("DispatcherMsgBusClient: the dispatcher_main_thread could not be made\n");
}

void DispatcherMsgBusClient::stopThread() {
    gcore::AutoLock g(m_waitLock);
    m_stop = true;
    m_signalled = true;
    m_wake.broadcast();
}

void DispatcherMsgBusClient::signal() {
    gcore::AutoLock g(m_waitLock);
    m_signalled = true;
    m_wake.broadcast();
}

void DispatcherMsgBusClient::onConnect(int) { subscribe("kavex/jobDispatcher/command/#", 2); }

void DispatcherMsgBusClient::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    if (topic != kDispatchTopic || !message) return;
    if (takeRequest(message->getPayload())) signal();
}

bool DispatcherMsgBusClient::takeRequest(const std::string& payload) {
    Entry e;
    // Our own announcements carry another msgGUID and do not read.
    if (!e.request.deserialize(payload)) return false;
    if (host::serviceProgram(e.request.getComponent()).empty()) {
        refuse(e, "no program for the component");
        return false;
    }
    if (!host::isValidJobId(e.request.getJobId())) {
        refuse(e, "job id refused");
        return false;
    }
    enqueueJob(std::move(e));
    return true;
}

void DispatcherMsgBusClient::refuse(const Entry& entry, const std::string& why) {
    KX_LOG_ERROR("DispatcherMsgBusClient::takeRequest dropped a dispatch request: %s\n", why.c_str());
    const std::string replyTopic = entry.request.getReplyTopic();
    if (replyTopic.empty() || replyTopic.find_first_of("+#") != std::string::npos) return;
    // The launcher's answer to a start it could not make: the job's component and why.
    KXMessageBus::Launcher::KXMsgLaunchServicesResp answer;
    answer.setId(entry.request.getId());
    answer.setService(entry.request.getComponent());
    answer.fieldReturnCode().setCode(-1);
    answer.fieldReturnCode().setDebugMessage(why);
    publish(replyTopic, KXMsgBusMessage(answer.serialize(), 2, 0));
}

void DispatcherMsgBusClient::enqueueJob(Entry entry) {
    std::lock_guard<std::mutex> g(m_queueLock);
    // A running count in place of the process clock's milliseconds: two requests queued
    // in the same millisecond still keep the order they came in.
    if (entry.stamp == 0) entry.stamp = m_nextStamp++;
    m_queue.push_back(std::move(entry));
    std::push_heap(m_queue.begin(), m_queue.end(), runsLater);
}

DispatcherMsgBusClient::Entry DispatcherMsgBusClient::dequeueJob() {
    std::lock_guard<std::mutex> g(m_queueLock);
    std::pop_heap(m_queue.begin(), m_queue.end(), runsLater);
    Entry entry = std::move(m_queue.back());
    m_queue.pop_back();
    return entry;
}

size_t DispatcherMsgBusClient::queued() {
    std::lock_guard<std::mutex> g(m_queueLock);
    return m_queue.size();
}

void DispatcherMsgBusClient::dispatchThread() {
    m_waitLock.lock();
    while (!m_stop) {
        m_signalled = false;
        int waitMs = 0;
        ProcessCounter counter = m_counter;
        int afterAdmit = m_afterAdmitMs, afterRefusal = m_afterRefusalMs;
        // Neither counting nor publishing holds the wait lock, so the event thread's signal
        // never waits behind a publish; a signal given meanwhile is seen below.
        m_waitLock.unlock();
        // Only this thread takes entries, so a queue seen non-empty stays so until the take.
        if (queued() > 0) {
            Entry e = dequeueJob();
            const KXMsgJobDispatch& r = e.request;
            int count = counter(host::serviceProgram(r.getComponent()));
            if (count < 1 || (count == 1 && r.getJobPriority() <= kAdmitBesideOne)) {
                KXMsgJobDispatched announce;
                announce.setComponent(r.getComponent());
                announce.setJobId(r.getJobId());
                announce.setJobPriority(r.getJobPriority());
                announce.setReplyTopic(r.getReplyTopic());
                announce.setId(r.getId());
                publishMessage(&announce, false, 2);
                waitMs = queued() > 0 ? afterAdmit : 0;
            } else {
                enqueueJob(std::move(e));
                waitMs = afterRefusal;
            }
        }
        m_waitLock.lock();
        if (m_stop || m_signalled) continue;
        if (waitMs == 0) {
            while (!m_stop && !m_signalled) m_wake.wait(m_waitLock);
        } else {
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
            while (!m_stop && !m_signalled) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
                if (left <= 0 || m_wake.timedWait(m_waitLock, int(left) + 1) == GCORE_TIMEDOUT) break;
            }
        }
    }
    m_waitLock.unlock();
}

void DispatcherMsgBusClient::killLeftoverWorkers() {
    const std::string program = host::serviceProgram("exporter_worker");
    // Bounded: a worker that cannot be ended is not chased for ever. Only this run's
    // left-overs: another user's or another run's workers are not ours to end.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const std::vector<int> left = listRunProcesses(program);
        if (left.empty()) return;
        const int pid = left.front();
        // A worker an earlier run left behind, ended without any other trace.
        KX_LOG_INFO("DispatcherMsgBusClient::killLeftoverWorkers: terminating left-over worker %d\n", pid);
        if (terminateProcessById(pid) != 0) return;
    }
}
