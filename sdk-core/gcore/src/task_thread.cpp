#include "sdk-core/gcore/task_thread.h"

#include <condition_variable>
#include <mutex>

#include "sdk-core/gcore/event_thread.h"

namespace gcore {

struct TaskThreadJob {
    std::function<void()> body;
};

class TaskThreadImpl : public EventThread<TaskThreadJob> {
public:
    explicit TaskThreadImpl(const std::string& name) { setThreadName(name.c_str()); }
    ~TaskThreadImpl() override { stop(); }

protected:
    void handleEvent(TaskThreadJob* job) override {
        if (job && job->body)
            job->body();
        delete job;
    }
};

TaskThread::TaskThread(const std::string& name) : m_impl(std::make_unique<TaskThreadImpl>(name)) {
    m_impl->start(nullptr);
}

TaskThread::~TaskThread() { m_impl->stop(); }

void TaskThread::post(std::function<void()> task) { m_impl->postEvent(new TaskThreadJob{std::move(task)}); }

void TaskThread::runAndWait(const std::function<void()>& task) {
    if (m_impl->isCurrentThread() || !m_impl->isRunning()) {
        task();
        return;
    }
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    post([&] {
        task();
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        done.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    done.wait(lock, [&] { return finished; });
}

void TaskThread::waitIdle() {
    if (!m_impl->isCurrentThread())
        runAndWait([] {});
}

bool TaskThread::isCurrentThread() const { return m_impl->isCurrentThread(); }

bool TaskThread::isRunning() const { return m_impl->isRunning(); }

void TaskThread::stop() { m_impl->stop(); }

}  // namespace gcore
