#pragma once
// The scripted fake worker program and the fake job dispatcher/launcher that
// the worker-job tests run against.
#include <string>
#include <vector>

#include "bus_fixture.h"
#include "sdk-core/msgbus/worker_client.h"

namespace bustest {

constexpr const char* kFakeComponent = "fake_worker";

// doWork payload: {"steps":N,"stepMs":M}. Reports status 2, one progress per
// step (i/N), then 0, or 1 when cancelled (also before the start). Pause and
// resume are echoed raw on .../status/paused and .../status/resumed.
int fakeWorkerMain(const std::string& jobId, int port);

// Watches the dispatch topic and starts one fake worker process per dispatch
// request (while not held), as the host's dispatcher and launcher would.
class FakeDispatcher : public KXMsgBusClient {
public:
    FakeDispatcher(KXMsgBus* bus, int port);
    ~FakeDispatcher() override;
    void onConnect(int) override;
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) override;

    // While held, requests are kept; release() launches them.
    void hold();
    void release();
    std::vector<int> waitWorkers(int timeoutMs = 10000);
    bool waitDispatched(size_t n, int timeoutMs = 5000);

private:
    void launch(const std::string& jobId);
    int m_port;
    gcore::Mutex m_m;
    gcore::Condition m_c;
    bool m_held = false;
    std::vector<std::string> m_pending;
    std::vector<int> m_pids;
    size_t m_dispatched = 0;
};

}  // namespace bustest
