#pragma once
// One thread that runs posted functions in order, holding no lock while one
// runs (a task may post or call back into its owner). Services use it as a
// strand: everything their state machines do happens on it.
#include <functional>
#include <memory>
#include <string>

namespace gcore {

class TaskThreadImpl;

class TaskThread {
public:
    explicit TaskThread(const std::string& name);
    // Stops the thread; tasks still queued are dropped (call waitIdle first
    // to have them run).
    ~TaskThread();
    TaskThread(const TaskThread&) = delete;
    TaskThread& operator=(const TaskThread&) = delete;

    void post(std::function<void()> task);
    // Runs task on the thread and waits for it; inline when called from the
    // thread itself or once the thread has stopped.
    void runAndWait(const std::function<void()>& task);
    // Waits until every task posted so far has run.
    void waitIdle();
    bool isCurrentThread() const;
    bool isRunning() const;
    void stop();

private:
    std::unique_ptr<TaskThreadImpl> m_impl;
};

}  // namespace gcore
