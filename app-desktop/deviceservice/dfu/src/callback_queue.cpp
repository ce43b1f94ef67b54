#include "app-desktop/deviceservice/dfu/callback_queue.h"

#include <condition_variable>
#include <mutex>

#include "sdk-core/gcore/event_thread.h"

struct DfuCallbackJob {
    std::function<void()> body;
};

class DfuCallbackThread : public gcore::EventThread<DfuCallbackJob> {
public:
    DfuCallbackThread() { setThreadName("DfuCallbacks"); }
    ~DfuCallbackThread() override { stop(); }

protected:
    void handleEvent(DfuCallbackJob* job) override {
        if (job && job->body) job->body();
        delete job;
    }
};

DfuCallbackQueue::DfuCallbackQueue() : m_thread(std::make_unique<DfuCallbackThread>()) { m_thread->start(nullptr); }

DfuCallbackQueue::~DfuCallbackQueue() {
    waitIdle();  // every request still completes
    m_thread.reset();
}

void DfuCallbackQueue::post(std::function<void()> job) { m_thread->postEvent(new DfuCallbackJob{std::move(job)}); }

void DfuCallbackQueue::waitIdle() {
    if (m_thread->isCurrentThread()) return;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    post([&] {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        done.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return finished; });
}
