#pragma once
// The job dispatcher: queues export-job requests from
// "kavex/jobDispatcher/command/dispatch" by priority (smaller first, then
// first come) and announces one at a time on the same topic, where the
// launcher starts the worker. A job is admitted when no worker runs, or when
// one runs and its priority is at most 50.
//
// onMessageReceipt runs on the client's event thread, the dispatch loop on
// "dispatcher_main_thread", the clean-up of left-over workers on "killer_thread".
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk-core/gcore/gcore.h"
#include "sdk-core/gcore/thread.h"
#include "sdk-core/msgbus/msgbus_client.h"
#include "sdk-core/msgbus/worker_messages.h"

class DispatcherMsgBusClient : public KXMsgBusClient {
public:
    static constexpr int kAdmitBesideOne = 50;
    static constexpr const char* kDispatchTopic = "kavex/jobDispatcher/command/dispatch";

    // The request as received, with its queuing stamp.
    struct Entry {
        KXMessageBus::Worker::KXMsgJobDispatch request;
        uint64_t stamp = 0;  // first queuing; kept when re-queued
    };
    // Number of running processes of a program (-1 when unknown).
    using ProcessCounter = std::function<int(const std::string& program)>;

    // cleanLeftovers: terminate export workers of an earlier run (on "killer_thread").
    explicit DispatcherMsgBusClient(KXMsgBus* bus, bool cleanLeftovers = true);
    ~DispatcherMsgBusClient() override;

    void setProcessCounter(ProcessCounter counter);
    void setRetryIntervals(int afterAdmitMs, int afterRefusalMs);
    virtual void startThread();
    virtual void stopThread();

    void onConnect(int resultCode) override;
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

    // False (logged, answered on its reply topic when it names one) for a
    // request whose component has no program or whose job id is refused.
    bool takeRequest(const std::string& payload);
    void enqueueJob(Entry entry);
    // The first entry to run; the queue must not be empty (only the dispatch thread takes).
    Entry dequeueJob();
    size_t queued();

private:
    void dispatchThread();
    void killLeftoverWorkers();
    static void* dispatchEntry(void* self);
    static void* killerEntry(void* self);
    void refuse(const Entry& entry, const std::string& why);
    void signal();

    std::mutex m_queueLock;  // guards m_queue and m_nextStamp
    std::vector<Entry> m_queue;
    uint64_t m_nextStamp = 1;

    gcore::Mutex m_waitLock;  // guards m_signalled, m_stop, m_counter, intervals
    gcore::Condition m_wake;
    bool m_signalled = false;
    bool m_stop = false;
    ProcessCounter m_counter;
    int m_afterAdmitMs = 100;
    int m_afterRefusalMs = 50;

    // Made with gcore_thread_create; joined and freed by the destructor.
    gcore_thread* m_dispatchThread = nullptr;
    gcore_thread* m_killerThread = nullptr;
};
