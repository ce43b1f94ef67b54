#include "fake_worker.h"

#include <chrono>

#include "sdk-core/msgbus/json.h"

using namespace KXMessageBus;
using namespace KXMessageBus::Worker;

namespace bustest {

namespace {

class FakeWorker : public KXMsgBusClientWorker {
public:
    using KXMsgBusClientWorker::KXMsgBusClientWorker;

    void cancelJob() override {
        gcore::AutoLock lock(m_m);
        m_cancelled = true;
        m_c.broadcast();
    }
    void pauseJob() override {
        gcore::AutoLock lock(m_m);
        m_paused = true;
        publish(statusTopic("paused"), KXMsgBusMessage("paused"));
    }
    void resumeJob() override {
        gcore::AutoLock lock(m_m);
        m_paused = false;
        m_c.broadcast();
        publish(statusTopic("resumed"), KXMsgBusMessage("resumed"));
    }

    void doWork(const std::string& payload) override {
        auto script = jsonParse(payload);
        const JsonItem* steps = script ? script->find("steps") : nullptr;
        const JsonItem* stepMs = script ? script->find("stepMs") : nullptr;
        if (!steps || !steps->isNumber()) {
            publishJobStatus(kJobFailed);
            return;
        }
        int n = int(steps->integer());
        int ms = stepMs && stepMs->isNumber() ? int(stepMs->integer()) : 0;
        if (isCancelled()) {
            publishJobStatus(kJobCancelled);
            return;
        }
        publishJobStatus(kJobInProgress);
        for (int i = 0; i < n; ++i) {
            {
                gcore::AutoLock lock(m_m);
                auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
                while (!m_cancelled && (m_paused || std::chrono::steady_clock::now() < until))
                    m_c.timedWait(m_m, 10);
                if (m_cancelled)
                    break;
            }
            publishProgress(double(i + 1) / n, 1.0);
        }
        publishJobStatus(isCancelled() ? kJobCancelled : kJobSucceeded);
    }

private:
    bool isCancelled() {
        gcore::AutoLock lock(m_m);
        return m_cancelled;
    }
    std::string statusTopic(const std::string& what) {
        return "kavex/" + getName() + "/" + getJobId() + "/status/" + what;
    }
    gcore::Mutex m_m;
    gcore::Condition m_c;
    bool m_cancelled = false;
    bool m_paused = false;
};

}  // namespace

int fakeWorkerMain(const std::string& jobId, int port) {
    if (!isValidJobToken(jobId))
        return 2;
    KXMsgBus bus(std::string(kFakeComponent) + "_" + jobId, "127.0.0.1", port);
    FakeWorker worker(&bus, kFakeComponent, jobId);
    if (bus.connect() != 0)
        return 3;
    bus.runloop();
    bus.disconnect();
    worker.detach();
    return 0;
}

FakeDispatcher::FakeDispatcher(KXMsgBus* bus, int port) : KXMsgBusClient(bus, "jobDispatcher"), m_port(port) {}

FakeDispatcher::~FakeDispatcher() {
    detach();
    waitWorkers(1000);
}

void FakeDispatcher::onConnect(int) { subscribe("kavex/jobDispatcher/command/#", 2); }

void FakeDispatcher::onMessageReceipt(const std::string&, KXMsgBusMessage* message, int) {
    KXMsgJobDispatch request;
    if (!request.deserialize(message->getPayload()) || !isValidJobToken(request.getJobId()) ||
        request.getComponent() != kFakeComponent)
        return;
    KXMsgJobDispatched dispatched;
    dispatched.setComponent(request.getComponent());
    dispatched.setJobId(request.getJobId());
    dispatched.setJobPriority(request.getJobPriority());
    publishMessage(&dispatched, false, 2);
    gcore::AutoLock lock(m_m);
    ++m_dispatched;
    m_c.broadcast();
    if (m_held)
        m_pending.push_back(request.getJobId());
    else
        launch(request.getJobId());
}

void FakeDispatcher::launch(const std::string& jobId) {
    pid_t pid = spawnRole("worker", {"KZ_JOB_ID=" + jobId, "KZ_BUS_PORT=" + std::to_string(m_port)});
    m_pids.push_back(pid);
}

void FakeDispatcher::hold() {
    gcore::AutoLock lock(m_m);
    m_held = true;
}

void FakeDispatcher::release() {
    gcore::AutoLock lock(m_m);
    m_held = false;
    for (const std::string& id : m_pending)
        launch(id);
    m_pending.clear();
}

bool FakeDispatcher::waitDispatched(size_t n, int timeoutMs) {
    return eventually(
        [&] {
            gcore::AutoLock lock(m_m);
            return m_dispatched >= n;
        },
        timeoutMs);
}

std::vector<int> FakeDispatcher::waitWorkers(int timeoutMs) {
    std::vector<int> pids;
    {
        gcore::AutoLock lock(m_m);
        pids.swap(m_pids);
    }
    std::vector<int> codes;
    for (int pid : pids)
        codes.push_back(pid > 0 ? waitChild(pid, timeoutMs) : -1);
    return codes;
}

}  // namespace bustest
